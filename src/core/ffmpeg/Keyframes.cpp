#include "Keyframes.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace Keyframes {

namespace {

// ffprobe prints six decimals; a keyframe asked for by its own printed time, or by
// a box's whole seconds that a time base rounded a hair above, still counts as at it.
constexpr double Tolerance = 0.0005;

QStringList Common(const QString& input)
{
    return {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-skip_frame"), QStringLiteral("nokey"),
            QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
            QStringLiteral("frame=pts_time"), QStringLiteral("-of"), QStringLiteral("csv=p=0"),
            QStringLiteral("-i"), input};
}

QString Seconds(double value)
{
    return QString::number(std::max(0.0, value), 'f', 3);
}

} // namespace

QStringList ProbeArguments(const QString& input)
{
    return Common(input);
}

QStringList ProbeArguments(const QString& input, double from, double to)
{
    QStringList arguments = Common(input);
    // The interval goes before the input, so that the name stays the last argument.
    arguments.insert(arguments.size() - 2, QStringLiteral("-read_intervals"));
    arguments.insert(arguments.size() - 2, Seconds(from) + u'%' + Seconds(std::max(from, to)));
    return arguments;
}

QList<double> Parse(QStringView output)
{
    QList<double> times;
    for (QStringView line : output.split(u'\n')) {
        // Only the first field is the time; 5.1 adds an empty one after it at times.
        const QStringView field = line.left(line.indexOf(u',')).trimmed();
        if (field.isEmpty())
            continue;
        bool ok = false;
        const double value = QLocale::c().toDouble(field, &ok);
        if (ok && std::isfinite(value))
            times.append(value);
    }
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

std::optional<double> AtOrBefore(const QList<double>& keyframes, double seconds)
{
    const double asked = std::max(0.0, seconds) + Tolerance;
    const auto after = std::upper_bound(keyframes.cbegin(), keyframes.cend(), asked);
    if (after == keyframes.cbegin())
        return std::nullopt;
    return *(after - 1);
}

qint64 WholeSecondStart(const QList<double>& keyframes, double seconds)
{
    const double start = std::max(0.0, seconds);
    const qint64 nearest = std::llround(start);
    if (AtOrBefore(keyframes, double(nearest)) == AtOrBefore(keyframes, start))
        return nearest;
    return qint64(std::ceil(start - Tolerance));
}

QString ClockText(double seconds)
{
    const qint64 tenths = std::llround(std::max(0.0, seconds) * 10);
    const qint64 minutes = tenths / 600;
    const qint64 rest = tenths % 600;
    return QStringLiteral("%1:%2.%3")
        .arg(minutes)
        .arg(rest / 10, 2, 10, QLatin1Char('0'))
        .arg(rest % 10);
}

QString CopyNote(const QList<double>& keyframes, double askedStart)
{
    const double start = std::max(0.0, askedStart);
    const std::optional<double> keyframe = AtOrBefore(keyframes, start);
    if (!keyframe)
        return {};
    const double early = std::max(0.0, start - *keyframe);
    return QStringLiteral("A copy starts at the keyframe at %1, %2 s before the asked start")
        .arg(ClockText(*keyframe), QString::number(std::llround(early * 10) / 10.0, 'f', 1));
}

} // namespace Keyframes
