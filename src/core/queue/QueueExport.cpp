#include "QueueExport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>

#include "AppError.h"
#include "JobCommand.h"
#include "JobOutcome.h"
#include "SameFile.h"
#include "ShellQuote.h"

#include <algorithm>

namespace QueueExport {

const QString InputMark = QStringLiteral("@TRELVANO-INPUT@");
const QString OutputMark = QStringLiteral("@TRELVANO-OUTPUT@");

namespace {

bool HasBreak(const QString& name)
{
    return name.contains(u'\t') || name.contains(u'\n') || name.contains(u'\r');
}

QString Visible(QString name)
{
    name.replace(u'\t', QStringLiteral("<TAB>"));
    name.replace(u'\n', QStringLiteral("<LF>"));
    name.replace(u'\r', QStringLiteral("<CR>"));
    return name;
}

// The name as the list gives it: absolute, without "." or "..", so that the other
// machines' commands can make the copies' names from it (".{1}" is the copy of {1}
// in the work folder), and from any folder the script runs in.
QString ListName(const QString& path)
{
    return SameFile::ResolvedPath(path);
}

bool WriteFile(const QString& path, const QByteArray& bytes, bool executable, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    if (executable) {
        const QFile::Permissions run = QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
        if (!QFile::setPermissions(path, QFile::permissions(path) | run)) {
            if (error)
                *error = path + QStringLiteral(": cannot be made executable");
            return false;
        }
    }
    return true;
}

// The words of the job's conversion with the marks in place of its two file names;
// empty when its values make none.
QStringList MarkedWords(const QueueJob& job, const QString& converterPath, bool replace,
                        const std::optional<MediaStreams>& streams)
{
    // Built with the job's own names, whose output extension decides the mapping, and
    // marked afterwards: the input follows the first "-i", the output is the last word.
    QStringList words;
    try {
        words = JobCommand::Words(job, converterPath,
                                  replace ? JobCommand::Overwrite::Replace : JobCommand::Overwrite::Never, streams);
    } catch (const AppError&) {
        return {};
    }
    const qsizetype input = words.indexOf(QStringLiteral("-i")) + 1;
    if (input <= 0 || input >= words.size() - 1 || words[input] != job.Input())
        return {};
    words[input] = InputMark;
    words.last() = OutputMark;
    return words;
}

QString Jobs(qsizetype n)
{
    return n == 1 ? QStringLiteral("1 job") : QStringLiteral("%1 jobs").arg(n);
}

} // namespace

QStringList Plan::FileNames() const
{
    QStringList names;
    for (const Group& group : groups)
        names << group.list << group.script;
    return names;
}

QString NewWorkFolder()
{
    return QStringLiteral("trelvano-%1-%2")
        .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")))
        .arg(QRandomGenerator::global()->bounded(0x10000), 4, 16, QLatin1Char('0'));
}

Plan MakePlan(const QList<QueueJob>& jobs, const QString& converterPath, const Choices& choices,
              const QString& workFolder, const StreamsOf& streamsOf)
{
    Plan plan;
    plan.workFolder = workFolder;
    QStringList refused;
    QList<QueueJob> waiting;
    for (const QueueJob& job : jobs) {
        if (job.state != QueueJob::State::Waiting)
            continue;
        waiting.append(job);
        for (const QString& name : {job.Input(), job.Output()}) {
            if (HasBreak(name))
                refused << Visible(name);
        }
    }
    if (waiting.isEmpty()) {
        plan.problem = QStringLiteral("The queue has no waiting jobs to export.");
        return plan;
    }
    if (!refused.isEmpty()) {
        plan.problem = QStringLiteral("The queue was not exported: these names hold a tab or a line break, which "
                                      "a line of jobs.tsv cannot carry:\n")
                       + refused.join(u'\n');
        return plan;
    }
    for (const QueueJob& job : waiting) {
        if (choices.skip.contains(job.id)) {
            ++plan.skipped;
            continue;
        }
        // As at Start: a job that would write its own input does not run.
        if (!SameFileProblem(job.Input(), job.Output()).isEmpty()) {
            plan.sameFile << QStringLiteral("%1 → %2").arg(job.Input(), job.Output());
            continue;
        }
        const bool replace = choices.replace.contains(job.id);
        const QStringList jobWords
            = MarkedWords(job, converterPath, replace, streamsOf ? streamsOf(job.Input()) : std::nullopt);
        if (jobWords.count(InputMark) != 1 || jobWords.count(OutputMark) != 1 || jobWords.first() == InputMark
            || jobWords.first() == OutputMark) {
            plan.problem = QStringLiteral("The queue was not exported: the command of the job %1 → %2 could not "
                                          "be made into a script.")
                               .arg(job.Input(), job.Output());
            plan.groups.clear();
            return plan;
        }
        auto same = std::find_if(plan.groups.begin(), plan.groups.end(),
                                 [&](const Group& g) { return g.words == jobWords; });
        if (same == plan.groups.end()) {
            plan.groups.append(Group{jobWords, {}, replace, {}, {}});
            same = plan.groups.end() - 1;
        }
        same->jobs.append(job);
    }
    if (plan.groups.isEmpty()) {
        plan.problem = QStringLiteral("Nothing was exported: every waiting job was left out.");
        if (!plan.sameFile.isEmpty())
            plan.problem += QStringLiteral("\nTheir output is their input:\n") + plan.sameFile.join(u'\n');
        return plan;
    }
    const bool one = plan.groups.size() == 1;
    for (qsizetype i = 0; i < plan.groups.size(); ++i) {
        plan.groups[i].script = one ? QStringLiteral("job.sh") : QStringLiteral("job-%1.sh").arg(i + 1);
        plan.groups[i].list = one ? QStringLiteral("jobs.tsv") : QStringLiteral("jobs-%1.tsv").arg(i + 1);
    }
    return plan;
}

QString RunLine(const Group& group)
{
    return QStringLiteral("parallel --colsep '\\t' ./%1 {1} {2} :::: %2").arg(group.script, group.list);
}

QString RemoteRunLine(const Plan& plan, const Group& group)
{
    // Every name the other machine sees is a copy in the work folder: "/./" tells
    // rsync where the copy's name begins, so --cleanup removes only copies, also on a
    // login to this very machine. The return path starts "//./" because GNU parallel
    // reads the part before "/./" as the local folder, which must not be empty.
    // Without the user's leave, rsync brings no output back over an existing file.
    // GNU parallel quotes the names it hands the remote rsync itself, which rsync 3.2.4
    // and later take literally unless told otherwise: names with blanks or quotes
    // would not come back.
    const QString noClobber = group.replace ? QString() : QStringLiteral(" --rsync-opts '-rlDzR --ignore-existing'");
    return QStringLiteral("RSYNC_OLD_ARGS=1 RSYNC_PROTECT_ARGS=0 parallel --colsep '\\t' --sshlogin host1,host2 --workdir %1 --basefile %2 "
                          "--transferfile /.{1} --return //.{2} --cleanup%3 ./%2 .{1} .{2} :::: %4")
        .arg(ShellQuote::Quote(plan.workFolder), group.script, noClobber, group.list);
}

QStringList JobWords(const QueueJob& job, const QString& converterPath, bool replace,
                     const std::optional<MediaStreams>& streams)
{
    return MarkedWords(job, converterPath, replace, streams);
}

QString ShellLine(const QStringList& words, const QString& program, const QString& input, const QString& output)
{
    QStringList quoted;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words[i];
        if (word == InputMark)
            quoted << input;
        else if (word == OutputMark)
            quoted << output;
        else if (i == 0)
            quoted << (program.isEmpty() ? ShellQuote::Command({word}) : program);
        else
            quoted << ShellQuote::Quote(word);
    }
    return quoted.join(u' ');
}

QString Script(const Plan& plan, const Group& group)
{
    QString text;
    text += QStringLiteral("#!/bin/sh\n");
    text += QStringLiteral("# One job of a Trelvano queue: ./%1 INPUT OUTPUT\n").arg(group.script);
    text += QStringLiteral("# Every job of %1, with GNU parallel:\n").arg(group.list);
    text += QStringLiteral("#   %1\n").arg(RunLine(group));
    text += QStringLiteral("# and on other machines over SSH (rsync at both ends):\n");
    text += QStringLiteral("#   %1\n").arg(RemoteRunLine(plan, group));
    if (group.replace)
        text += QStringLiteral("# These jobs replace outputs that exist, as asked when the queue was exported.\n");
    text += QStringLiteral("if [ \"$#\" -ne 2 ]; then\n");
    text += QStringLiteral("    echo \"usage: $0 INPUT OUTPUT\" >&2\n");
    text += QStringLiteral("    exit 2\n");
    text += QStringLiteral("fi\n");
    text += QStringLiteral("in=$1\n");
    text += QStringLiteral("out=$2\n");
    text += QStringLiteral("# A name starting with \"-\" would be read as an option.\n");
    text += QStringLiteral("case $out in -*) out=./$out ;; esac\n");
    text += QStringLiteral("if [ \"$in\" -ef \"$out\" ]; then\n");
    text += QStringLiteral("    echo \"$0: $out is the input file; writing it would destroy it\" >&2\n");
    text += QStringLiteral("    exit 1\n");
    text += QStringLiteral("fi\n");
    if (!group.replace) {
        // ffmpeg 7.1 exits 0 when -n refuses, and the job would count as done.
        text += QStringLiteral("if [ -e \"$out\" ] || [ -L \"$out\" ]; then\n");
        text += QStringLiteral("    echo \"$0: $out exists; it is not overwritten\" >&2\n");
        text += QStringLiteral("    exit 1\n");
        text += QStringLiteral("fi\n");
    }
    text += QStringLiteral("# In a work folder, the output's folder is not there yet.\n");
    text += QStringLiteral("dir=$(dirname -- \"$out\")\n");
    text += QStringLiteral("[ -d \"$dir\" ] || mkdir -p -- \"$dir\" || exit 1\n");
    text += QStringLiteral("exec ") + ShellLine(group.words, QString(), QStringLiteral("\"$in\""), QStringLiteral("\"$out\""))
            + u'\n';
    return text;
}

QByteArray List(const Group& group)
{
    QByteArray bytes;
    for (const QueueJob& job : group.jobs)
        bytes += QFile::encodeName(ListName(job.Input())) + '\t' + QFile::encodeName(ListName(job.Output())) + '\n';
    return bytes;
}

bool Write(const QString& folder, const Plan& plan, QString* error)
{
    if (!plan.problem.isEmpty()) {
        if (error)
            *error = plan.problem;
        return false;
    }
    const QDir dir(folder);
    for (const Group& group : plan.groups) {
        if (!WriteFile(dir.filePath(group.list), List(group), false, error))
            return false;
        if (!WriteFile(dir.filePath(group.script), Script(plan, group).toUtf8(), true, error))
            return false;
    }
    return true;
}

QString Summary(const QString& folder, const Plan& plan)
{
    qsizetype count = 0;
    for (const Group& group : plan.groups)
        count += group.jobs.size();
    const QString jobs = count == 1 ? QStringLiteral("1 waiting job") : QStringLiteral("%1 waiting jobs").arg(count);
    const QString remote = QStringLiteral(
        "\nor on other machines over SSH, each with ffmpeg at the path the script names and rsync (your logins in "
        "place of host1,host2; the head of each script has its command too):\n");
    QString text;
    if (plan.groups.size() == 1) {
        const Group& group = plan.groups.first();
        text = QStringLiteral("Exported %1 to %2: %3 and %4.\nRun them with GNU parallel in that folder:\n%5")
                   .arg(jobs, QDir::toNativeSeparators(folder), group.list, group.script, RunLine(group));
    } else {
        QStringList pairs;
        for (const Group& group : plan.groups)
            pairs << QStringLiteral("%1 with %2 (%3%4)")
                         .arg(group.script, group.list, Jobs(group.jobs.size()),
                              group.replace ? QStringLiteral(", replacing their outputs") : QString());
        text = QStringLiteral("Exported %1 to %2. Their options differ, so each set of options has a script of its "
                              "own: %3.\nRun each pair with GNU parallel in that folder, for example:\n%4")
                   .arg(jobs, QDir::toNativeSeparators(folder), pairs.join(QStringLiteral(", ")),
                        RunLine(plan.groups.first()));
    }
    text += remote + RemoteRunLine(plan, plan.groups.first());
    if (plan.skipped > 0)
        text += QStringLiteral("\nLeft out, as asked: %1 whose output exists.").arg(Jobs(plan.skipped));
    if (!plan.sameFile.isEmpty())
        text += QStringLiteral("\nLeft out, their output is their input (writing it would destroy it):\n")
                + plan.sameFile.join(u'\n');
    return text;
}

} // namespace QueueExport
