/*
 * Supplies the help texts for the main window's controls, the queue and the options window, one
 * function for each group. The functions keep no state and need no order of calls; what they
 * return is a new value that the caller may change freely. A struct's texts are matched to its
 * fields by position alone, so an entry added, dropped or moved here must be matched in the
 * struct's declaration. Two swapped strings still compile and simply put the help on the wrong
 * control.
 */
#include "ToolTips.h"

namespace ToolTips {

// An option box that is left empty gives its option to ffmpeg, which then keeps
// what the source has or what the output container takes by default.

CommandStrip Commands()
{
    // Seven texts for the seven fields of CommandStrip, in its order: convert, copy, stop,
    // options, manageList, queue, streams. A text left off the end would compile too, and leave
    // the last button with an empty tip.
    return {
        QStringLiteral("Convert the input file into the output file with the options below"),
        QStringLiteral("Copy the part between clip start and clip end into the output file, without re-encoding"),
        QStringLiteral("Stop the running ffmpeg"),
        QStringLiteral("Choose the ffmpeg and player programs and whether to play a finished conversion"),
        QStringLiteral("Store the current values under a name, apply a stored set, or edit the clip list"),
        QStringLiteral("Show the queue: several jobs run one after another with their own files and options"),
        QStringLiteral("Show the input's streams: which audio tracks and subtitles go into the output, and their flags"),
    };
}

// Not a field of CommandStrip although its button sits in the same strip, so SetToolTips fetches
// it with a call of its own.
QString FramesButton()
{
    // The two literals are joined at compile time with nothing put between them; the blank that
    // ends the first keeps "on," and "and" apart.
    return QStringLiteral("Preview frames: the pictures at the clip start and end, the keyframe a copy starts on, "
                          "and a target size");
}

MediaFile::Tips InputFile()
{
    return {
        QStringLiteral("The file to convert; the strip on the right turns yellow while it names no file"),
        QStringLiteral("Pick the input file"),
        QStringLiteral("Play the input file in the player"),
        QStringLiteral("Show what ffmpeg knows about the input file"),
        QStringLiteral("Show the input file in the file manager (its folder when the file is missing)"),
    };
}

// Fills the same type as InputFile, since both rows are MediaFile widgets; a field added to
// MediaFile::Tips needs a text in both functions.
MediaFile::Tips OutputFile()
{
    return {
        QStringLiteral("The file to write; the strip on the right turns yellow while it does not exist"),
        QStringLiteral("Pick the output file"),
        QStringLiteral("Play the output file in the player"),
        QStringLiteral("Show what ffmpeg knows about the output file"),
        QStringLiteral("Show the output file in the file manager (its folder when the file is missing)"),
    };
}

// UpdatePresetOn calls this anew on each edit of an option box and puts "Preset: name" and a line
// break before the texts. Because it starts from a fresh copy, the preset line neither piles up
// nor stays behind once the boxes differ from the preset.
VideoControl::Tips Video()
{
    // The two example shapes are the same one: 16 / 9 = 1.7778.
    return {
        QStringLiteral("Picture size as width*height, such as 1280*720. Empty: ffmpeg keeps the source's size"),
        QStringLiteral("Frames per second. Empty: ffmpeg keeps the source's frame rate"),
        QStringLiteral("Shape of the picture, such as 16:9 or 1.7778. Empty: ffmpeg keeps the source's"),
        QStringLiteral("Video encoder. Empty: ffmpeg uses the output container's usual one"),
    };
}

// Rebuilt by UpdatePresetOn together with Video. CreateControls gives these boxes empty design
// values, so the "Empty" part of each text applies until a stored setting, a preset or the user
// fills the box.
Audiocontrol::Tips Audio()
{
    return {
        QStringLiteral("Audio bit rate in kilobits per second. Empty: the encoder's own choice"),
        QStringLiteral("Sample rate in hertz. Empty: ffmpeg keeps the source's sample rate"),
        QStringLiteral("Number of audio channels: 1 mono, 2 stereo. Empty: ffmpeg keeps the source's"),
        QStringLiteral("Audio encoder. Empty: ffmpeg uses the output container's usual one"),
    };
}

Converter::Tips ClipWindow()
{
    // The texts quote values the boxes take, "Full" and -1, and must change with them. An end not
    // after the start counts as no end: start 90 s with end 80 s runs to the end of the file.
    return {
        QStringLiteral("Minutes of the clip start"),
        QStringLiteral("Seconds of the clip start. Full: the whole file, from its beginning"),
        QStringLiteral("Minutes of the clip end"),
        QStringLiteral("Seconds of the clip end. -1, or an end not after the start: up to the end of the file"),
        QStringLiteral("Length of the clip in seconds, from its start and end"),
    };
}

Footer FooterButtons()
{
    // Exit closes the window, and Form_Unload then stores the settings; cmdExit_Click asks first
    // while a conversion runs.
    return {
        QStringLiteral("Empty the log pane"),
        QStringLiteral("Save the settings and close Trelvano"),
    };
}

Options OptionsWindow()
{
    // The player's text matches AutoPlay, which appends a blank and the quoted output name to the
    // stored player. AutoPlay starts it after a run that succeeded and did not fall short, and not
    // when the player is empty.
    return {
        QStringLiteral("Pick the ffmpeg program"),
        QStringLiteral("The ffmpeg program that does the work"),
        QStringLiteral("Pick the program that plays files (ffplay, mpv, vlc...)"),
        QStringLiteral("The program that plays files; it gets the file name after a blank"),
        QStringLiteral("Play the output file in the player when a conversion ends"),
        QStringLiteral("Kept with the options; Trelvano does not act on it"),
        QStringLiteral("Keep these options and close the window"),
    };
}

Queue QueueWindow()
{
    // With 22 fields, this list is the easiest to shift by one; check it against the declaration
    // of Queue after any change. The limits in the texts are worked out from the machine: with 8
    // cores, Jobs at once goes up to 16, while Auto runs at most 8 light jobs together. Sizes are
    // decimal, so 700 MB means 700,000,000 bytes.
    return {
        QStringLiteral("Add the main window's files and options as one job"),
        QStringLiteral("Add several input files, each a job with the main window's options; outputs are named after "
                       "the inputs, in the output box's folder with its extension"),
        QStringLiteral("Remove the selected jobs (not the one that runs)"),
        QStringLiteral("Move the selected jobs up"),
        QStringLiteral("Move the selected jobs down"),
        QStringLiteral("Write the waiting jobs as jobs.tsv and job.sh, to run them with GNU parallel"),
        QStringLiteral("The jobs in their order; drag rows to reorder them, drop files to add them"),
        QStringLiteral("Select every job"),
        QStringLiteral("Run the waiting jobs, as many at once as Jobs at once says"),
        QStringLiteral("Stop the selected running job and go on with the next"),
        QStringLiteral("Stop every running job and start no other"),
        QStringLiteral("Remove the jobs that are done, failed or stopped"),
        QStringLiteral("How many jobs run at the same time, up to twice the cores. Auto: a job whose video "
                       "encoder uses many threads (libx264, libx265, libvpx-vp9, libsvtav1) runs alone; jobs that "
                       "only encode audio, copy streams or use an encoder of one thread run as many at once as "
                       "there are cores"),
        QStringLiteral("Make the selected failed, stopped or interrupted jobs wait again"),
        QStringLiteral("Make every failed, stopped or interrupted job wait again"),
        QStringLiteral("What happens when the queue has run out of jobs: nothing, a desktop notification when "
                       "Trelvano is not in front, or the command beside"),
        QStringLiteral("A program and its arguments, split as the converter's command line is (no shell); the "
                       "numbers of jobs done, failed and stopped follow as three more arguments"),
        QStringLiteral("Suspend the running jobs and start no other until Resume"),
        QStringLiteral("Let the paused jobs go on and start the next ones"),
        QStringLiteral("Convert the selected jobs in two passes to a file of this size (1 MB = 1,000,000 bytes); "
                       "the computed video rate takes the place of the format box's rate or quality"),
        QStringLiteral("Run the waiting jobs on the machines of Machines…, through GNU parallel over SSH; outputs "
                       "come back into their places, and a job whose output exists stays waiting"),
        QStringLiteral("The SSH logins the queue may run on ([N/][user@]host, or this machine), each with the ffmpeg "
                       "to use there"),
    };
}

} // namespace ToolTips
