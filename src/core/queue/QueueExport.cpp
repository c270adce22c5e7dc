#include "QueueExport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>

#include "AppError.h"
#include "FilterEscape.h"
#include "JobCommand.h"
#include "JobOutcome.h"
#include "OutputNames.h"
#include "SameFile.h"
#include "StreamMapping.h"
#include "ShellQuote.h"
#include "TargetSize.h"
#include "TwoPassRun.h"

#include <algorithm>

namespace QueueExport {

const QString InputMark = QStringLiteral("@TRELVANO-INPUT@");
const QString OutputMark = QStringLiteral("@TRELVANO-OUTPUT@");
const QString PassLogMark = QStringLiteral("@TRELVANO-PASSLOG@");

QString ExtraInputMark(int n)
{
    return QStringLiteral("@TRELVANO-INPUT-%1@").arg(n);
}

QString FilterMark(int n)
{
    return QStringLiteral("@TRELVANO-FILTER-%1@").arg(n);
}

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

bool IsFilterOption(const QString& word)
{
    return word == u"-vf" || word == u"-filter:v" || word == u"-filter_complex";
}

// The mark in place of the file's name wherever a filter's text holds it as its file
// (a subtitle burnt in): true when one did. The whole name only: an escaped name never
// holds a bare ":", ",", "[" or ";", so one of those, or the end, ends it.
bool MarkInFilters(QStringList& words, const QString& file, const QString& mark)
{
    const QString option = QStringLiteral("filename=");
    const QString named = option + FilterEscape::GraphText(FilterEscape::OptionValue(MappedFileName(file)));
    bool marked = false;
    for (qsizetype i = 1; i < words.size(); ++i) {
        if (!IsFilterOption(words[i - 1]))
            continue;
        QString& text = words[i];
        for (qsizetype at = text.indexOf(named); at >= 0; at = text.indexOf(named, at + 1)) {
            const qsizetype end = at + named.size();
            if (end < text.size() && !QStringView(u":,[;").contains(text.at(end)))
                continue;
            text.replace(at + option.size(), named.size() - option.size(), mark);
            marked = true;
        }
    }
    return marked;
}

// The input marked in words: it follows the first "-i"; false when it is not there.
bool MarkInput(QStringList& words, const QueueJob& job)
{
    const qsizetype input = words.indexOf(QStringLiteral("-i")) + 1;
    if (input <= 0 || input >= words.size() - 1 || words[input] != job.Input())
        return false;
    words[input] = InputMark;
    return true;
}

// A further input marked where it follows a later "-i" and wherever a filter's text
// holds it: true when the words read it.
bool MarkExtraInput(QStringList& words, const QString& path, int n)
{
    bool used = false;
    for (qsizetype i = words.indexOf(InputMark) + 1; i + 1 < words.size() - 1; ++i) {
        if (words[i] == u"-i" && words[i + 1] == MappedFileName(path)) {
            words[i + 1] = ExtraInputMark(n);
            used = true;
            break;
        }
    }
    return MarkInFilters(words, path, FilterMark(n)) || used;
}

// The words of the job's conversion with the marks in place of its file names; empty
// when its values make none. A job with a target size gets its first pass too, or,
// when the size cannot be reached, the reason in *outOfReach.
MarkedJob MarkedWords(const QueueJob& job, const QString& converterPath, bool replace,
                   const std::optional<MediaStreams>& streams, QString* outOfReach)
{
    // Built with the job's own names, whose output extension decides the mapping, and
    // marked afterwards: the input follows the first "-i", the output is the last word,
    // a subtitle file follows a later "-i" or stands in the burn-in's filter.
    const JobCommand::Overwrite overwrite = replace ? JobCommand::Overwrite::Replace : JobCommand::Overwrite::Never;
    MarkedJob marked;
    QStringList& words = marked.words;
    RunRequest request;
    try {
        request = JobCommand::Request(job, converterPath, overwrite, streams);
        words = JobCommand::Words(job, converterPath, overwrite, streams);
    } catch (const AppError&) {
        return {};
    }
    if (job.targetMegabytes > 0) {
        // The same two passes as a run here, at the rate computed here from what the
        // probe read; the log goes into the folder that the script makes for the job.
        // No size is measured there between or after the passes: the buffered rate.
        const TargetSize::Plan plan = TwoPassRun::Check(request, job.targetMegabytes,
                                                        job.values.value(ClipFields::AudioQuality),
                                                        job.values.value(ClipFields::AudioFormat), true);
        const TargetSize::Passes passes
            = TargetSize::PassArguments(words.mid(1), plan, job.targetMegabytes, PassLogMark + QStringLiteral("/x"));
        if (!passes.ok) {
            *outOfReach = passes.reason;
            return {};
        }
        marked.analysis = QStringList{words.first()} + passes.first;
        words = QStringList{words.first()} + passes.second;
        if (!MarkInput(marked.analysis, job))
            return {};
        MarkInFilters(marked.analysis, job.Input(), FilterMark(0));
    }
    if (!MarkInput(words, job))
        return {};
    words.last() = OutputMark;
    MarkInFilters(words, job.Input(), FilterMark(0));
    for (const ExternalSubtitle& external : job.streams.externals) {
        const int n = int(marked.extraInputs.size()) + 1;
        if (!marked.analysis.isEmpty())
            MarkExtraInput(marked.analysis, external.path, n);
        if (MarkExtraInput(words, external.path, n))
            marked.extraInputs << external.path;
    }
    return marked;
}

// The shell's text for one word of a group's command: the marks become the script's
// variables, everything else is quoted.
QString ShellWord(const QString& word, bool program)
{
    if (word == InputMark)
        return QStringLiteral("\"$in\"");
    if (word == OutputMark)
        return QStringLiteral("\"$out\"");
    static const QRegularExpression marks(QStringLiteral("@TRELVANO-(INPUT|FILTER)-([0-9]+)@"));
    if (program || !word.contains(marks))
        return program ? ShellQuote::Command({word}) : ShellQuote::Quote(word);
    QString text;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator it = marks.globalMatch(word); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedStart() > from)
            text += ShellQuote::Quote(word.mid(from, match.capturedStart() - from));
        text += (match.captured(1) == u"INPUT" ? QStringLiteral("\"$extra") : QStringLiteral("\"$filter"))
                + match.captured(2) + u'"';
        from = match.capturedEnd();
    }
    if (from < word.size())
        text += ShellQuote::Quote(word.mid(from));
    return text;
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

int Group::ExtraInputCount() const
{
    return extraInputs.isEmpty() ? 0 : int(extraInputs.first().size());
}

QStringList JobInputs(const Group& group, qsizetype job)
{
    QStringList inputs{ListName(group.jobs.value(job).Input())};
    for (const QString& extra : group.extraInputs.value(job))
        inputs << ListName(extra);
    return inputs;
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
        QStringList names{job.Input(), job.Output()};
        for (const ExternalSubtitle& external : job.streams.externals)
            names << external.path;
        for (const QString& name : names) {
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
    OutputNames::Taken outputs;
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
        // Nor one whose output (however spelled) an earlier job of the export writes:
        // at once, both would pass the script's look for an existing output.
        if (outputs.Contains(job.Output())) {
            plan.sameOutput << QStringLiteral("%1 → %2").arg(job.Input(), job.Output());
            continue;
        }
        outputs.Insert(job.Output());
        const bool replace = choices.replace.contains(job.id);
        QString outOfReach;
        const MarkedJob marked = MarkedWords(job, converterPath, replace,
                                          streamsOf ? streamsOf(job.Input()) : std::nullopt, &outOfReach);
        if (!outOfReach.isEmpty()) {
            plan.outOfReach << QStringLiteral("%1 → %2: %3").arg(job.Input(), job.Output(), outOfReach);
            continue;
        }
        const QStringList& jobWords = marked.words;
        if (jobWords.count(InputMark) != 1 || jobWords.count(OutputMark) != 1 || jobWords.first() == InputMark
            || jobWords.first() == OutputMark) {
            plan.problem = QStringLiteral("The queue was not exported: the command of the job %1 → %2 could not "
                                          "be made into a script.")
                               .arg(job.Input(), job.Output());
            plan.groups.clear();
            return plan;
        }
        auto same = std::find_if(plan.groups.begin(), plan.groups.end(),
                                 [&](const Group& g) { return g.words == jobWords && g.analysis == marked.analysis; });
        if (same == plan.groups.end()) {
            plan.groups.append(Group{jobWords, {}, replace, {}, {}, {}, marked.analysis});
            same = plan.groups.end() - 1;
        }
        same->jobs.append(job);
        same->extraInputs.append(marked.extraInputs);
    }
    if (plan.groups.isEmpty()) {
        plan.problem = QStringLiteral("Nothing was exported: every waiting job was left out.");
        if (!plan.sameFile.isEmpty())
            plan.problem += QStringLiteral("\nTheir output is their input:\n") + plan.sameFile.join(u'\n');
        if (!plan.sameOutput.isEmpty())
            plan.problem += QStringLiteral("\nAn earlier job writes their output:\n") + plan.sameOutput.join(u'\n');
        if (!plan.outOfReach.isEmpty())
            plan.problem += QStringLiteral("\nTheir size cannot be reached:\n") + plan.outOfReach.join(u'\n');
        return plan;
    }
    const bool one = plan.groups.size() == 1;
    for (qsizetype i = 0; i < plan.groups.size(); ++i) {
        plan.groups[i].script = one ? QStringLiteral("job.sh") : QStringLiteral("job-%1.sh").arg(i + 1);
        plan.groups[i].list = one ? QStringLiteral("jobs.tsv") : QStringLiteral("jobs-%1.tsv").arg(i + 1);
    }
    return plan;
}

namespace {

// The script's arguments from a line of the list: "{1} {2}", and "{3}" on for the
// further inputs; as copies in the work folder, ".{1} .{2} .{3}".
QString ScriptArguments(const Group& group, const QString& prefix)
{
    QStringList arguments;
    for (int column = 1; column <= 2 + group.ExtraInputCount(); ++column)
        arguments << QStringLiteral("%1{%2}").arg(prefix).arg(column);
    return arguments.join(u' ');
}

} // namespace

QString RunLine(const Group& group)
{
    return QStringLiteral("parallel --colsep '\\t' ./%1 %3 :::: %2").arg(group.script, group.list, ScriptArguments(group, QString()));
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
    // The further inputs (subtitle files) are copied as the input is, and removed with it.
    const QString noClobber = group.replace ? QString() : QStringLiteral(" --rsync-opts '-rlDzR --ignore-existing'");
    QString extras;
    for (int column = 3; column <= 2 + group.ExtraInputCount(); ++column)
        extras += QStringLiteral(" --transferfile /.{%1}").arg(column);
    return QStringLiteral("RSYNC_OLD_ARGS=1 RSYNC_PROTECT_ARGS=0 parallel --colsep '\\t' --sshlogin host1,host2 --workdir %1 --basefile %2 "
                          "--transferfile /.{1}%5 --return //.{2} --cleanup%3 ./%2 %6 :::: %4")
        .arg(ShellQuote::Quote(plan.workFolder), group.script, noClobber, group.list, extras,
             ScriptArguments(group, QStringLiteral(".")));
}

QString CommandLines(const Group& group)
{
    if (group.analysis.isEmpty() && group.replace)
        return QStringLiteral("exec ") + ShellLine(group.words) + u'\n';
    QString text;
    QString command;
    if (group.analysis.isEmpty()) {
        text += QStringLiteral("log=$(mktemp -d \"${TMPDIR:-/tmp}/trelvano-job-XXXXXX\") || exit 1\n");
        const QStringList steps = PassLogSteps();
        for (qsizetype i = 1; i < steps.size(); ++i)
            text += steps[i] + u'\n';
        command = ShellLine(group.words);
    } else {
        text += QStringLiteral("# Two passes, with a pass log of this job's own: jobs at once never share one.\n");
        text += PassLogSteps().join(u'\n') + u'\n';
        command = ShellLine(group.analysis) + QStringLiteral(" && ") + ShellLine(group.words);
    }
    if (group.replace)
        return text + command + u'\n';
    // A file that appears after the script looked makes -n refuse, and ffmpeg 7.1 ends
    // with 0 then: its own words, read as they go by, tell it.
    text += QStringLiteral("{ { %1; } 2>&1; echo \"$?\" >\"$log/status\"; } | tee -- \"$log/said\" >&2\n").arg(command);
    text += QStringLiteral("status=$(cat -- \"$log/status\" 2>/dev/null)\n");
    text += QStringLiteral("[ -n \"$status\" ] || status=1\n");
    text += QStringLiteral("if [ \"$status\" -eq 0 ] && grep -q \"^File '.*' already exists\\. Exiting\\.\" -- \"$log/said\"; then\n");
    text += QStringLiteral("    echo \"$0: $out appeared meanwhile; it is not overwritten\" >&2\n");
    text += QStringLiteral("    status=1\n");
    text += QStringLiteral("fi\n");
    text += QStringLiteral("exit \"$status\"\n");
    return text;
}

MarkedJob JobWords(const QueueJob& job, const QString& converterPath, bool replace,
                   const std::optional<MediaStreams>& streams, QString* outOfReach)
{
    QString reach;
    MarkedJob marked = MarkedWords(job, converterPath, replace, streams, &reach);
    if (outOfReach)
        *outOfReach = reach;
    return marked;
}

QString ShellLine(const QStringList& words, const QString& program)
{
    QStringList quoted;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words[i];
        if (i == 0 && !program.isEmpty())
            quoted << program;
        else if (const qsizetype at = word.indexOf(PassLogMark); i > 0 && at >= 0)
            // The log's folder stands inside a word too (x265's "pass=1:stats=...").
            quoted << (at > 0 ? ShellQuote::Quote(word.left(at)) : QString()) + QStringLiteral("\"$log\"")
                          + ShellQuote::Quote(word.mid(at + PassLogMark.size()));
        else
            quoted << ShellWord(word, i == 0);
    }
    return quoted.join(u' ');
}

QStringList PassLogSteps()
{
    return {QStringLiteral("log=$(mktemp -d \"${TMPDIR:-/tmp}/trelvano-pass-XXXXXX\") || exit 1"),
            QStringLiteral("trap 'rm -rf -- \"$log\"' EXIT"), QStringLiteral("trap 'exit 129' HUP"),
            QStringLiteral("trap 'exit 130' INT"), QStringLiteral("trap 'exit 143' TERM")};
}

QStringList FilterSteps(const QStringList& words, int extras)
{
    QStringList filtered;
    for (int n = 0; n <= extras; ++n) {
        if (words.join(u'\n').contains(FilterMark(n)))
            filtered << QString::number(n);
    }
    if (filtered.isEmpty())
        return {};
    // A name inside a filter's text is escaped twice, for the filter's options and
    // for the graph, as the program escapes it.
    QStringList steps{QStringLiteral("filter_name() { case $1 in /*|./*|../*) ;; *) set -- \"./$1\" ;; esac; "
                                     "printf '%s\\n' \"$1\" | LC_ALL=C sed -e 's/[\\\\'\\'':=[:space:]]/\\\\&/g' "
                                     "-e 's/[][\\\\'\\'',;[:space:]]/\\\\&/g'; }")};
    for (const QString& n : filtered)
        steps << QStringLiteral("filter%1=$(filter_name \"%2\") || exit 1")
                     .arg(n, n == u"0" ? QStringLiteral("$in") : QStringLiteral("$extra") + n);
    return steps;
}

QString Script(const Plan& plan, const Group& group)
{
    const int extras = group.ExtraInputCount();
    QString usage = QStringLiteral("INPUT OUTPUT");
    for (int n = 1; n <= extras; ++n)
        usage += QStringLiteral(" SUBTITLE_FILE%1").arg(n);
    QString text;
    text += QStringLiteral("#!/bin/sh\n");
    text += QStringLiteral("# One job of a Trelvano queue: ./%1 %2\n").arg(group.script, usage);
    text += QStringLiteral("# Every job of %1, with GNU parallel:\n").arg(group.list);
    text += QStringLiteral("#   %1\n").arg(RunLine(group));
    text += QStringLiteral("# and on other machines over SSH (rsync at both ends):\n");
    text += QStringLiteral("#   %1\n").arg(RemoteRunLine(plan, group));
    if (group.replace)
        text += QStringLiteral("# These jobs replace outputs that exist, as asked when the queue was exported.\n");
    text += QStringLiteral("if [ \"$#\" -ne %1 ]; then\n").arg(2 + extras);
    text += QStringLiteral("    echo \"usage: $0 %1\" >&2\n").arg(usage);
    text += QStringLiteral("    exit 2\n");
    text += QStringLiteral("fi\n");
    text += QStringLiteral("in=$1\n");
    text += QStringLiteral("out=$2\n");
    for (int n = 1; n <= extras; ++n) {
        // ffmpeg would read a further input's name as a protocol ("http:x.srt").
        text += QStringLiteral("extra%1=$%2\n").arg(n).arg(n + 2);
        text += QStringLiteral("case $extra%1 in /*|./*|../*) ;; *) extra%1=./$extra%1 ;; esac\n").arg(n);
    }
    text += QStringLiteral("# A name starting with \"-\" would be read as an option.\n");
    text += QStringLiteral("case $out in -*) out=./$out ;; esac\n");
    for (const QString& step : FilterSteps(group.words, extras))
        text += step + u'\n';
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
    text += CommandLines(group);
    return text;
}

QByteArray List(const Group& group)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < group.jobs.size(); ++i) {
        bytes += QFile::encodeName(ListName(group.jobs[i].Input())) + '\t'
                 + QFile::encodeName(ListName(group.jobs[i].Output()));
        for (const QString& extra : group.extraInputs.value(i))
            bytes += '\t' + QFile::encodeName(ListName(extra));
        bytes += '\n';
    }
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
    if (!plan.sameOutput.isEmpty())
        text += QStringLiteral("\nLeft out, an earlier job writes their output:\n") + plan.sameOutput.join(u'\n');
    if (!plan.outOfReach.isEmpty())
        text += QStringLiteral("\nLeft out, their size cannot be reached:\n") + plan.outOfReach.join(u'\n');
    return text;
}

} // namespace QueueExport
