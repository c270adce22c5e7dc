/*
 * Builds a queue job from a list of field values, writes it to and reads it from one "|"-separated
 * line, and words its options and state for the queue's table. The constructors bring the list to
 * exactly ValueCount entries, and the code below indexes it without checking. ClipValue and
 * FromClipValue are a pair and must agree on the order of fields: the values, the stream choices,
 * the target size. Id, state, progress and output mark do not travel in that line, so a job read
 * from it starts with their defaults.
 */
#include "QueueJob.h"

#include <QLocale>

#include <cmath>

#include "ProgressParser.h"
#include "SettingKeys.h"

namespace {

QString Trimmed(const QString& text)
{
    return text.trimmed();
}

} // namespace

QueueJob::QueueJob()
    : values(ValueCount, QString())
{
}

// A longer list is cut at ValueCount. FromClipValue relies on this: it passes all its fields, the
// stream choices and target size among them.
QueueJob::QueueJob(const QStringList& twelveValues)
    : values(twelveValues.mid(0, ValueCount))
{
    while (values.size() < ValueCount)
        values.append(QString());
}

bool QueueJob::OwnsOutput() const
{
    // Both are needed: the flag says the queue wrote the output, the mark which file that was. The
    // dereference below relies on this check too.
    if (!ownOutput || !outputMark)
        return false;
    // An empty result from FileMark::Of counts as not owned.
    const std::optional<FileMark> now = FileMark::Of(Output());
    return now && now->Unchanged(*outputMark);
}

QString QueueJob::ClipValue() const
{
    const QString choices = streams.ToText();
    QString value = values.join(u'|');
    // With a target set, the stream field is written even when empty, so that the target keeps its
    // place: no choices and a target of 25 end the line in "||25".
    if (!choices.isEmpty() || targetMegabytes > 0)
        value += u'|' + choices;
    if (targetMegabytes > 0)
        value += u'|' + QString::number(targetMegabytes, 'g', 10);
    return value;
}

bool QueueJob::FromClipValue(const QString& value, QueueJob& job)
{
    const QStringList fields = value.split(u'|');
    // Too short a line leaves the caller's job untouched.
    if (fields.size() < ValueCount)
        return false;
    job = QueueJob(fields);
    // value() gives an empty string past the end of the list, so lines without the optional fields
    // need no case of their own.
    job.streams = StreamChoices::FromText(fields.value(ValueCount));
    bool ok = false;
    const double target = QLocale::c().toDouble(fields.value(ValueCount + 1).trimmed(), &ok);
    // Infinity would pass the test for > 0, hence isfinite; NaN fails both. Whatever is refused
    // becomes 0, no target.
    job.targetMegabytes = ok && target > 0 && std::isfinite(target) ? target : 0;
    return true;
}

QStringList QueueJob::ValuesWithBar() const
{
    QStringList names;
    for (int i = 0; i < ValueCount; ++i) {
        if (values[i].contains(u'|'))
            names << SettingKeys::FormValues()[i];
    }
    return names;
}

// Empty options are skipped, and words join with spaces within a group, groups with commas:
// libx264 at 25 and audio at 160 give "libx264 25 fps, 160k, whole file".
QString QueueJob::OptionsSummary() const
{
    QStringList parts;
    const QString videoFormat = Trimmed(values[ClipFields::VideoFormat]);
    QStringList video;
    if (!videoFormat.isEmpty())
        video << videoFormat;
    if (!Trimmed(values[ClipFields::VideoQuality]).isEmpty())
        video << Trimmed(values[ClipFields::VideoQuality]);
    if (!Trimmed(values[ClipFields::VideoFrameRate]).isEmpty())
        video << Trimmed(values[ClipFields::VideoFrameRate]) + QStringLiteral(" fps");
    if (!Trimmed(values[ClipFields::VideoAspectRatio]).isEmpty())
        video << Trimmed(values[ClipFields::VideoAspectRatio]);
    if (!video.isEmpty())
        parts << video.join(u' ');

    QStringList audio;
    if (!Trimmed(values[ClipFields::AudioFormat]).isEmpty())
        audio << Trimmed(values[ClipFields::AudioFormat]);
    if (!Trimmed(values[ClipFields::AudioQuality]).isEmpty())
        audio << Trimmed(values[ClipFields::AudioQuality]) + u'k';
    if (!Trimmed(values[ClipFields::AudioHz]).isEmpty())
        audio << Trimmed(values[ClipFields::AudioHz]) + QStringLiteral(" Hz");
    if (!Trimmed(values[ClipFields::AudioChannels]).isEmpty())
        audio << Trimmed(values[ClipFields::AudioChannels]) + QStringLiteral(" ch");
    if (!audio.isEmpty())
        parts << audio.join(u' ');

    if (parts.isEmpty())
        parts << QStringLiteral("ffmpeg's choices");
    // A start of 0 is the file's beginning and a length of 0 its end, as the command
    // line takes them: "from 0 s for 0 s" would read as nothing at all.
    const QString start = Trimmed(values[ClipFields::Start]);
    const QString duration = Trimmed(values[ClipFields::Duration]);
    const auto given = [](const QString& text) {
        bool number = false;
        const double value = text.toDouble(&number);
        return !text.isEmpty() && text != QStringLiteral("-1") && !(number && value == 0);
    };
    const bool hasStart = given(start);
    const bool hasDuration = given(duration);
    if (hasStart && hasDuration)
        parts << QStringLiteral("from %1 s for %2 s").arg(start, duration);
    else if (hasStart)
        parts << QStringLiteral("from %1 s").arg(start);
    else if (hasDuration)
        parts << QStringLiteral("first %1 s").arg(duration);
    else
        parts << QStringLiteral("whole file");
    if (targetMegabytes > 0)
        parts << QStringLiteral("fit into %1 MB").arg(QString::number(targetMegabytes, 'g', 6));
    return parts.join(QStringLiteral(", "));
}

QString QueueJob::StateSummary() const
{
    const QString text = StateText();
    return machine.isEmpty() ? text : text + QStringLiteral(", on ") + machine;
}

QString QueueJob::StateText() const
{
    switch (state) {
    case State::Waiting:
        return QStringLiteral("waiting");
    case State::Running: {
        // A paused job's time left would only tell how long it waits.
        if (paused)
            return percent >= 0 ? QStringLiteral("paused %1%").arg(int(percent)) : QStringLiteral("paused");
        QString text = QStringLiteral("running");
        // The cast cuts and does not round: 99.9 shows as 99%, so 100% is not shown early.
        if (percent >= 0)
            text += QStringLiteral(" %1%").arg(int(percent));
        if (remainingMs >= 0)
            text += QStringLiteral(", ") + ProgressParser::FormatRemaining(remainingMs);
        return text;
    }
    case State::Done: {
        // A shortfall takes the place of the size; a size below 0 is unknown and leaves plain
        // "done".
        QString text = !shortfall.isEmpty() ? QStringLiteral("done, ") + shortfall
            : outputSize < 0                ? QStringLiteral("done")
                                            : QStringLiteral("done, ") + QLocale::c().formattedDataSize(outputSize);
        return leftOut.isEmpty() ? text : text + QStringLiteral("; ") + leftOut;
    }
    case State::Failed:
        return cause.isEmpty() ? QStringLiteral("failed") : QStringLiteral("failed: ") + cause;
    case State::Stopped:
        return stopNote.isEmpty() ? QStringLiteral("stopped") : QStringLiteral("stopped: ") + stopNote;
    case State::Interrupted:
        return QStringLiteral("interrupted");
    }
    // Reached only by a value outside the enum. Without a default case, compilers can warn when a
    // new state is not handled above.
    return QString();
}
