#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringDecoder>
#include <QTimer>

#include "CappedText.h"
#include "ChildExit.h"
#include "ChildProcesses.h"

// Runs one command line as a hidden child whose stdout and stderr share one pipe,
// and raises ReceiveOutputs for every piece of at most 256 bytes of what it prints.
// Reused for successive runs; one child at a time.
//
// Start returns at once; the output then arrives from the event loop: what the pipe
// holds, up to 64 KiB at once, handed out in order in pieces of at most 256 bytes that
// never cut a character. A batch whose handlers take more than 2 ms goes back to the
// event loop before it goes on (the clock is read every few pieces: as many as take
// about half a millisecond). Once CleanUp has run, no further piece is handed out,
// not even the rest of a batch already read.
//
// The output ends when the pipe does, or when the child itself has ended and what the
// pipe held then has been read (a descendant that keeps the pipe open does not hold
// the run). Ended follows once the child and everything it started are gone: the
// watchdog gives whatever is left one SIGINT, SIGKILL after a grace of 5 s. LastExit
// then says how the child ended.
//
// ExecuteCommand is the specified synchronous call: it starts a run and waits for
// its end, handling window events meanwhile.
//
// Output is UTF-8; a character split between two reads comes out whole in the later
// piece (an incomplete one at the very end becomes U+FFFD in the last event).
//
// Outputs keeps a bounded tail, so a child that floods its pipe cannot exhaust
// memory: the last OutputsLimit characters of the run (everything, for a shorter
// run). The chunks handed to ReceiveOutputs are always complete.
// The one that takes every piece before ReceiveOutputs is raised, by a direct call:
// a run object that collects the pieces itself (see SetCollector).
class OutputCollector {
public:
    virtual void Collect(QString& piece) = 0;

protected:
    ~OutputCollector() = default;
};

// The one that takes the output as the bytes the child wrote, for a child whose
// output is no text (a picture); see SetByteCollector.
class ByteCollector {
public:
    virtual void CollectBytes(QByteArrayView bytes) = 0;

protected:
    ~ByteCollector() = default;
};

class DOSOutputs : public QObject, private Platform::RunWatcher {
    Q_OBJECT
public:
    static constexpr qsizetype OutputsLimit = 1024 * 1024;
    static constexpr qint64 ChunkBytes = 256;
    static constexpr qint64 BatchBytes = 64 * 1024;

    explicit DOSOutputs(QObject* parent = nullptr);
    ~DOSOutputs() override;

    QString CommandLine() const;
    void setCommandLine(const QString& DOSCommand);
    // What was read in the last run that started a child (its last OutputsLimit
    // characters); empty while a collector takes the pieces, which keeps them itself.
    QString Outputs() const;
    // Every piece goes to the collector first (nullptr: none), called directly rather
    // than through a connection, and Outputs() is then not kept a second time.
    void SetCollector(OutputCollector* collector) { m_collector = collector; }
    // Every batch read goes to this one as it came, undecoded (nullptr: none): no
    // piece is made, ReceiveOutputs is not raised and Outputs() stays empty.
    void SetByteCollector(ByteCollector* collector) { m_byteCollector = collector; }

    // Starts the command line (the argument replaces it when not empty) and returns at
    // once: true when a child runs, and Ended will follow. False when nothing started:
    // a run of this runner is active (Failure() is then empty), or Failure() says why
    // ("Command Line empty", "CreatePipe failed. Error: N", "File or command not found").
    bool Start(const QString& CommandLine);
    QString Failure() const { return m_failure; }
    // The runs started from now on get the long grace before SIGKILL (see
    // Platform::ChildProcesses::LengthenGrace).
    void setLongGrace(bool longGrace) { m_longGrace = longGrace; }

    // Starts as Start does, showing a failure in a modal error box, and returns when
    // the run is over with the collected output (empty when nothing started, or when
    // a collector took it).
    QString ExecuteCommand(const QString& CommandLine);
    // Stops the running child; nothing when idle or once the output has ended. Safe
    // from inside a ReceiveOutputs handler. Ended follows when the child is gone.
    void CleanUp();
    // Suspends the running child's group or lets it go on; nothing when idle or once
    // the output has ended. CleanUp of a suspended child still ends it cleanly.
    void SetPaused(bool paused);

    // How the child of the last run ended: NeverStarted also for a refused call and
    // until a run is over; Stopped when CleanUp ended it.
    ChildExit LastExit() const { return m_lastExit; }
    // The watchdog died during the last run; this program ended what was left.
    bool SupervisorLost() const { return m_supervisorLost; }

    // From a successful Start until Ended.
    bool IsRunning() const { return m_pid >= 0; }

signals:
    void ReceiveOutputs(QString& CommandOutputs);
    // Once per run that started, when the child and all it started are gone.
    void Ended();

private:
    void OutputReady() override;
    void ChildEnded() override;
    void RunOver(const Platform::ChildEnd& end) override;

    // Reads and hands out what the pipe holds; the end of the output when it is over.
    void ReadMore();
    // Hands out the rest of the batch in the buffer; false when it went back to the
    // event loop before the end (or the run was stopped).
    bool HandOut();
    // The piece to the collector and to ReceiveOutputs; false when that destroyed this runner.
    bool Deliver(QString& chunk, const QPointer<DOSOutputs>& self);
    void EndOfOutput();

    QString m_commandLine;
    QString m_failure;
    OutputCollector* m_collector = nullptr;
    ByteCollector* m_byteCollector = nullptr;
    // Pieces handed out between two readings of the clock, fitted to what the handlers
    // take, so that a flood of fast handlers costs about one reading a batch.
    int m_piecesPerCheck = 1;
    CappedText m_outputs{OutputsLimit, OutputsLimit + OutputsLimit / 4};
    int m_fd = -1;        // the output pipe while it is read
    int m_pid = -1;       // set until the run is over
    bool m_reading = false;
    bool m_childEnded = false;
    bool m_stopRequested = false;
    bool m_supervisorLost = false;
    bool m_longGrace = false;
    // Bytes still read after the child's end: what it left in the pipe, not a
    // descendant's endless flood.
    qint64 m_afterEndBudget = 0;
    ChildExit m_lastExit;
    QByteArray m_buffer;
    qsizetype m_begin = 0;   // the next piece in m_buffer
    qsizetype m_total = 0;   // the end of what was read into m_buffer
    QTimer m_resume;         // the rest of a batch, after the event loop has run
    QStringDecoder m_decoder{QStringDecoder::Utf8};
};
