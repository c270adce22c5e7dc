#pragma once

#include <QString>

#include "Audiocontrol.h"
#include "Converter.h"
#include "MediaFile.h"
#include "VideoControl.h"

// The short help that shows when the pointer rests on a button or a box, all in one
// place; each window hands its parts the texts that are theirs.
namespace ToolTips {

struct CommandStrip {
    QString convert, copy, stop, options, manageList, queue, streams;
};
struct Footer {
    QString clear, exit;
};
struct Queue {
    QString addToQueue, addFiles, remove, moveUp, moveDown, exportQueue, table, selectAll, start, stopCurrent,
        stopAll, clearFinished, jobsAtOnce, retry, retryFailed, whenDone, doneCommand, pause, resume, fitInto,
        startOnMachines, machines;
};
struct Options {
    QString chooseConverter, converter, choosePlayer, player, autoPlay, autoSave, continueButton;
};

CommandStrip Commands();
QString FramesButton();
MediaFile::Tips InputFile();
MediaFile::Tips OutputFile();
VideoControl::Tips Video();
Audiocontrol::Tips Audio();
Converter::Tips ClipWindow();
Footer FooterButtons();
Options OptionsWindow();
Queue QueueWindow();

} // namespace ToolTips
