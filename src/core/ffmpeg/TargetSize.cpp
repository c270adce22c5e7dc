#include "TargetSize.h"


#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cmath>

#include "ConverterTiming.h"
#include "RunFolders.h"

namespace TargetSize {

namespace {

// The container's own bytes and the rate control's miss come out of the size, so
// that the file lands under it rather than just above.
constexpr double Margin = 0.04;

QString Megabytes(double megabytes)
{
    return QString::number(megabytes, 'g', 6) + QStringLiteral(" MB");
}

QString Kbits(double bitsPerSecond)
{
    return QString::number(std::llround(bitsPerSecond / 1000)) + QStringLiteral(" kbit/s");
}

QString Refusal(double megabytes, const QString& why)
{
    return QStringLiteral("Cannot fit into %1: %2").arg(Megabytes(megabytes), why);
}

// "96k", "96000", "1.5M" in bit/s; 0 when it is no rate.
double RateText(const QString& text)
{
    const QString t = text.trimmed();
    double scale = 1;
    QString number = t;
    if (t.endsWith(u'k') || t.endsWith(u'K')) {
        scale = 1e3;
        number.chop(1);
    } else if (t.endsWith(u'M')) {
        scale = 1e6;
        number.chop(1);
    }
    bool ok = false;
    const double value = QLocale::c().toDouble(number, &ok);
    return ok && value > 0 && std::isfinite(value) ? value * scale : 0;
}

// The audio rate that the format box itself carries ("aac -b:a 96k"), in bit/s; 0 when none.
double FormatBoxRate(const QString& audioFormat)
{
    const QStringList words = audioFormat.split(u' ', Qt::SkipEmptyParts);
    double rate = 0;
    for (qsizetype i = 0; i + 1 < words.size(); ++i) {
        if (words[i] == u"-b:a" || words[i] == u"-ab")
            rate = RateText(words[i + 1]);
    }
    return rate;
}

bool Copied(const QString& audioFormat)
{
    return audioFormat.split(u' ', Qt::SkipEmptyParts).value(0) == u"copy";
}

bool IsVideoRate(const QString& word)
{
    static const QStringList names{QStringLiteral("-crf"), QStringLiteral("-b:v"), QStringLiteral("-q:v"),
                                   QStringLiteral("-qscale:v"), QStringLiteral("-vb")};
    return names.contains(word);
}

bool IsVideoCodec(const QString& word)
{
    return word == u"-vcodec" || word == u"-c:v" || word == u"-codec:v";
}

} // namespace

double AudioBitsPerSecond(const Request& request)
{
    double perTrack = 0;
    if (!Copied(request.audioFormat)) {
        // The box is in kbit/s (the row writes it as "-ab Nk"); a rate in the format
        // box comes after it on the command line and so counts over it.
        const double boxed = FormatBoxRate(request.audioFormat);
        const double box = ConverterTiming::LeadingNumber(request.audioQuality) * 1e3;
        perTrack = boxed > 0 ? boxed : (box > 0 ? box : 0);
    }
    double sum = 0;
    for (const double probed : request.keptAudioTrackRates) {
        if (perTrack > 0)
            sum += perTrack;
        else
            sum += probed > 0 ? probed : UnknownAudioBitsPerSecond;
    }
    return sum;
}

Plan PlanFor(const Request& request)
{
    Plan plan;
    const double megabytes = request.megabytes;
    if (!(megabytes > 0) || !std::isfinite(megabytes)) {
        plan.reason = QStringLiteral("Cannot fit: the size must be more than 0 MB");
        return plan;
    }
    const double seconds = request.durationSeconds;
    if (!(seconds > 0) || !std::isfinite(seconds)) {
        plan.reason = Refusal(megabytes, QStringLiteral("the clip's length is unknown"));
        return plan;
    }
    plan.audioBitsPerSecond = AudioBitsPerSecond(request);
    const double totalBits = megabytes * BytesPerMegabyte * 8;
    const double audioBits = plan.audioBitsPerSecond * seconds;
    if (audioBits >= totalBits) {
        plan.reason = Refusal(megabytes, QStringLiteral("the audio alone (%1 for %2 s) takes %3")
                                             .arg(Kbits(plan.audioBitsPerSecond), ConverterTiming::NumberText(seconds),
                                                  Megabytes(audioBits / 8 / BytesPerMegabyte)));
        return plan;
    }
    const qint64 video = std::llround((totalBits * (1 - Margin) - audioBits) / seconds);
    if (video < VideoFloorBitsPerSecond) {
        plan.reason = Refusal(megabytes, QStringLiteral("the video would get %1, under the floor of %2")
                                             .arg(Kbits(std::max<qint64>(0, video)), Kbits(VideoFloorBitsPerSecond)));
        return plan;
    }
    plan.feasible = true;
    plan.videoBitsPerSecond = video;
    return plan;
}

Passes PassArguments(const QStringList& job, const Plan& plan, double megabytes, const QString& passLogPrefix)
{
    Passes passes;
    if (!plan.feasible) {
        passes.reason = plan.reason;
        return passes;
    }
    if (job.isEmpty()) {
        passes.reason = Refusal(megabytes, QStringLiteral("the job has no output"));
        return passes;
    }
    const QString output = job.last();
    QStringList options;
    QStringList replaced;
    bool seenInput = false;
    bool namesEncoder = false;
    for (qsizetype i = 0; i + 1 < job.size(); ++i) {
        const QString& word = job[i];
        const bool hasValue = i + 2 < job.size();
        if (word == u"-i")
            seenInput = true;
        if (seenInput && hasValue && IsVideoCodec(word))
            namesEncoder = true;
        if (seenInput && word == u"-vn") {
            passes.reason = Refusal(megabytes, QStringLiteral("the job writes no video"));
            return passes;
        }
        if (seenInput && hasValue && IsVideoCodec(word) && job[i + 1] == u"copy") {
            passes.reason = Refusal(megabytes, QStringLiteral("the video is copied, not encoded"));
            return passes;
        }
        if (seenInput && hasValue && IsVideoRate(word)) {
            replaced << word + u' ' + job[i + 1];
            ++i;
            continue;
        }
        // A pass of the job's own would fight the two made here.
        if (seenInput && hasValue && (word == u"-pass" || word == u"-passlogfile")) {
            ++i;
            continue;
        }
        options << word;
    }

    const QString rate = QString::number(plan.videoBitsPerSecond / 1000) + u'k';
    // The average alone lets the encoder overshoot a busy picture by several percent;
    // a rate buffer of two seconds at that rate holds the whole file to it.
    const QString buffer = QString::number(plan.videoBitsPerSecond * 2 / 1000) + u'k';
    const QStringList common{QStringLiteral("-b:v"), rate, QStringLiteral("-maxrate"), rate, QStringLiteral("-bufsize"),
                             buffer, QStringLiteral("-passlogfile"), passLogPrefix};
    passes.first = options;
    // The analysis writes nowhere: /dev/null exists, so it must not ask before replacing it,
    // and a job's -n (never overwrite) is for its output alone: with -y beside it ffmpeg
    // gives up.
    passes.first.removeAll(QStringLiteral("-n"));
    if (!passes.first.contains(QStringLiteral("-y")))
        passes.first.prepend(QStringLiteral("-y"));
    passes.first << common << QStringLiteral("-pass") << QStringLiteral("1") << QStringLiteral("-an");
    // Without an encoder named, ffmpeg picks the output container's: the analysis must
    // go into a file of that kind (beside the log, going with it), as the null muxer's
    // own pick writes no statistics for the second pass.
    const QString suffix = QFileInfo(output).suffix();
    if (!namesEncoder && !suffix.isEmpty())
        passes.first << passLogPrefix + QStringLiteral("-analysis.") + suffix;
    else
        passes.first << QStringLiteral("-f") << QStringLiteral("null") << QStringLiteral("/dev/null");
    passes.second = options;
    passes.second << common << QStringLiteral("-pass") << QStringLiteral("2") << output;
    passes.note = QStringLiteral("Fit into %1: -b:v %2").arg(Megabytes(megabytes), rate);
    if (!replaced.isEmpty())
        passes.note += QStringLiteral(" in place of ") + replaced.join(u' ');
    passes.ok = true;
    return passes;
}

QString PassStatus(int pass)
{
    return QStringLiteral("pass %1 of 2").arg(pass);
}

double OverallPercent(int pass, double percentOfPass)
{
    const double within = std::clamp(percentOfPass, 0.0, 100.0);
    return std::clamp(pass, 1, 2) == 1 ? within / 2 : 50 + within / 2;
}

PassLog::PassLog()
    : m_folder(RunFolders::Template(QStringLiteral("pass")))
{
}

QString PassLog::Prefix() const
{
    return QDir(m_folder.path()).filePath(QStringLiteral("x"));
}

} // namespace TargetSize
