/*
 * Runs ffprobe as a child on the input, when the request holds no streams for it, and then on the
 * output, and turns the answers into one Checked signal. Start picks the first file, Probe
 * launches a child on it, and ProbeEnded either goes on to the second probe or compares. m_runner
 * is both the child at work and the mark of a running check, so each path that ends a check takes
 * it out of the member before it calls Done.
 */
#include "OutputCheck.h"

#include <QMetaObject>

#include <utility>

#include "CommandBuilder.h"
#include "CommandLineSplit.h"
#include "DOSOutputs.h"
#include "Logging.h"
#include "ModCommonRoutine.h"

OutputCheck::OutputCheck(QObject* parent) : QObject(parent) {}

OutputCheck::~OutputCheck()
{
    // Its child is ended as Stop ends one; nothing is told any more.
    if (m_runner)
        QObject::disconnect(m_runner, nullptr, this, nullptr);
}

QString OutputCheck::ProbeCause(const QString& output)
{
    // Read from the end: "a.mp4: Invalid data", "{", "}" and a blank last line give the first of
    // these, because the others are blank or start with a JSON character. The test for empty has
    // to come first, since front() needs a character.
    const QStringList lines = output.split(u'\n');
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QString text = line->trimmed();
        if (!text.isEmpty() && !QStringLiteral("{}[]\"").contains(text.front()))
            return text;
    }
    return {};
}

QString OutputCheck::ProbeProgramFor(const QString& converterPath)
{
    if (converterPath.contains(u'/')) {
        const QString beside = ModCommonRoutine::GetFolderPart(converterPath, u'/') + QStringLiteral("ffprobe");
        if (ModCommonRoutine::FileExists(beside))
            return beside;
    }
    return QStringLiteral("ffprobe");
}

void OutputCheck::Start(const RunRequest& request)
{
    // The request is copied because the probes outlast this call, and m_input is emptied so that
    // an earlier check's streams cannot enter this comparison.
    m_request = request;
    m_input.reset();
    m_probingInput = !request.inputStreams.has_value();
    Probe(m_probingInput ? request.inputFile.value_or(QString()) : request.outputFile.value_or(QString()));
}

void OutputCheck::Stop()
{
    // Idle also covers a check whose result is already queued: that Checked still arrives, and no
    // second one is added.
    if (!m_runner)
        return;
    DOSOutputs* runner = std::exchange(m_runner, nullptr);
    // Cut before CleanUp, so that the stopped child's Ended cannot reach ProbeEnded and report a
    // second time.
    QObject::disconnect(runner, nullptr, this, nullptr);
    runner->CleanUp();
    runner->deleteLater();
    Done({}, false);
}

void OutputCheck::Probe(const QString& path)
{
    m_runner = new DOSOutputs(this);
    connect(m_runner, &DOSOutputs::Ended, this, &OutputCheck::ProbeEnded);
    const QString program = ProbeProgramFor(m_request.converterPath);
    // A failed Start raises no Ended, so the runner is dropped and the check finished right here.
    if (!m_runner->Start(BuildCommandLine(program, MediaStreams::ProbeArguments(path)))) {
        qCWarning(lcRunner).noquote() << QStringLiteral("the output was not checked: %1: %2")
                                             .arg(m_runner->Failure(), program);
        DOSOutputs* runner = std::exchange(m_runner, nullptr);
        runner->deleteLater();
        Done({}, false);
    }
}

void OutputCheck::ProbeEnded()
{
    DOSOutputs* runner = std::exchange(m_runner, nullptr);
    if (!runner)
        return;
    // Deletion waits for the event loop: this slot runs inside the runner's own signal, and its
    // exit and output are still read below.
    runner->deleteLater();
    const ChildExit exit = runner->LastExit();
    const QString output = runner->Outputs();
    std::optional<MediaStreams> streams;
    if (exit.kind == ChildExit::Kind::Exited && exit.Succeeded())
        streams = MediaStreams::FromJson(output.toUtf8());
    if (m_probingInput) {
        // An input that cannot be read leaves only the streams to be checked.
        m_probingInput = false;
        // If this second probe cannot start, Probe itself calls Done, so nothing may follow it but
        // the return.
        m_input = streams;
        Probe(m_request.outputFile.value_or(QString()));
        return;
    }
    // A file ffprobe cannot read may still be what was asked (raw video, raw PCM): it
    // is left unchecked, and only the log says so.
    if (!streams) {
        if (exit.kind == ChildExit::Kind::Exited) {
            const QString cause = ProbeCause(output);
            qCWarning(lcRunner).noquote()
                << QStringLiteral("the output was not checked: ffprobe: %1").arg(cause.isEmpty() ? QStringLiteral("exit code") : cause);
        }
        Done({}, false);
        return;
    }
    Done(OutputLength::Compare(OutputLength::ExpectationOf(m_request, m_input), *streams), true);
}

// The lambda holds copies, since the callers' temporaries are gone when it runs. With this object
// as context, the call is dropped if the object is destroyed first.
void OutputCheck::Done(const OutputShortfall& shortfall, bool checked)
{
    // From the event loop, never from inside Start or Stop.
    QMetaObject::invokeMethod(this, [this, shortfall, checked] { emit Checked(shortfall, checked); },
                              Qt::QueuedConnection);
}
