/*
 * Maps positions 0 to 11 of a clip's values to properties of five form rows, once for reading and
 * once for writing. Both switches must keep the same order, or a value read from one row would be
 * written to another.
 */
#include "FormRows.h"

#include "Audiocontrol.h"
#include "Converter.h"
#include "MediaFile.h"
#include "VideoControl.h"

// Only the row behind the index is dereferenced, so that pointer must be set. An index outside 0
// to 11 gives an empty string here and is ignored by SetValue.
QString FormRows::Value(int index) const
{
    switch (index) {
    case 0: return input->FileName();
    case 1: return output->FileName();
    case 2: return converter->ConvertStart();
    case 3: return converter->ConvertDuration();
    case 4: return video->Quality();
    case 5: return video->Format();
    case 6: return video->FrameRate();
    case 7: return video->AspectRatio();
    case 8: return audio->Channels();
    case 9: return audio->Quality();
    case 10: return audio->Hz();
    case 11: return audio->Format();
    }
    return QString();
}

void FormRows::SetValue(int index, const QString& value) const
{
    switch (index) {
    case 0: input->setFileName(value); break;
    case 1: output->setFileName(value); break;
    case 2: converter->setConvertStart(value); break;
    case 3: converter->setConvertDuration(value); break;
    case 4: video->setQuality(value); break;
    case 5: video->setFormat(value); break;
    case 6: video->setFrameRate(value); break;
    case 7: video->setAspectRatio(value); break;
    case 8: audio->setChannels(value); break;
    case 9: audio->setQuality(value); break;
    case 10: audio->setHz(value); break;
    case 11: audio->setFormat(value); break;
    }
}

QStringList FormRows::Values() const
{
    QStringList values;
    for (int i = 0; i < Count; ++i)
        values << Value(i);
    return values;
}
