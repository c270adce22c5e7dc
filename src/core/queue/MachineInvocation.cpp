#include "MachineInvocation.h"

#include <QFile>
#include <QSet>

#include "CommandLineSplit.h"
#include "QueueExport.h"
#include "ShellQuote.h"

namespace MachineInvocation {

const QString JobListName = QStringLiteral("jobs.tsv");
const QString JobLogName = QStringLiteral("joblog.tsv");
const QString HeldName = QStringLiteral("held");
const QString TermSeq = QStringLiteral("INT,10000,TERM,2000,KILL,25");
const QString MachineLinePrefix = QStringLiteral("trelvano-machine: ");
const QString NotePrefix = QStringLiteral("trelvano: ");

namespace {

// ffmpeg ends its progress lines with a carriage return, which GNU parallel's
// --line-buffer does not take for a line end: those pieces would reach this program
// without their tag, or glued to another job's line. The filter makes them lines and
// passes on only whole ones, at once (unbuffered): a connection lost halfway through a
// line would leave GNU parallel its first half, which it puts before the next words of
// the job (ssh's, or the retry's first line). A line longer than 64 KiB goes on in
// pieces. perl is there wherever GNU parallel runs jobs.
const QString LineFilter = QStringLiteral(
    "perl -e '$|=1; $p = \"\"; while (sysread(STDIN, $b, 65536)) { $b =~ tr/\\r/\\n/; $p .= $b; "
    "$i = rindex($p, \"\\n\"); if ($i >= 0) { print substr($p, 0, $i + 1); $p = substr($p, $i + 1) } "
    "if (length($p) > 65536) { print $p; $p = \"\" } } print $p'");

QString Note(const QString& text)
{
    return QStringLiteral("echo ") + ShellQuote::Quote(NotePrefix + text) + QStringLiteral(" >&2");
}

} // namespace

QString Script(const Job& job, const QList<Machine>& machines, const QString& localFfmpeg)
{
    // $1 $2: the copies in the work folder; $3 $4: the files themselves.
    QString here = localFfmpeg;
    QStringList cases;
    for (const Machine& machine : machines) {
        if (machine.IsThisMachine() && !machine.ffmpeg.isEmpty())
            here = machine.ffmpeg;
        else if (!machine.IsThisMachine() && !machine.ffmpeg.isEmpty())
            cases << ShellQuote::Quote(machine.Host()) + QStringLiteral(") in=$1 out=$2 ff=")
                         + ShellQuote::Quote(machine.ffmpeg) + QStringLiteral(" ;;");
    }
    cases.prepend(QStringLiteral(":) in=$3 out=$4 ff=") + ShellQuote::Quote(here) + QStringLiteral(" ;;"));
    cases << QStringLiteral("*) in=$1 out=$2 ff=ffmpeg ;;");
    const QString pick = QStringLiteral("case ${PARALLEL_SSHLOGIN-} in ") + cases.join(u' ') + QStringLiteral(" esac");

    QStringList steps;
    steps << QStringLiteral("echo ") + ShellQuote::Quote(MachineLinePrefix) + QStringLiteral("\"${PARALLEL_SSHLOGIN-}\" >&2");
    steps << pick;
    steps << QStringLiteral("if [ \"$in\" -ef \"$out\" ]; then ")
                 + Note(QStringLiteral("the output is the input file; writing it would destroy it"))
                 + QStringLiteral("; exit 1; fi");
    // ffmpeg 7.1 exits 0 when -n refuses, and the job would count as done.
    steps << QStringLiteral("if [ -e \"$out\" ] || [ -L \"$out\" ]; then ")
                 + Note(QStringLiteral("the output exists there; it is not overwritten"))
                 + QStringLiteral("; exit 1; fi");
    // In the work folder the output's folder is not there yet.
    steps << QStringLiteral("if [ \"$in\" = \"$1\" ]; then mkdir -p -- \"$(dirname -- \"$out\")\" || exit 1; fi");
    steps << QStringLiteral("case $ff in */*) [ -f \"$ff\" ] && [ -x \"$ff\" ] ;; *) command -v \"$ff\" >/dev/null 2>&1 ;; esac || { ")
                 + QStringLiteral("echo \"") + NotePrefix + QStringLiteral("ffmpeg not found on $(hostname): $ff\" >&2; exit 127; }");
    steps << QueueExport::FilterSteps(job.words, 0);
    QString line = QueueExport::ShellLine(job.words, QStringLiteral("\"$ff\""));
    if (!job.analysis.isEmpty()) {
        // Both passes on this machine, with a pass log of the job's own.
        steps << QueueExport::PassLogSteps();
        line = QueueExport::ShellLine(job.analysis, QStringLiteral("\"$ff\"")) + QStringLiteral(" && ") + line;
    }
    // The status of ffmpeg, not of the filter, is the job's.
    steps << QStringLiteral("s=$( { { ") + line + QStringLiteral("; echo $? >&3; } </dev/null 2>&1 | ") + LineFilter
                 + QStringLiteral(" >&2; } 3>&1 ); exit \"${s:-1}\"");
    return steps.join(QStringLiteral("; "));
}

Invocation Build(const QList<Job>& jobs, const QList<Machine>& machines, const QString& localFfmpeg,
                 const QString& workFolder, const QString& runFolder)
{
    Invocation invocation;
    QStringList logins;
    int remote = 0;
    for (const Machine& machine : machines) {
        logins << MachineList::NormalLogin(machine.login);
        remote += !machine.IsThisMachine();
    }
    for (const Job& job : jobs) {
        invocation.jobList += QByteArray::number(job.id) + '\t' + QFile::encodeName(job.input) + '\t'
                              + QFile::encodeName(job.output) + '\t' + Script(job, machines, localFfmpeg).toUtf8()
                              + '\n';
    }
    QStringList& a = invocation.arguments;
    // GNU parallel quotes the names it hands the remote rsync itself, which rsync 3.2.4
    // and later take literally unless told otherwise.
    a << QStringLiteral("env") << QStringLiteral("-C") << runFolder << QStringLiteral("RSYNC_OLD_ARGS=1")
      << QStringLiteral("RSYNC_PROTECT_ARGS=0") << QStringLiteral("parallel");
    a << QStringLiteral("--colsep") << QStringLiteral("\\t") << QStringLiteral("--joblog") << JobLogName
      << QStringLiteral("--line-buffer") << QStringLiteral("--tagstring") << QStringLiteral("J{1}");
    a << QStringLiteral("--sshlogin") << logins.join(u',');
    // GNU parallel 20221122 drops each login's "N/" once --filter-hosts has run, and
    // then starts as many jobs as each machine has cores, or -j. Filtered only when
    // one -j says what every login says; with logins of different N each keeps its
    // own, and a login that cannot be reached fails its tries, which go to the others.
    QSet<QString> counts;
    for (const Machine& machine : machines) {
        const QString login = MachineList::NormalLogin(machine.login);
        counts.insert(login.left(login.size() - machine.Host().size()));
    }
    if (remote > 0 && counts.size() == 1) {
        a << QStringLiteral("--filter-hosts");
        const QString count = *counts.begin();
        if (!count.isEmpty())
            a << QStringLiteral("-j") << count.chopped(1);
    }
    // A job that fails is tried once on every login, so that a machine lost during the
    // run leaves its jobs to the others.
    a << QStringLiteral("--retries") << QString::number(std::max<qsizetype>(1, machines.size()));
    a << QStringLiteral("--termseq") << TermSeq;
    // Asked before every start, in the run's folder: Pause holds the new jobs.
    a << QStringLiteral("--limit") << QStringLiteral("test ! -e ") + HeldName;
    a << QStringLiteral("--workdir") << workFolder;
    // "/./" tells rsync where the copy's name begins: the copies lie in the work folder
    // and --cleanup removes only them. Without the user's leave nothing comes back over
    // an existing file. On this machine none of it happens.
    a << QStringLiteral("--transferfile") << QStringLiteral("/.{2}") << QStringLiteral("--return")
      << QStringLiteral("//.{3}") << QStringLiteral("--cleanup") << QStringLiteral("--rsync-opts")
      << QStringLiteral("-rlDzR --ignore-existing");
    a << QStringLiteral("sh -c {4} trelvano-job .{2} .{3} {2} {3}") << QStringLiteral("::::") << JobListName;
    return invocation;
}

QString CommandLine(const QStringList& arguments)
{
    QStringList quoted;
    for (const QString& word : arguments)
        quoted << Platform::QuoteArgument(word);
    return quoted.join(u' ');
}

} // namespace MachineInvocation
