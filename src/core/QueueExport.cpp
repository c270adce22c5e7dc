/*
 * Turns the waiting jobs of the queue into shell scripts and tab-separated lists that GNU parallel
 * can run. MakePlan builds each job's command with marks in place of its two file names, so jobs
 * that differ only in those names share one group, with one script and one list. Script and List
 * produce the text of a group's two files, Write puts them in a folder, and Summary tells the user
 * how to run them. A plan with a problem has no groups, and Write refuses it, so the problem has
 * to be looked at before Summary is called.
 */
#include "QueueExport.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include "AppError.h"
#include "JobCommand.h"
#include "ShellQuote.h"

#include <algorithm>

namespace QueueExport {

// The marks have to survive as whole words of the command, because Script recognises them by plain
// equality.
const QString InputMark = QStringLiteral("@TRELVANO-INPUT@");
const QString OutputMark = QStringLiteral("@TRELVANO-OUTPUT@");

namespace {

bool HasBreak(const QString& name)
{
    // A tab would add a column and a line feed would add a row, so the list would pair the wrong
    // names; a carriage return is refused as well.
    return name.contains(u'\t') || name.contains(u'\n') || name.contains(u'\r');
}

QString Visible(QString name)
{
    name.replace(u'\t', QStringLiteral("<TAB>"));
    name.replace(u'\n', QStringLiteral("<LF>"));
    name.replace(u'\r', QStringLiteral("<CR>"));
    return name;
}

QString RunLine(const Group& group)
{
    // Parallel reads the rows from the list after "::::" and splits them at tabs: {1} is the input
    // and {2} the output. The script and list names stand unquoted, which works because MakePlan
    // gives them no blanks or special characters.
    return QStringLiteral("parallel --colsep '\\t' ./%1 {1} {2} :::: %2").arg(group.script, group.list);
}

bool WriteFile(const QString& path, const QByteArray& bytes, bool executable, QString* error)
{
    QSaveFile file(path);
    // QSaveFile replaces the target only in commit, so a failed open, a short write or a failed
    // commit leaves an earlier file of that name as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    if (executable) {
        const QFile::Permissions run = QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
        // Done after commit, when the path names the new file; the execute bits are added to the
        // permissions it already has.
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
QStringList MarkedWords(const QueueJob& job, const QString& converterPath)
{
    QueueJob marked = job;
    marked.values[ClipFields::Input] = InputMark;
    marked.values[ClipFields::Output] = OutputMark;
    try {
        return JobCommand::Words(marked, converterPath);
    } catch (const AppError&) {
        // An empty list holds neither mark, so MakePlan reports the job as one that cannot be made
        // into a script.
        return {};
    }
}

} // namespace

QStringList Plan::FileNames() const
{
    QStringList names;
    for (const Group& group : groups)
        names << group.list << group.script;
    return names;
}

Plan MakePlan(const QList<QueueJob>& jobs, const QString& converterPath)
{
    Plan plan;
    QStringList refused;
    QList<QueueJob> waiting;
    for (const QueueJob& job : jobs) {
        if (job.state != QueueJob::State::Waiting)
            continue;
        waiting.append(job);
        // Names are gathered over the whole queue before anything is refused, so the message lists
        // all the bad ones at once. Jobs in other states are not checked, as they are not
        // exported.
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
        const QStringList jobWords = MarkedWords(job, converterPath);
        // Each mark must be a word of its own exactly once: inside a longer word Script would not
        // replace it, and the first word is the program to run. The counts are tested first, so
        // first() is never called on an empty list.
        if (jobWords.count(InputMark) != 1 || jobWords.count(OutputMark) != 1 || jobWords.first() == InputMark
            || jobWords.first() == OutputMark) {
            plan.problem = QStringLiteral("The queue was not exported: the command of the job %1 → %2 could not "
                                          "be made into a script.")
                               .arg(job.Input(), job.Output());
            // Groups made from earlier jobs are dropped, so a refused plan does not offer part of
            // the queue.
            plan.groups.clear();
            return plan;
        }
        // Groups keep the order in which their options first appear: jobs with options A, B, A
        // give a group of two jobs and then a group of one.
        auto same = std::find_if(plan.groups.begin(), plan.groups.end(),
                                 [&](const Group& g) { return g.words == jobWords; });
        if (same == plan.groups.end()) {
            plan.groups.append(Group{jobWords, {}, {}, {}});
            // Appending may move the list's storage, so the iterator is taken afresh.
            same = plan.groups.end() - 1;
        }
        same->jobs.append(job);
    }
    const bool one = plan.groups.size() == 1;
    for (qsizetype i = 0; i < plan.groups.size(); ++i) {
        // Numbers appear only when there are several groups: one gives job.sh and jobs.tsv, two
        // give job-1.sh, jobs-1.tsv, job-2.sh and jobs-2.tsv.
        plan.groups[i].script = one ? QStringLiteral("job.sh") : QStringLiteral("job-%1.sh").arg(i + 1);
        plan.groups[i].list = one ? QStringLiteral("jobs.tsv") : QStringLiteral("jobs-%1.tsv").arg(i + 1);
    }
    return plan;
}

QString Script(const Group& group)
{
    QStringList quoted;
    for (qsizetype i = 0; i < group.words.size(); ++i) {
        const QString& word = group.words[i];
        // The marks become quoted shell variables, so a name with blanks or wildcards stays one
        // argument; the remaining words are fixed text, quoted when the script is made.
        if (word == InputMark)
            quoted << QStringLiteral("\"$in\"");
        else if (word == OutputMark)
            quoted << QStringLiteral("\"$out\"");
        else if (i == 0)
            quoted << ShellQuote::Command({word});
        else
            quoted << ShellQuote::Quote(word);
    }
    QString text;
    text += QStringLiteral("#!/bin/sh\n");
    text += QStringLiteral("# One job of a Trelvano queue: ./%1 INPUT OUTPUT\n").arg(group.script);
    text += QStringLiteral("# Every job of %1, with GNU parallel:\n").arg(group.list);
    text += QStringLiteral("#   %1\n").arg(RunLine(group));
    text += QStringLiteral("if [ \"$#\" -ne 2 ]; then\n");
    text += QStringLiteral("    echo \"usage: $0 INPUT OUTPUT\" >&2\n");
    text += QStringLiteral("    exit 2\n");
    text += QStringLiteral("fi\n");
    text += QStringLiteral("in=$1\n");
    text += QStringLiteral("out=$2\n");
    text += QStringLiteral("# A name starting with \"-\" would be read as an option.\n");
    // For example, -a.mp4 becomes ./-a.mp4, which names the same file.
    text += QStringLiteral("case $out in -*) out=./$out ;; esac\n");
    // With exec the converter takes the place of the shell, so parallel sees the converter's own
    // exit status.
    text += QStringLiteral("exec ") + quoted.join(u' ') + u'\n';
    return text;
}

QByteArray List(const Group& group)
{
    QByteArray bytes;
    for (const QueueJob& job : group.jobs)
        bytes += QFile::encodeName(job.Input()) + '\t' + QFile::encodeName(job.Output()) + '\n';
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
    // The first failure ends the export; files written before it stay in the folder.
    for (const Group& group : plan.groups) {
        if (!WriteFile(dir.filePath(group.list), List(group), false, error))
            return false;
        if (!WriteFile(dir.filePath(group.script), Script(group).toUtf8(), true, error))
            return false;
    }
    return true;
}

QString Summary(const QString& folder, const Plan& plan)
{
    int count = 0;
    for (const Group& group : plan.groups)
        count += int(group.jobs.size());
    const QString jobs = count == 1 ? QStringLiteral("1 waiting job") : QStringLiteral("%1 waiting jobs").arg(count);
    if (plan.groups.size() == 1) {
        const Group& group = plan.groups.first();
        // One arg call fills all five places together, so a folder name containing "%1" is not
        // taken for a placeholder.
        return QStringLiteral("Exported %1 to %2: %3 and %4.\nRun them with GNU parallel in that folder:\n%5")
            .arg(jobs, QDir::toNativeSeparators(folder), group.list, group.script, RunLine(group));
    }
    QStringList pairs;
    for (const Group& group : plan.groups)
        pairs << QStringLiteral("%1 with %2 (%3)")
                     .arg(group.script, group.list,
                          group.jobs.size() == 1 ? QStringLiteral("1 job")
                                                 : QStringLiteral("%1 jobs").arg(group.jobs.size()));
    // The sample command uses the first group, so the plan must hold at least one here.
    return QStringLiteral("Exported %1 to %2. Their options differ, so each set of options has a script of its "
                          "own: %3.\nRun each pair with GNU parallel in that folder, for example:\n%4")
        .arg(jobs, QDir::toNativeSeparators(folder), pairs.join(QStringLiteral(", ")),
             RunLine(plan.groups.first()));
}

} // namespace QueueExport
