// shots_driver: the program itself, started the way main() starts it, put into the
// states a reviewer looks at, so that a screenshot (xvfb-run, import -window root)
// shows the windows as a user sees them. Copy it into a program folder of its own.
//
// Usage: [SHOTS_WIDTH=N] shots_driver MODE [FILES...]
//   status INPUT OUTPUT   converts INPUT (its first subtitle burnt in) into OUTPUT
//   queue INPUT...        queues each input with the current options, 4 at once, Start
//   machines INPUT...     as queue, then Start on machines (the list as saved)
//   streams INPUT         the Streams window, its first subtitle burnt in
//   streams-none          the Streams window with no input
//   preset                the "H.264 MP4, CRF 23" preset chosen
//   proposal INPUT        INPUT chosen with an empty output box
//   frames INPUT          Preview frames of an input that does not exist

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <cstdio>

#include "AppFixture.h"
#include "ClipFields.h"
#include "FormRows.h"
#include "JobStreams.h"
#include "MediaFile.h"
#include "ModStart.h"
#include "PreviewFrames.h"
#include "QueueWindow.h"
#include "StreamsPanel.h"
#include "frmVideoConvert.h"

namespace {

void Click(QWidget* window, const char* name)
{
    if (auto* button = window->findChild<QAbstractButton*>(QLatin1String(name)))
        button->click();
    else
        std::fprintf(stderr, "shots_driver: no button %s\n", name);
}

void BurnFirstSubtitle(StreamsPanel* panel)
{
    QTableWidget* table = panel->Table();
    for (int r = 0; r < table->rowCount(); ++r) {
        QTableWidgetItem* burn = table->item(r, StreamsPanel::BurnIn);
        if (burn && burn->flags().testFlag(Qt::ItemIsUserCheckable)) {
            burn->setCheckState(Qt::Checked);
            return;
        }
    }
}

void Queue(frmVideoConvert* window, const QStringList& inputs, bool machines)
{
    window->QueueFiles(inputs);
    QueueWindow* queue = window->Queue();
    queue->Present();
    auto* atOnce = queue->findChild<QComboBox*>(QStringLiteral("cmbJobsAtOnce"));
    const int four = atOnce ? atOnce->findData(4) : -1;
    if (four >= 0) {
        atOnce->setCurrentIndex(four);
        emit atOnce->activated(four);
    }
    Click(queue, machines ? "cmdStartOnMachines" : "cmdStart");
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0);
    const QStringList files = args.mid(1);
    ModStart::Main();
    QTimer::singleShot(500, &app, [mode, files] {
        frmVideoConvert* window = AppFixture::MainWindow();
        if (!window) {
            std::fprintf(stderr, "shots_driver: no main window\n");
            return;
        }
        // SHOTS_WIDTH: the main window that wide, to look at its narrow forms.
        if (const int width = qEnvironmentVariableIntValue("SHOTS_WIDTH"); width > 0)
            window->resize(width, window->height());
        const FormRows rows = window->Rows();
        if (mode == QLatin1String("status")) {
            rows.input->setFileName(files.value(0));
            rows.output->setFileName(files.value(1));
            QTimer::singleShot(1500, window, [window] {
                BurnFirstSubtitle(window->Streams()->Panel());
                Click(window, "CmdConvert");
            });
        } else if (mode == QLatin1String("queue") || mode == QLatin1String("machines")) {
            rows.output->setFileName(QFileInfo(files.value(0)).absolutePath() + QStringLiteral("/out/x.m4a"));
            // Jobs that take as long as their input plays, as a slow encoder's would.
            window->SetFormValue(ClipFields::AudioFormat, QStringLiteral("aac -af arealtime"));
            Queue(window, files, mode == QLatin1String("machines"));
        } else if (mode == QLatin1String("streams")) {
            rows.input->setFileName(files.value(0));
            window->Streams()->Present();
            QTimer::singleShot(1500, window, [window] { BurnFirstSubtitle(window->Streams()->Panel()); });
        } else if (mode == QLatin1String("streams-none")) {
            rows.input->setFileName(QString());
            window->Streams()->Present();
        } else if (mode == QLatin1String("preset")) {
            for (int i = 0; i < window->PresetList().size(); ++i)
                if (window->PresetList()[i].name == QLatin1String("H.264 MP4, CRF 23"))
                    window->ApplyPreset(i);
        } else if (mode == QLatin1String("proposal")) {
            rows.output->setFileName(QString());
            rows.input->setFileName(files.value(0));
        } else if (mode == QLatin1String("frames")) {
            rows.input->setFileName(files.value(0));
            window->Preview()->Present();
        }
    });
    return app.exec();
}
