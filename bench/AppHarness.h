#pragma once

// The program started in this process as a user starts it (ModStart::Main from a
// program folder whose settings name ffmpeg), its main window shown offscreen.
// Only message boxes and the like are recorded instead of shown, so that a failure
// cannot block a benchmark; children, waits and yields are the real ones.

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <memory>

#include "AppState.h"
#include "BenchSupport.h"
#include "Converter.h"
#include "MediaFile.h"
#include "ModStart.h"
#include "RecordingDesktop.h"
#include "frmVideoConvert.h"

namespace Bench {

inline void Spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct App {
    QTemporaryDir folder;
    std::unique_ptr<RecordingDesktop> desktop;
    QWidget* window = nullptr;
    Converter* converter = nullptr;
    MediaFile* input = nullptr;
    MediaFile* output = nullptr;
    QAbstractButton* convert = nullptr;
    QAbstractButton* stop = nullptr;
    QWidget* pane = nullptr;

    bool Start()
    {
        if (!PrepareProgramFolder(folder.path(), Ffmpeg())) {
            Fail("cannot prepare the program folder");
            return false;
        }
        desktop = std::make_unique<RecordingDesktop>();
        desktop->executableFolder = folder.path() + "/";
        ModStart::Main();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("frmVideoConvert") && w->isVisible())
                window = w;
        if (!window) {
            Fail("the main window was not shown");
            return false;
        }
        converter = window->findChild<Converter*>("Converter1");
        input = window->findChild<MediaFile*>("MediaFile1");
        output = window->findChild<MediaFile*>("MediaFile2");
        convert = window->findChild<QAbstractButton*>("CmdConvert");
        stop = window->findChild<QAbstractButton*>("CmdStopConvert");
        pane = window->findChild<QWidget*>("txtOutputs");
        if (!converter || !input || !output || !convert || !stop || !pane) {
            Fail("the main window lacks one of Converter1, MediaFile1, MediaFile2, CmdConvert, "
                 "CmdStopConvert, txtOutputs");
            return false;
        }
        Spin(300); // exposed and painted once, as a user would see it before clicking
        return true;
    }

    // Clicks a button that starts a run and handles events until that run is over:
    // the click itself returns at once.
    void ClickAndAwait(QAbstractButton* button)
    {
        button->click();
        // A conversion may first wait for its input's streams to be read.
        auto* main = qobject_cast<frmVideoConvert*>(window);
        while (converter->IsRunning() || (main && (main->WaitsForStreams() || main->PassesGoing())))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    // Messages the program would have shown; a benchmark run must not raise any.
    bool CheckNoMessages(const char* phase)
    {
        if (desktop->messages.isEmpty())
            return true;
        for (const auto& m : desktop->messages)
            Fail(QString("%1: the program showed the message \"%2\"").arg(phase, m.text));
        desktop->messages.clear();
        return false;
    }

    // What the log pane holds: its text as the program keeps it.
    QString PaneText() const
    {
        QString text;
        if (QMetaObject::invokeMethod(pane, "Text", Qt::DirectConnection, Q_RETURN_ARG(QString, text)))
            return text;
        if (auto* plain = qobject_cast<QPlainTextEdit*>(pane))
            return plain->toPlainText();
        return pane->property("plainText").toString();
    }
};

} // namespace Bench
