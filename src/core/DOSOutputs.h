#pragma once

#include <QObject>
#include <QString>
#include <QStringDecoder>

#include <optional>

#include "CappedText.h"
#include "ChildExit.h"

// Runs one command line as a hidden child whose stdout and stderr share one pipe,
// reads it in chunks of at most 256 bytes and raises ReceiveOutputs for each.
// Reused for successive runs; one child at a time.
//
// While it waits for the next chunk the window keeps handling events, so a
// CleanUp (Stop, closing the window) acts at once even when the child is silent;
// it then ends the run without another read or event. Still one thread:
// ExecuteCommand returns only when the run is over.
//
// Output is UTF-8; a character split between two reads comes out whole in the
// later chunk (an incomplete one at the very end becomes U+FFFD in the last chunk).
//
// Outputs keeps a bounded tail, so a child that floods its pipe cannot exhaust
// memory: the last OutputsLimit characters of the run (everything, for a shorter
// run). The chunks handed to ReceiveOutputs are always complete.
class DOSOutputs : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype OutputsLimit = 1024 * 1024;

    explicit DOSOutputs(QObject* parent = nullptr);
    ~DOSOutputs() override;

    QString CommandLine() const;
    void setCommandLine(const QString& DOSCommand);
    // What was read in the last run that started a child (its last OutputsLimit characters).
    QString Outputs() const;

    // Runs the command line (the argument replaces it when not empty); returns when
    // the child has ended or was stopped, with the collected output. Refused (empty
    // result, nothing started, nothing changed) while a run of this runner is active.
    QString ExecuteCommand(const QString& CommandLine);
    // Kills the running child's process group and reaps it; nothing when idle.
    // Safe from inside a ReceiveOutputs handler and during the wait for a chunk.
    void CleanUp();

    bool IsRunning() const { return m_readPipe >= 0; }
    // How the child of the last ExecuteCommand ended: NeverStarted when none was
    // started (refused, empty line, no pipe, not startable), Stopped when CleanUp
    // ended its run. Nothing for a child that ended by itself: the platform does not
    // hand back its status.
    std::optional<ChildExit> LastExit() const { return m_lastExit; }

signals:
    void ReceiveOutputs(QString& CommandOutputs);

private:
    void Report(const QString& text);

    QString m_commandLine;
    CappedText m_outputs{OutputsLimit, OutputsLimit + OutputsLimit / 4};
    std::optional<ChildExit> m_lastExit = ChildExit{};
    int m_readPipe = -1;
    int m_pid = -1;
    bool m_starting = false;
    bool m_reading = false;   // from the start of a child until its reading loop ends
    QStringDecoder m_decoder{QStringDecoder::Utf8};
};
