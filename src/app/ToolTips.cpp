#include "ToolTips.h"

#include <QWidget>

namespace ToolTips {

namespace {

struct Tip {
    const char* path; // object names from the window down, "/" between them
    const char* text;
};

// An option box that is left empty gives its option to ffmpeg, which then keeps
// what the source has or what the output container takes by default.
const Tip MainWindowTips[] = {
    {"CmdConvert", "Convert the input file into the output file with the options below"},
    {"CmdCopy", "Copy the part between clip start and clip end into the output file, without re-encoding"},
    {"CmdStopConvert", "Stop the running ffmpeg"},
    {"Cmdoptions", "Choose the ffmpeg and player programs and whether to play a finished conversion"},
    {"cmdManageList", "Store the current values under a name, apply a stored set, or edit the clip list"},

    {"MediaFile1/TxtFile", "The file to convert; the strip on the right turns yellow while it names no file"},
    {"MediaFile1/CmdBrowse", "Pick the input file"},
    {"MediaFile1/CmdPlay", "Play the input file in the player"},
    {"MediaFile1/CmdMediaInfo", "Show what ffmpeg knows about the input file"},
    {"MediaFile1/CmdShowTarget", "Show the input file in the file manager (its folder when the file is missing)"},
    {"MediaFile2/TxtFile", "The file to write; the strip on the right turns yellow while it does not exist"},
    {"MediaFile2/CmdBrowse", "Pick the output file"},
    {"MediaFile2/CmdPlay", "Play the output file in the player"},
    {"MediaFile2/CmdMediaInfo", "Show what ffmpeg knows about the output file"},
    {"MediaFile2/CmdShowTarget", "Show the output file in the file manager (its folder when the file is missing)"},

    {"VideoControl1/CmbQualityVideo", "Picture size as width*height, such as 1280*720. Empty: ffmpeg keeps the source's size"},
    {"VideoControl1/CmbFrameRateVideo", "Frames per second. Empty: ffmpeg keeps the source's frame rate"},
    {"VideoControl1/CmbAspect", "Shape of the picture, such as 16:9 or 1.7778. Empty: ffmpeg keeps the source's"},
    {"VideoControl1/CmbFormatVideo", "Video encoder. Empty: ffmpeg uses the output container's usual one"},
    {"Audiocontrol1/CmbQualityAudio", "Audio bit rate in kilobits per second. Empty: the encoder's own choice"},
    {"Audiocontrol1/CmbHz", "Sample rate in hertz. Empty: ffmpeg keeps the source's sample rate"},
    {"Audiocontrol1/CmbChannels", "Number of audio channels: 1 mono, 2 stereo. Empty: ffmpeg keeps the source's"},
    {"Audiocontrol1/CmbFormatAudio", "Audio encoder. Empty: ffmpeg uses the output container's usual one"},

    {"Converter1/CmbStartMin", "Minutes of the clip start"},
    {"Converter1/cmbStart", "Seconds of the clip start. Full: the whole file, from its beginning"},
    {"Converter1/CmbClipEndMin", "Minutes of the clip end"},
    {"Converter1/CmbClipEndSec", "Seconds of the clip end. -1, or an end not after the start: up to the end of the file"},
    {"Converter1/cmbDuration", "Length of the clip in seconds, from its start and end"},

    {"PicFooter/CmdClear", "Empty the log pane"},
    {"PicFooter/cmdExit", "Save the settings and close Trelvano"},
};

const Tip OptionsTips[] = {
    {"CmdConvert", "Pick the ffmpeg program"},
    {"TxtConverter", "The ffmpeg program that does the work"},
    {"CmdPlayer", "Pick the program that plays files (ffplay, mpv, vlc...)"},
    {"TxtPlayer", "The program that plays files; it gets the file name after a blank"},
    {"ChkAutoPlay", "Play the output file in the player when a conversion ends"},
    {"chkAutoSave", "Kept with the options; Trelvano does not act on it"},
    {"cmdContinue", "Keep these options and close the window"},
};

QWidget* Find(QWidget* window, const QString& path)
{
    QWidget* at = window;
    for (const QString& name : path.split(u'/')) {
        at = at->findChild<QWidget*>(name);
        if (!at)
            return nullptr;
    }
    return at;
}

template <std::size_t N>
QStringList Apply(QWidget* window, const Tip (&tips)[N])
{
    QStringList missing;
    for (const Tip& tip : tips) {
        const QString path = QString::fromLatin1(tip.path);
        if (QWidget* widget = Find(window, path))
            widget->setToolTip(QString::fromUtf8(tip.text));
        else
            missing.append(path);
    }
    return missing;
}

} // namespace

QStringList Install(QWidget* window)
{
    if (!window)
        return {};
    if (window->objectName() == QLatin1String("FrmOptions"))
        return Apply(window, OptionsTips);
    return Apply(window, MainWindowTips);
}

} // namespace ToolTips
