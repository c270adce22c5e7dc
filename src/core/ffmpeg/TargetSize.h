#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QTemporaryDir>

// "Fit into N MB": the video bit rate that brings a clip to a given size, and the
// two ffmpeg passes that reach it.
namespace TargetSize {

constexpr double BytesPerMegabyte = 1e6;
// Below this the picture is not worth having; the size is refused instead.
constexpr double VideoFloorBitsPerSecond = 100e3;
// An audio track whose rate neither the box nor the probe tells.
constexpr double UnknownAudioBitsPerSecond = 128e3;
// The range of the "Fit into" boxes; a size outside it came from no box and is refused.
constexpr double MinimumMegabytes = 0.1;
constexpr double MaximumMegabytes = 100000;
// A fitted output may land this far under its target; further under, or over it at
// all, the second pass runs once more.
constexpr double LowestShare = 0.97;

// How an encoder is driven to a rate: ffmpeg's -pass, x265's own parameters, or, for
// an encoder that keeps no statistics between passes (SVT-AV1 under ffmpeg), a first
// pass that writes a trial whose size sets the second pass's rate.
enum class PassKind { FfmpegPass, X265Params, TrialEncode };

struct EncoderRule {
    QString encoder;          // the encoder's name, "" for any other
    PassKind kind = PassKind::FfmpegPass;
    // Kept out of the size for the container and the rate control's miss.
    double margin = 0.025;
    // -maxrate at this many times the rate, with a buffer of bufferSeconds; 0: none.
    double maxrateFactor = 0;
    double bufferSeconds = 0;
};

// The rule for an encoder by its name ("libx264"); the default rule for others. An
// unchecked run takes the wider margin and, where the encoder takes one, the buffer.
EncoderRule RuleFor(const QString& encoder, bool unchecked = false);
// The video encoder the job's words name after their input (-c:v, -vcodec, -codec:v:
// the last one counts), else the one ffmpeg picks for the output's extension; "" when
// neither tells.
QString VideoEncoder(const QStringList& job);
// The frame-rate mode ffmpeg gives the output by itself (its "auto"): constant for a
// container without variable rates (MP4, MOV) when the input has more than one stream,
// none for raw streams, else variable. The analysis pass, whose null output would pass
// frames through as they come, takes it, so that it sees the frames the output gets.
QString FrameRateMode(const QString& outputFile, int inputStreamCount);

struct Request {
    double megabytes = 0;
    double durationSeconds = 0;          // the clip's, after the clip window
    QString audioQuality;                // the audio bit rate box, kbit/s; empty: as the input has it
    QString audioFormat;                 // the audio format box ("copy" keeps the input's rates)
    // The input's rate in bit/s of each audio track the job keeps, from the probe;
    // 0 or below where the probe did not tell.
    QList<double> keptAudioTrackRates;
    QString videoEncoder;                // as VideoEncoder() reads the job; sets the margin
    // The job writes no picture (-vn, an audio container, an input without video).
    bool audioOnly = false;
    // How many audio tracks the output holds, for an audio-only job's refusal.
    int audioTracks = 0;
    QString firstPassFrameRateMode;      // FrameRateMode() of the output and its input
    // Run where nothing measures the passes (the export's scripts, other machines):
    // the rate is held under the size by a buffer and a wider margin instead.
    bool unchecked = false;
};

struct Plan {
    bool feasible = false;
    QString reason;                      // why not, for the status line
    double audioBitsPerSecond = 0;       // all kept tracks together
    qint64 videoBitsPerSecond = 0;
    // What the whole output aims at, in bytes: the target less the encoder's margin.
    double aimBytes = 0;
    double targetBytes = 0;
    double durationSeconds = 0;
    // The frame-rate mode of the analysis pass (see FrameRateMode); empty: none given.
    QString firstPassFrameRateMode;
    bool unchecked = false;              // as the request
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
    // What builds a pass again at another rate (the trial's second pass, a second pass
    // run once more after a miss).
    EncoderRule rule;
    QStringList options;                 // the job's words, the output and the rates left out
    QString output;
    QString passLogPrefix;
    QString trialFile;                   // TrialEncode: what the first pass writes
    QString frameRateMode;
    // The job names its audio encoder, so the analysis encodes the sound as the output
    // will (without one, the null output would pick raw PCM) and its size counts.
    bool measuresAudio = false;
};

// What ffmpeg's closing line ("video:1843kB audio:940kB ...", KiB on 7.1) says the
// streams took, in bytes; -1 where it says nothing.
struct StreamBytes {
    double video = -1;
    double audio = -1;
};
StreamBytes BytesFromClosingLine(QStringView output);
// The second pass's rate from what the analysis pass's streams took at rate: the audio
// as encoded (the box's rate is a ceiling that a simple sound stays well under), and,
// for a trial encode, the picture's size over its share of the aim. The rate itself
// when the analysis told nothing.
qint64 SecondPassRate(const Passes& passes, const Plan& plan, qint64 rate, const StreamBytes& analysis);

// The words of a pass at a given video rate (bit/s).
QStringList PassWords(const Passes& passes, int pass, qint64 videoBitsPerSecond);
// The rate of a second pass that lands on the plan's aim, from a pass at rate that
// made bytes (the whole output's, or, for a trial, the picture's alone when videoOnly).
qint64 CorrectedRate(const Plan& plan, qint64 rate, double bytes, bool videoOnly);
// Whether an output of bytes is within the plan's band: at most the target, at least
// LowestShare of it.
bool WithinBand(const Plan& plan, double bytes);
// "5.21 MB, 4.2% over the target of 5 MB".
QString OverText(const Plan& plan, double bytes);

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
