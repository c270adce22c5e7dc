/*
 * Supplies the names of the clip values as one shared list, built on first use.
 */
#include "ClipFields.h"

namespace ClipFields {

const QStringList& Names()
{
    // Same order as the Field enum: VideoQuality is 4, and so is its name's index.
    static const QStringList names = {
        QStringLiteral("Input"),          QStringLiteral("Output"),           QStringLiteral("Start"),
        QStringLiteral("Duration"),       QStringLiteral("VideoQuality"),     QStringLiteral("VideoFormat"),
        QStringLiteral("VideoFrameRate"), QStringLiteral("VideoAspectRatio"), QStringLiteral("AudioChannels"),
        QStringLiteral("AudioQuality"),   QStringLiteral("AudioHz"),          QStringLiteral("AudioFormat"),
    };
    return names;
}

} // namespace ClipFields
