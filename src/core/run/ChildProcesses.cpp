#include "ChildProcesses.h"

#include <cerrno>

#include "Logging.h"

namespace Platform {
namespace {

// What a program built without the platform layer gets: every start fails.
class NoChildProcesses final : public ChildProcesses {
public:
    void Yield() override {}
    void YieldWaiting() override {}
    QTime TimeOfDay() override { return QTime::currentTime(); }
    SpawnResult Spawn(const QString&) override
    {
        // The caller sees an ordinary failed start: Started() is false, pid and readFd stay -1.
        qCWarning(lcRunner) << "no child-process implementation is installed";
        SpawnResult result;
        result.failure = SpawnResult::Failure::Start;
        result.error = ENOSYS;
        return result;
    }
    void Watch(int, RunWatcher*) override {}
    void WantOutput(int, bool) override {}
    qint64 ReadChunk(int, char*, qint64) override { return -1; }
    void Terminate(int) override {}
    void EndRun(int) override {}
    void SetPaused(int, bool) override {}
    void ShowRunnerFailure(QObject*, const QString& text) override { qCWarning(lcRunner).noquote() << text; }
};

ChildProcesses* installed = nullptr;

} // namespace

ChildProcesses& Processes()
{
    // Built on the first call, so it is ready even during static initialisation.
    static NoChildProcesses none;
    return installed ? *installed : none;
}

void SetProcesses(ChildProcesses* processes)
{
    // References taken from Processes() earlier still point at the previous implementation.
    installed = processes;
}

} // namespace Platform
