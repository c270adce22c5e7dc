// fit_driver: "Fit into N MB" through the main window, preset by preset, as a user
// would set it, for a look at the sizes it gives with a real input.
//
// Usage: fit_driver INPUT FOLDER MEGABYTES [PRESET...]
//   for each named shipped preset (every video preset when none is named) applies the
//   preset, ticks "Fit into" in Preview frames with MEGABYTES, converts INPUT into
//   FOLDER and prints one line: the preset, the output's size in bytes, its share of
//   the target, and the status line. Runs under QT_QPA_PLATFORM=offscreen or Xvfb.
//   The converter is $TRELVANO_TEST_FFMPEG, else ffmpeg on PATH.

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <cstdio>

#include "AppFixture.h"
#include "AppState.h"
#include "Converter.h"
#include "MediaFile.h"
#include "PreviewFrames.h"
#include "PreviewWindow.h"
#include "TestPaths.h"
#include "frmVideoConvert.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: fit_driver INPUT FOLDER MEGABYTES [PRESET...]\n");
        return 2;
    }
    const QString input = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QDir folder(QString::fromLocal8Bit(argv[2]));
    const double megabytes = QString::fromLocal8Bit(argv[3]).toDouble();
    QStringList wanted;
    for (int i = 4; i < argc; ++i)
        wanted << QString::fromLocal8Bit(argv[i]);

    const auto program = AppFixture::FreshStart();
    // A portable program folder with the shipped presets.
    if (program && program->CopyChoices())
        QFile::copy(TestPaths::SourceDir() + QStringLiteral("/data/Presets.ini"), program->File(QStringLiteral("Presets.ini")));
    frmVideoConvert* window = program ? AppFixture::OpenMainWindow() : nullptr;
    if (!window) {
        std::fprintf(stderr, "fit_driver: no main window\n");
        return 1;
    }
    AppState::ConverterPath() = TestPaths::Ffmpeg();
    for (int i = 0; i < 50 && window->PresetList().isEmpty(); ++i)
        QTest::qWait(100);
    const AppFixture::Parts parts = AppFixture::PartsOf(window);
    parts.input->setFileName(input);
    parts.converter->setConvertStart("-1");
    parts.converter->setConvertDuration("-1");

    window->findChild<QPushButton*>("cmdFrames")->click();
    PreviewWindow* preview = window->Preview()->Window();
    auto* check = preview->findChild<QCheckBox*>("ChkFitInto");
    auto* box = preview->findChild<QDoubleSpinBox*>("TxtFitMegabytes");
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(5, check->height() / 2));
    box->setValue(megabytes);

    int failures = 0;
    const QList<Presets::Preset>& presets = window->PresetList();
    for (int i = 0; i < presets.size(); ++i) {
        const Presets::Preset& preset = presets[i];
        const QString videoFormat = preset.options.value(1);
        const bool video = !videoFormat.isEmpty() && !videoFormat.startsWith(QStringLiteral("copy"));
        if (wanted.isEmpty() ? !video : !wanted.contains(preset.name))
            continue;
        window->ApplyPreset(i);
        QString name = preset.name;
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
        const QString output = folder.filePath(name + u'.' + preset.extension);
        QFile::remove(output);
        parts.output->setFileName(output);
        QTest::qWait(200);
        const QString note = preview->findChild<QLabel*>("lblTargetNote")->text();
        window->findChild<QPushButton*>("CmdConvert")->click();
        QTest::qWait(500);
        while (window->PassesGoing() || parts.converter->IsRunning())
            QTest::qWait(200);
        QTest::qWait(200);
        const qint64 size = QFileInfo(output).size();
        const double share = QFileInfo::exists(output) ? 100.0 * double(size) / (megabytes * 1e6) : 0;
        std::printf("%s\t%lld\t%.2f%%\tnote: %s\tstatus: %s\n", qPrintable(preset.name), size, share,
                    qPrintable(note), qPrintable(parts.status->text().replace(QStringLiteral("\r\n"), QStringLiteral(" / "))));
        std::fflush(stdout);
        if (!QFileInfo::exists(output))
            ++failures;
    }
    window->close();
    return failures == 0 ? 0 : 1;
}
