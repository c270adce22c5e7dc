#include "TargetSize.h"


#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

#include "ConverterTiming.h"
#include "RunFolders.h"

namespace TargetSize {

namespace {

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

QString Rate(qint64 bitsPerSecond)
{
    return QString::number(bitsPerSecond / 1000) + u'k';
}

// A value inside x265's parameter list: its separators and escapes taken literally.
QString X265Value(const QString& text)
{
    QString escaped;
    for (const QChar c : text) {
        if (c == u'\\' || c == u':' || c == u'=' || c == u'\'' || c == u'"')
            escaped += u'\\';
        escaped += c;
    }
    return escaped;
}

double Share(const Plan& plan, double bytes)
{
    return plan.targetBytes > 0 ? bytes / plan.targetBytes : 0;
}

} // namespace

EncoderRule RuleFor(const QString& encoder, bool unchecked)
{
    // Margins measured on two minutes of 720p at 5 MB with ffmpeg 5.1 and 7.1: the
    // outputs land 1.3 to 1.6% under the target at 1.5% (libvpx-vp9 and SVT-AV1 0.1 to
    // 0.6% under it, so theirs is 2%). A -maxrate equal to the rate held
    // libx264 and libvpx-vp9 5 to 13% under it, and SVT-AV1 refuses one in VBR.
    EncoderRule rule;
    rule.encoder = encoder;
    if (encoder == u"libx264") {
        rule.margin = 0.015;
    } else if (encoder == u"libx265") {
        rule.kind = PassKind::X265Params;
        rule.margin = 0.015;
    } else if (encoder == u"libvpx-vp9" || encoder == u"libvpx") {
        rule.margin = 0.02;
    } else if (encoder == u"libsvtav1") {
        rule.kind = PassKind::TrialEncode;
        rule.margin = 0.02;
    } else {
        rule.encoder.clear();
        rule.maxrateFactor = 1;
        rule.bufferSeconds = 2;
    }
    if (unchecked) {
        rule.margin = 0.04;
        if (rule.kind != PassKind::TrialEncode) {
            rule.maxrateFactor = 1;
            rule.bufferSeconds = 2;
        }
    }
    return rule;
}

QString VideoEncoder(const QStringList& job)
{
    const qsizetype input = job.indexOf(QStringLiteral("-i"));
    QString named;
    for (qsizetype i = input < 0 ? 0 : input + 2; i + 2 < job.size(); ++i) {
        if (IsVideoCodec(job[i]))
            named = job[i + 1];
    }
    if (!named.isEmpty())
        return named;
    // ffmpeg's own pick for the container, where it is one of these.
    const QString suffix = job.isEmpty() ? QString() : QFileInfo(job.last()).suffix().toLower();
    if (suffix == u"mp4" || suffix == u"m4v" || suffix == u"mov" || suffix == u"mkv")
        return QStringLiteral("libx264");
    if (suffix == u"webm")
        return QStringLiteral("libvpx-vp9");
    return QString();
}

QString FrameRateMode(const QString& outputFile, int inputStreamCount)
{
    static const QStringList constant{"mp4", "m4v", "mov", "3gp", "3g2", "f4v", "ismv", "psp", "mxf"};
    static const QStringList raw{"h264", "264", "avc", "h265", "265", "hevc", "m2v", "m1v", "mpv", "obu"};
    const QString suffix = QFileInfo(outputFile).suffix().toLower();
    if (raw.contains(suffix))
        return QString();
    // ffmpeg gives an output of one input that holds a single stream variable rates.
    if (constant.contains(suffix) && inputStreamCount != 1)
        return QStringLiteral("cfr");
    return QStringLiteral("vfr");
}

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
    if (std::isnan(megabytes) || megabytes > MaximumMegabytes) {
        plan.reason = QStringLiteral("Cannot fit: the size %1 is unreadable (Fit into takes %2 to %3)")
                          .arg(Megabytes(megabytes), Megabytes(MinimumMegabytes), Megabytes(MaximumMegabytes));
        return plan;
    }
    if (!(megabytes > 0)) {
        plan.reason = QStringLiteral("Cannot fit: the size must be more than 0 MB");
        return plan;
    }
    const double seconds = request.durationSeconds;
    if (!(seconds > 0) || !std::isfinite(seconds)) {
        plan.reason = Refusal(megabytes, QStringLiteral("the clip's length is unknown"));
        return plan;
    }
    const double margin = RuleFor(request.videoEncoder, request.unchecked).margin;
    if (request.audioOnly) {
        // The size is reached through the picture's rate; sound alone is the audio
        // box's to set, and the rate that fits is told.
        if (request.audioTracks <= 0) {
            plan.reason = Refusal(megabytes, QStringLiteral("the output holds neither video nor audio"));
            return plan;
        }
        const double perTrack = megabytes * BytesPerMegabyte * 8 * (1 - margin) / seconds / request.audioTracks;
        plan.reason = Refusal(megabytes, QStringLiteral("the output holds audio alone, and Fit into sets the video's rate; "
                                                        "for %1 s of audio in %2, set the audio bit rate to %3 or less")
                                             .arg(ConverterTiming::NumberText(seconds), Megabytes(megabytes),
                                                  Kbits(std::floor(perTrack / 1000) * 1000)));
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
    const qint64 video = std::llround((totalBits * (1 - margin) - audioBits) / seconds);
    if (video < VideoFloorBitsPerSecond) {
        plan.reason = Refusal(megabytes, QStringLiteral("the video would get %1, under the floor of %2")
                                             .arg(Kbits(std::max<qint64>(0, video)), Kbits(VideoFloorBitsPerSecond)));
        return plan;
    }
    plan.feasible = true;
    plan.videoBitsPerSecond = video;
    plan.targetBytes = megabytes * BytesPerMegabyte;
    plan.aimBytes = plan.targetBytes * (1 - margin);
    plan.durationSeconds = seconds;
    plan.firstPassFrameRateMode = request.firstPassFrameRateMode;
    plan.unchecked = request.unchecked;
    return plan;
}

qint64 CorrectedRate(const Plan& plan, qint64 rate, double bytes, bool videoOnly)
{
    if (!(bytes > 0) || !(plan.durationSeconds > 0))
        return rate;
    if (videoOnly) {
        // The picture's share of the aim over what the trial's picture took at rate.
        const double videoAim = plan.aimBytes - plan.audioBitsPerSecond * plan.durationSeconds / 8;
        return std::llround(double(rate) * videoAim / bytes);
    }
    // What the whole output missed its aim by comes off (or onto) the picture.
    return std::llround(double(rate) - (bytes - plan.aimBytes) * 8 / plan.durationSeconds);
}

StreamBytes BytesFromClosingLine(QStringView output)
{
    static const QRegularExpression line(QStringLiteral("video:([0-9.]+)(?:kB|KiB) audio:([0-9.]+)(?:kB|KiB)"));
    StreamBytes bytes;
    QRegularExpressionMatch last;
    for (QRegularExpressionMatchIterator it = line.globalMatch(output); it.hasNext();)
        last = it.next();
    if (last.hasMatch()) {
        bytes.video = last.captured(1).toDouble() * 1024;
        bytes.audio = last.captured(2).toDouble() * 1024;
    }
    return bytes;
}

qint64 SecondPassRate(const Passes& passes, const Plan& plan, qint64 rate, const StreamBytes& analysis)
{
    if (!(plan.durationSeconds > 0))
        return rate;
    const bool measured = passes.measuresAudio && analysis.audio >= 0;
    const double audio = measured ? analysis.audio : plan.audioBitsPerSecond * plan.durationSeconds / 8;
    const double videoAim = plan.aimBytes - audio;
    if (passes.rule.kind == PassKind::TrialEncode)
        return analysis.video > 0 ? std::llround(double(rate) * videoAim / analysis.video) : rate;
    return measured ? std::llround(videoAim * 8 / plan.durationSeconds) : rate;
}

bool WithinBand(const Plan& plan, double bytes)
{
    return bytes <= plan.targetBytes && bytes >= plan.targetBytes * LowestShare;
}

QString OverText(const Plan& plan, double bytes)
{
    return QStringLiteral("%1, %2% over the target of %3")
        .arg(Megabytes(bytes / BytesPerMegabyte), QString::number((Share(plan, bytes) - 1) * 100, 'f', 1),
             Megabytes(plan.targetBytes / BytesPerMegabyte));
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
    bool ownFrameRateMode = false;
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
        if (seenInput && (word == u"-fps_mode" || word == u"-vsync" || word.startsWith(QStringLiteral("-fps_mode:"))))
            ownFrameRateMode = true;
        if (seenInput && hasValue && (word == u"-acodec" || word == u"-c:a" || word == u"-codec:a" || word == u"-c"))
            passes.measuresAudio = true;
        options << word;
    }

    passes.rule = RuleFor(VideoEncoder(job), plan.unchecked);
    passes.options = options;
    passes.output = output;
    passes.passLogPrefix = passLogPrefix;
    passes.frameRateMode = ownFrameRateMode ? QString() : plan.firstPassFrameRateMode;
    // Without an encoder named, ffmpeg picks the output container's: the analysis must
    // go into a file of that kind (beside the log, going with it), as the null muxer's
    // own pick writes no statistics for the second pass. A trial is such a file too.
    const QString suffix = QFileInfo(output).suffix();
    if ((!namesEncoder || passes.rule.kind == PassKind::TrialEncode) && !suffix.isEmpty())
        passes.trialFile = passLogPrefix + QStringLiteral("-analysis.") + suffix;
    else if (passes.rule.kind == PassKind::TrialEncode)
        passes.trialFile = passLogPrefix + QStringLiteral("-analysis.mkv");
    passes.first = PassWords(passes, 1, plan.videoBitsPerSecond);
    passes.second = PassWords(passes, 2, plan.videoBitsPerSecond);
    passes.note = QStringLiteral("Fit into %1: -b:v %2").arg(Megabytes(megabytes), Rate(plan.videoBitsPerSecond));
    if (!replaced.isEmpty())
        passes.note += QStringLiteral(" in place of ") + replaced.join(u' ');
    passes.ok = true;
    return passes;
}

QStringList PassWords(const Passes& passes, int pass, qint64 videoBitsPerSecond)
{
    const EncoderRule& rule = passes.rule;
    const bool first = pass == 1;
    QStringList words = passes.options;
    QStringList rates{QStringLiteral("-b:v"), Rate(videoBitsPerSecond)};
    if (rule.maxrateFactor > 0) {
        // The average alone lets such an encoder overshoot a busy picture; a rate
        // buffer holds the whole file to it.
        rates << QStringLiteral("-maxrate") << Rate(qint64(videoBitsPerSecond * rule.maxrateFactor))
              << QStringLiteral("-bufsize") << Rate(qint64(videoBitsPerSecond * rule.bufferSeconds));
    }
    if (first) {
        // The analysis writes nowhere: /dev/null exists, so it must not ask before replacing
        // it, and a job's -n (never overwrite) is for its output alone: with -y beside it
        // ffmpeg gives up.
        words.removeAll(QStringLiteral("-n"));
        if (!words.contains(QStringLiteral("-y")))
            words.prepend(QStringLiteral("-y"));
    }
    words << rates;
    switch (rule.kind) {
    case PassKind::FfmpegPass:
        words << QStringLiteral("-passlogfile") << passes.passLogPrefix << QStringLiteral("-pass")
              << QString::number(first ? 1 : 2);
        break;
    case PassKind::X265Params: {
        // libx265 takes no -pass from ffmpeg: its own parameters, added to the job's.
        const QString own = QStringLiteral("pass=%1:stats=%2")
                                .arg(first ? 1 : 2)
                                .arg(X265Value(passes.passLogPrefix + QStringLiteral("-x265.log")));
        const qsizetype at = words.lastIndexOf(QStringLiteral("-x265-params"));
        if (at >= 0 && at + 1 < words.size())
            words[at + 1] += u':' + own;
        else
            words << QStringLiteral("-x265-params") << own;
        break;
    }
    case PassKind::TrialEncode:
        break;
    }
    if (first) {
        if (!passes.frameRateMode.isEmpty())
            words << QStringLiteral("-fps_mode") << passes.frameRateMode;
        // The sound is encoded as the output will have it, for its size; subtitles and
        // data are no part of the analysis.
        if (!passes.measuresAudio)
            words << QStringLiteral("-an");
        words << QStringLiteral("-sn") << QStringLiteral("-dn");
        if (!passes.trialFile.isEmpty())
            words << passes.trialFile;
        else
            words << QStringLiteral("-f") << QStringLiteral("null") << QStringLiteral("/dev/null");
    } else {
        words << passes.output;
    }
    return words;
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
