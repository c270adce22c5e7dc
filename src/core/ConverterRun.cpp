#include "ConverterRun.h"

#include <QPointer>

#include "ChildProcesses.h"
#include "CommandBuilder.h"
#include "DOSOutputs.h"

ConverterRun::ConverterRun(QObject* parent) : QObject(parent) {}

ConverterRun::~ConverterRun()
{
    Stop();
    // A runner still inside its ExecuteCommand further up the stack must outlive
    // this object; Execute deletes it once that returns.
    if (m_executing)
        m_executing->setParent(nullptr);
}

const QString& ConverterRun::Separator()
{
    static const QString separator = QStringLiteral("\r\n") + QString(80, u'=') + QStringLiteral("\r\n");
    return separator;
}

DOSOutputs* ConverterRun::Runner()
{
    if (!m_runner) {
        // A child of this object, so that its error boxes are modal to the window it sits in.
        m_runner = new DOSOutputs(this);
        connect(m_runner, &DOSOutputs::ReceiveOutputs, this, &ConverterRun::Receive);
    }
    return m_runner;
}

void ConverterRun::Execute(const RunRequest& request)
{
    if (m_running) {
        RunOutcome refused;
        refused.kind = RunOutcome::Kind::Refused;
        refused.operation = request.operation;
        emit Finished(refused);
        return;
    }

    // Every yield and every signal below may destroy this object. From then on this
    // frame touches nothing but the runner it started, which it deletes.
    QPointer<ConverterRun> self(this);
    DOSOutputs* runner = Runner();
    m_running = true;
    m_executing = runner;
    try {
        runner->setCommandLine(BuildCommandLine(request));
    } catch (const AppError& error) {
        m_executing = nullptr;
        m_running = false;
        RunOutcome failed;
        failed.operation = request.operation;
        failed.exit = ChildExit{};
        failed.error = error;
        m_lastOutcome = failed;
        emit Finished(failed);
        return;
    }

    Platform::Processes().Yield();
    if (!self) {
        delete runner;
        return;
    }
    m_executionType = Code(request.operation);
    m_runStart = m_collected.Size();
    emit Started(request);
    if (!self) {
        delete runner;
        return;
    }
    // Stopped in the yield or by a Started handler: no child is started.
    const bool childStarted = m_runner == runner;
    if (childStarted)
        runner->ExecuteCommand(QString());
    if (!self) {
        delete runner;
        return;
    }

    const RunOutcome outcome = OutcomeOf(request, runner, childStarted);
    m_executing = nullptr;
    if (m_runner != runner)
        delete runner;
    m_lastOutcome = outcome;
    emit Finished(outcome);
    if (!self)
        return;
    m_executionType = Code(Operation::Ended);
    m_running = false;
}

RunOutcome ConverterRun::OutcomeOf(const RunRequest& request, const DOSOutputs* runner, bool childStarted)
{
    RunOutcome outcome;
    outcome.operation = request.operation;
    outcome.exit = childStarted ? runner->LastExit() : ChildExit{ChildExit::Kind::Stopped};
    switch (outcome.exit.kind) {
    case ChildExit::Kind::NeverStarted: outcome.kind = RunOutcome::Kind::NeverStarted; break;
    case ChildExit::Kind::Stopped: outcome.kind = RunOutcome::Kind::Stopped; break;
    case ChildExit::Kind::Exited:
    case ChildExit::Kind::Signalled:
        outcome.kind = outcome.exit.Succeeded() ? RunOutcome::Kind::Done : RunOutcome::Kind::Failed;
        break;
    }
    return outcome;
}

void ConverterRun::Stop()
{
    if (!m_runner) {
        // Stopped already and waiting for the child's end: wait for it here too, so
        // that a close during that wait does not end the program before the child.
        if (m_executing)
            m_executing->CleanUp();
        return;
    }
    DOSOutputs* runner = m_runner;
    m_runner = nullptr;
    runner->CleanUp();
    // The executing runner is still inside ExecuteCommand further up the stack;
    // Execute deletes it once that returns.
    if (runner != m_executing)
        delete runner;
}

void ConverterRun::Receive(QString& chunk)
{
    // "\r" becomes "\r\n", chunk by chunk, straight into the collection and without
    // touching the runner's chunk.
    const qint64 droppedBefore = m_collected.Dropped();
    const QStringView text(chunk);
    qsizetype appended = 0;
    qsizetype from = 0;
    for (;;) {
        const qsizetype cr = text.indexOf(u'\r', from);
        if (cr < 0) {
            m_collected.Append(text.sliced(from));
            appended += text.size() - from;
            break;
        }
        m_collected.Append(text.sliced(from, cr + 1 - from));
        m_collected.Append(u"\n");
        appended += cr + 2 - from;
        from = cr + 1;
    }
    m_runStart = qsizetype(qMax<qint64>(0, m_runStart - (m_collected.Dropped() - droppedBefore)));

    // The runner lets the window handle its events between batches of chunks. What was
    // appended is the collection's end: a trim always keeps more than one chunk.
    emit OutputAppended(QStringView(m_collected.Text()).last(appended));
}
