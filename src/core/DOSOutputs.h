#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringDecoder>

#include "CappedText.h"
#include "ChildExit.h"

// Runs one command line as a hidden child whose stdout and stderr share one pipe,
// and raises ReceiveOutputs for every piece of at most 256 bytes of what it prints.
// Reused for successive runs; one child at a time.
//
// It reads what the pipe holds, up to 64 KiB at once, and hands it out in order, in
// pieces of at most 256 bytes that never cut a character. Between batches, and
// within one after 2 ms of handlers, it lets the window handle its events; while it
// waits for output it keeps handling them, so a CleanUp (Stop, closing the window)
// acts at once even when the child is silent. Once CleanUp has run, no further event
// is raised, not even for the rest of a batch already read. Still one thread:
// ExecuteCommand returns only when the run is over.
//
// Ending a run (CleanUp, or the end of the output) waits, with the window still
// handling events, until the child and all it started are gone: one SIGINT to its
// group, SIGKILL after a grace of 5 s. LastExit then says how the child ended.
//
// Output is UTF-8; a character split between two reads comes out whole in the later
// piece (an incomplete one at the very end becomes U+FFFD in the last event).
//
// Outputs keeps a bounded tail, so a child that floods its pipe cannot exhaust
// memory: the last OutputsLimit characters of the run (everything, for a shorter
// run). The chunks handed to ReceiveOutputs are always complete.
class DOSOutputs : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype OutputsLimit = 1024 * 1024;
    static constexpr qint64 ChunkBytes = 256;
    static constexpr qint64 BatchBytes = 64 * 1024;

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
    // Stops the running child and waits for its end (see above); nothing when idle.
    // Safe from inside a ReceiveOutputs handler and during the wait for a chunk;
    // called again while the stop is under way, it waits for the same end.
    void CleanUp();

    // How the child of the last ExecuteCommand ended: NeverStarted also for a refused
    // call and until a run is over; Stopped when CleanUp ended it.
    ChildExit LastExit() const { return m_lastExit; }

    bool IsRunning() const { return m_readPipe >= 0; }

signals:
    void ReceiveOutputs(QString& CommandOutputs);

private:
    void Report(const QString& text);
    // Waits for the end of the run and keeps how the child ended; from whoever gets
    // there first when calls nest.
    void FinishRun();

    QString m_commandLine;
    CappedText m_outputs{OutputsLimit, OutputsLimit + OutputsLimit / 4};
    int m_readPipe = -1;   // set while reading: the "running" marker
    int m_outputFd = -1;   // the output pipe, until the run is over
    int m_pid = -1;        // set until the run is over
    quint64 m_run = 0;
    bool m_starting = false;
    bool m_stopRequested = false;
    ChildExit m_lastExit;
    QByteArray m_buffer;
    QStringDecoder m_decoder{QStringDecoder::Utf8};
};
