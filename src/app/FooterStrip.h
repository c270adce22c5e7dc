#pragma once

#include <QWidget>

#include "StatusLabel.h"

class ConverterRun;
class ProgressFooter;
class QLabel;
class QPushButton;

// The main window's footer, PicFooter: the status line LblStatus, "&Clear Log" and
// "Exit", and the progress bar that sits between the status text and the buttons.
class FooterStrip : public QWidget {
    Q_OBJECT
public:
    explicit FooterStrip(QWidget* parent = nullptr);

    QLabel* Status() const { return LblStatus; }
    QPushButton* ClearButton() const { return CmdClear; }
    QPushButton* ExitButton() const { return cmdExit; }
    ProgressFooter* Progress() const { return m_progress; }

    // The progress bar follows these runs. Call it after the status line's own
    // handlers are connected, so that the status text is written when it makes room.
    void Follow(ConverterRun* run);
    // Follows this run alone of those given to Track (the queue's followed job).
    void Track(ConverterRun* run);

private:
    StatusLabel* LblStatus;
    QPushButton* CmdClear;
    QPushButton* cmdExit;
    ProgressFooter* m_progress;
};
