#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "MachineList.h"

// The GNU parallel invocation that runs queue jobs on the machines of the list, over
// SSH: one line per job in a list (id, input, output, the job's shell command), each
// job tagged with its id in the output (--tagstring, --line-buffer), logged in
// --joblog, copied into a work folder under the login's home and back (relative
// "/./" names, as the export does, so --cleanup only ever removes copies; a job on
// this machine works on the files themselves and nothing of it is transferred).
namespace MachineInvocation {

struct Job {
    quint64 id = 0;
    QString input;       // absolute, resolved
    QString output;      // absolute, resolved
    QStringList words;   // the job's conversion, QueueExport's marks for the two names
    QStringList analysis; // a target size's first pass, before words, on the same machine
};

struct Invocation {
    QStringList arguments;   // the program ("env") and its arguments
    QByteArray jobList;      // the contents of JobListName
};

extern const QString JobListName;   // "jobs.tsv", in the run's folder
extern const QString JobLogName;    // "joblog.tsv", in the run's folder
// While this file is in the run's folder no further job starts (--limit).
extern const QString HeldName;      // "held"
// The clean stop first: SIGINT, 10 s for ffmpeg to write its trailer, then SIGTERM, 2 s,
// then SIGKILL. The watchdog's grace for the run (15 s) is longer than the sequence.
extern const QString TermSeq;
// Every job says first where it runs: this text, then the login GNU parallel gave it.
extern const QString MachineLinePrefix;   // "trelvano-machine: "
// What the job's own shell says before any ffmpeg starts begins with this.
extern const QString NotePrefix;          // "trelvano: "

// The job's command for the remote shell: it picks the ffmpeg of the login it runs on
// (the list's path, else "ffmpeg" from that machine's PATH; on this machine
// localFfmpeg), works on the copies in the work folder or, on this machine, on the
// files themselves, never writes over a file (-n, and status 1 before ffmpeg starts
// when the output is there), and passes ffmpeg's progress on as whole lines. Every
// word is quoted; nothing of a name or a login reaches the shell as code.
QString Script(const Job& job, const QList<Machine>& machines, const QString& localFfmpeg);

// The whole invocation, run in runFolder (which holds the list and the log);
// workFolder is the folder of the copies, relative to each login's home.
Invocation Build(const QList<Job>& jobs, const QList<Machine>& machines, const QString& localFfmpeg,
                 const QString& workFolder, const QString& runFolder);

// The arguments as one command line for the platform's splitter (each word quoted).
QString CommandLine(const QStringList& arguments);

} // namespace MachineInvocation
