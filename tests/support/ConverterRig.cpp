/*
 * Sets up a converter and its partner rows without the main window. Rows creates and connects
 * them; Rig adds sound values and a recorder that puts converter signals and message boxes into
 * one list, in the order they happen. Tests start a run, then read that list through Kinds and Of.
 */
#include "ConverterRig.h"

#include "AppState.h"
#include "CommandLineSplit.h"
#include "Audiocontrol.h"
#include "Converter.h"
#include "MediaFile.h"
#include "TestPaths.h"
#include "VideoControl.h"

namespace ConverterRig {

Rows::Rows(bool resetState)
{
    // Comes before the widgets are made, so that they start on the fresh state.
    if (resetState)
        AppState::Reset();
    // The window owns the rows and deletes them with itself.
    input = new MediaFile(&window);
    output = new MediaFile(&window);
    audio = new Audiocontrol(&window);
    video = new VideoControl(&window);
    converter = new Converter(&window);
    converter->SetControls(input, output, audio, video);
}

void Rows::SetValues(const QStringList& values)
{
    // The order is input, output, start, duration, then four video values (4 to 7) and four audio
    // values (8 to 11). A missing value is set as an empty string.
    input->setFileName(values.value(0));
    output->setFileName(values.value(1));
    converter->setConvertStart(values.value(2));
    converter->setConvertDuration(values.value(3));
    video->setQuality(values.value(4));
    video->setFormat(values.value(5));
    video->setFrameRate(values.value(6));
    video->setAspectRatio(values.value(7));
    audio->setChannels(values.value(8));
    audio->setQuality(values.value(9));
    audio->setHz(values.value(10));
    audio->setFormat(values.value(11));
}

QStringList Rows::ConvertWords() const
{
    return Platform::SplitCommandLine(converter->BuildCommandLine(0));
}

Rig::Rig() : Rows(true)
{
    audio->setChannels("2");
    audio->setQuality("64");
    audio->setHz("44100");
    audio->setFormat("mp2");
    video->setQuality("320x240");
    video->setFormat("mpeg4");
    video->setFrameRate("25");
    video->setAspectRatio("4:3");
    input->setFileName("/media/in.avi");
    output->setFileName("/media/out.avi");
    Watch(converter);
    // Message boxes join the same list as the signals, so a test can check which came first.
    desktop.onMessage = [this](const RecordingDesktop::Message& m) {
        events.append({"message", m.text, m.icon == Platform::MessageIcon::Error ? 1 : 0, Type()});
    };
}

qint16 Rig::Type() const
{
    // The converter may be deleted during a test; the QPointer is then null and -99 marks that.
    return converter ? converter->ExecutionType() : qint16(-99);
}

void Rig::UseFfmpeg(const QString& ffmpeg, const QString& in, const QString& out)
{
    AppState::ConverterPath() = ffmpeg;
    input->setFileName(in);
    output->setFileName(out);
}

void Rig::Watch(Converter* c)
{
    // Type() reads the rig's own converter, even when c is another one. With c as context, the
    // connection ends with c.
    QObject::connect(c, &Converter::StartOperation, c,
                     [this](qint16 code) { events.append({"start", {}, code, Type()}); });
    QObject::connect(c, &Converter::Progress, c, [this](const QString& text) {
        // The event is recorded even when its text is dropped, so Kinds is unaffected.
        events.append({"progress", keepProgressText ? text : QString(), 0, Type()});
        if (onProgress)
            onProgress(text);
    });
    QObject::connect(c, &Converter::Converted, c,
                     [this](const QString& text) { events.append({"converted", text, 0, Type()}); });
    QObject::connect(c, &Converter::Copied, c,
                     [this](const QString& text) { events.append({"copied", text, 0, Type()}); });
}

QStringList Rig::Kinds() const
{
    QStringList kinds;
    // Only progress is collapsed: start, progress, progress, converted gives three kinds, but two
    // messages in a row stay two.
    for (const Event& e : events)
        if (kinds.isEmpty() || kinds.last() != e.kind || e.kind != "progress")
            kinds << e.kind;
    return kinds;
}

QList<Event> Rig::Of(const QString& kind) const
{
    QList<Event> out;
    for (const Event& e : events)
        if (e.kind == kind)
            out << e;
    return out;
}

void Rig::RunHelper(const QString& actions, qint16 code)
{
    // The actions are part of the converter path, so the arguments the program adds come after
    // them.
    AppState::ConverterPath() = TestPaths::Helper(QStringLiteral("child_helper")) + u' ' + actions;
    converter->Execute(code);
}

} // namespace ConverterRig
