#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// "Fit into N MB": the video bit rate that brings a clip to a given size, and the
// two ffmpeg passes that reach it.
namespace TargetSize {

constexpr double BytesPerMegabyte = 1e6;
// Below this the picture is not worth having; the size is refused instead.
constexpr double VideoFloorBitsPerSecond = 100e3;
// An audio track whose rate neither the box nor the probe tells.
constexpr double UnknownAudioBitsPerSecond = 128e3;

struct Request {
    double megabytes = 0;
    double durationSeconds = 0;          // the clip's, after the clip window
    QString audioQuality;                // the audio bit rate box, kbit/s; empty: as the input has it
    QString audioFormat;                 // the audio format box ("copy" keeps the input's rates)
    // The input's rate in bit/s of each audio track the job keeps, from the probe;
    // 0 or below where the probe did not tell.
    QList<double> keptAudioTrackRates;
};

struct Plan {
    bool feasible = false;
    QString reason;                      // why not, for the status line
    double audioBitsPerSecond = 0;       // all kept tracks together
    qint64 videoBitsPerSecond = 0;
};

// The audio rate of all kept tracks together, in bit/s.
double AudioBitsPerSecond(const Request& request);
// The video rate for the request, or why the size cannot be reached.
Plan PlanFor(const Request& request);

struct Passes {
    bool ok = false;
    QString reason;
    QStringList first;                   // analysis only: no audio, nothing written
    QStringList second;                  // the real output
    // For the status line: what the computed rate replaced, e.g.
    // "Fit into 5 MB: -b:v 612k in place of -crf 23".
    QString note;
};

// The two passes of a one-pass argument list (the program not included, the output
// its last argument). A rate or quality of the video (-crf, -b:v, -q:v and their other
// spellings -qscale:v, -vb, with their values) gives way to the plan's -b:v, and a pass
// of the job's own is dropped. Both passes share the log at passLogPrefix; when the
// job names no video encoder, the analysis is written beside it, in a file of the
// output's kind, so that ffmpeg picks the same encoder. Refused when the video is
// copied or left out.
Passes PassArguments(const QStringList& job, const Plan& plan, double megabytes, const QString& passLogPrefix);

// "pass 1 of 2", "pass 2 of 2".
QString PassStatus(int pass);
// One bar over both passes: each pass is half of it.
double OverallPercent(int pass, double percentOfPass);

// The pass log of one job in a temporary folder of its own, so that jobs running
// at once never share one; the folder and all in it go with this object.
class PassLog {
public:
    PassLog();
    bool IsValid() const { return m_folder.isValid(); }
    QString Folder() const { return m_folder.path(); }
    // What -passlogfile takes: ffmpeg adds "-0.log" and its encoder's own files.
    QString Prefix() const;
    bool Remove() { return m_folder.remove(); }

private:
    QTemporaryDir m_folder;
};

} // namespace TargetSize
