/*
 * Builds each ordered key list on its first call and hands out the same list by reference
 * afterwards.
 */
#include "SettingKeys.h"

namespace SettingKeys {

const QStringList& FormValues()
{
    static const QStringList keys = {
        QStringLiteral("Input"),          QStringLiteral("Output"),        QStringLiteral("Start"),
        QStringLiteral("Duration"),       QStringLiteral("VideoQuality"),  QStringLiteral("VideoFormat"),
        QStringLiteral("VideoFrameRate"), QStringLiteral("VideoAspectRatio"), QStringLiteral("AudioChannels"),
        QStringLiteral("AudioQuality"),   QStringLiteral("AudioHz"),       QStringLiteral("AudioFormat"),
    };
    return keys;
}

const QStringList& FrameKeys()
{
    // The order has to match Frame, whose value is the index: Frame::Height is 2 and picks
    // "Height".
    static const QStringList keys = {QStringLiteral("Top"), QStringLiteral("Left"), QStringLiteral("Height"),
                                     QStringLiteral("Width")};
    return keys;
}

} // namespace SettingKeys
