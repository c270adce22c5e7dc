#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "MediaStreams.h"

#include "QueueJob.h"

// The waiting jobs of the queue as files for GNU parallel: a list of jobs, one
// "input<TAB>output" a line (absolute names), and a POSIX shell script that runs one
// job from those two arguments with the job's options:
//     parallel --colsep '\t' ./job.sh {1} {2} :::: jobs.tsv
// Jobs whose options differ get a script and a list each (job-1.sh with jobs-1.tsv, ...).
// The export makes Start's checks: a job whose output is its input is left out, as is
// one whose output an earlier job writes; the
// caller asks about outputs that exist (skipped jobs are left out, only replaced ones
// may overwrite), and a script never writes over a file it was not told to replace.
namespace QueueExport {

// Where the input and output stand in the words of a group's command, and where the
// pass log folder of a job with a target size begins.
extern const QString InputMark;
extern const QString OutputMark;
extern const QString PassLogMark;
// Where further input n (1, 2, ...: the subtitle files the command reads) stands as a
// word of its own, and where input n (0: the input) stands inside a filter's text, as
// the subtitles filter's option and the graph escape it.
QString ExtraInputMark(int n);
QString FilterMark(int n);

// What the user answered about the jobs whose outputs exist.
struct Choices {
    QSet<quint64> skip;    // left out
    QSet<quint64> replace; // their outputs are replaced (-y); every other job never overwrites (-n)
};

struct Group {
    QStringList words;
    QList<QueueJob> jobs;
    bool replace = false;
    QString script; // file name, e.g. "job.sh"
    QString list;   // e.g. "jobs.tsv"
    // Each job's further inputs, in the order of their marks (one list per job, as
    // jobs); the list gives them as columns after the output.
    QList<QStringList> extraInputs;
    int ExtraInputCount() const;
    // A job with a target size: its first pass, which runs before words (the second).
    QStringList analysis;
};

struct Plan {
    QList<Group> groups;
    // The folder the jobs run in on the other machines, relative to the login's home.
    QString workFolder;
    // "input → output" of the jobs left out because their output is their input.
    QStringList sameFile;
    // "input → output" of the jobs left out because an earlier job writes that output
    // (compared as files).
    QStringList sameOutput;
    int skipped = 0;
    // "input → output: why" of the jobs with a target size that cannot be reached.
    QStringList outOfReach;
    // Why nothing can be exported; empty when the plan can be written.
    QString problem;
    QStringList FileNames() const;
};

// A work folder name of its own for each export: "trelvano-YYYYMMDD-HHMMSS-xxxx".
QString NewWorkFolder();

// Groups the waiting jobs by the words of their conversion with converterPath, in
// queue order. Names holding a tab or a line break are refused, as is a queue
// without waiting jobs or one whose every job is left out.
// An input's streams as far as they are known; each job's mapping follows its input's,
// as when the queue runs it here (none known: every video and audio stream).
using StreamsOf = std::function<std::optional<MediaStreams>(const QString& input)>;
Plan MakePlan(const QList<QueueJob>& jobs, const QString& converterPath, const Choices& choices = {},
              const QString& workFolder = QStringLiteral("trelvano-export"), const StreamsOf& streamsOf = {});

// The files a job of the group reads, each to be copied where the job runs: its input,
// then its further inputs, absolute as the list gives them.
QStringList JobInputs(const Group& group, qsizetype job);

// A job's conversion with the marks in place of its file names: InputMark, OutputMark,
// ExtraInputMark and FilterMark, and for a target size PassLogMark in its first pass.
struct MarkedJob {
    QStringList words;
    // A job with a target size: its first pass, which runs before words (the second).
    QStringList analysis;
    // The further inputs (subtitle files) the words read, in the order of their marks.
    QStringList extraInputs;
};
// Empty words when its values make none, or when its target size cannot be reached,
// whose reason goes to *outOfReach. The export's scripts and the runs on other
// machines are made from these.
MarkedJob JobWords(const QueueJob& job, const QString& converterPath, bool replace,
                   const std::optional<MediaStreams>& streams, QString* outOfReach = nullptr);
// The words as one POSIX shell command, every word quoted as "Copy command" quotes and
// the marks as the script's variables ("$in", "$out", "$extraN", "$filterN", "$log");
// program, as shell text, in place of the first word when given. Its exit status is
// the job's.
QString ShellLine(const QStringList& words, const QString& program = QString());
// The shell steps that give a job with a target size its pass log folder ("$log") of
// its own, removed however the job ends.
QStringList PassLogSteps();
// The shell steps that set "$filterN" for every file that words name inside a filter,
// from "$in" and "$extraN"; none when no filter names one.
QStringList FilterSteps(const QStringList& words, int extras);

// The script for one group, quoted as "Copy command" quotes.
QString Script(const Plan& plan, const Group& group);
// The shell lines that run one job of the group from "$in" and "$out": the command, or
// for a target size both passes on one line, with a pass log folder of the job's own
// (mktemp -d) that goes however the lines end. A group that never overwrites is
// judged by what ffmpeg printed as well: -n's refusal of an output that appeared after
// the script looked ends the job with 1 (ffmpeg 7.1 itself ends with 0). The script's
// end, and what other machines run.
QString CommandLines(const Group& group);
QByteArray List(const Group& group);
// The commands that run a group: here, and on other machines over SSH.
QString RunLine(const Group& group);
QString RemoteRunLine(const Plan& plan, const Group& group);

// Writes every file of the plan into folder (the script executable); false with the
// reason in *error when a file could not be written.
bool Write(const QString& folder, const Plan& plan, QString* error);
// What to tell the user after Write succeeded: the files, how to run them, and what
// was left out.
QString Summary(const QString& folder, const Plan& plan);

} // namespace QueueExport
