// A job as a value: the option fragments, the clip window and the words of its
// command, made in the core without any row, and the command texts made from them.
#include <QtTest>

#include "AppError.h"
#include "CommandBuilder.h"
#include "CommandLineSplit.h"
#include "ConverterTiming.h"
#include "JobCommand.h"
#include "JobList.h"
#include "OptionFragments.h"
#include "QueueExport.h"
#include "QueueJob.h"
#include "RunRequest.h"
#include "ShellQuote.h"

namespace {

// The default "-1" for start and duration sets no limit, so a plain Job() gives a command with
// neither "-ss" nor "-t". Tests of the clip window pass their own texts, which may be no numbers
// at all.
QueueJob Job(const QString& start = "-1", const QString& duration = "-1")
{
    // The order of the twelve values is fixed: input, output, start, duration, picture size, video
    // codec, frame rate, aspect, channels, audio bit rate, sample rate, audio codec. The video
    // codec carries an option of its own, "-crf 23", so that words() also shows a value being cut
    // into several words.
    return QueueJob({"/m/in.avi", "/m/out.mkv", start, duration, "320x240", "libx264 -crf 23", "25", "4:3", "2",
                     "96", "44100", "aac"});
}

// An input with a picture, two audio tracks and two text subtitles, as ffprobe tells it.
MediaStreams FiveStreams()
{
    // Many tests below name these streams by index: 0 is the picture, 1 and 2 the English and
    // French audio, 3 and 4 the English and French subtitles. Reordering or adding one changes
    // expected words such as "0:4" and the burn-in numbers. Only stream 4 is forced, and only
    // stream 1 is the default audio.
    const QByteArray json = R"({"streams": [
        {"index": 0, "codec_type": "video", "codec_name": "h264", "disposition": {"default": 1}},
        {"index": 1, "codec_type": "audio", "codec_name": "aac", "tags": {"language": "eng"}, "disposition": {"default": 1}},
        {"index": 2, "codec_type": "audio", "codec_name": "aac", "tags": {"language": "fra"}},
        {"index": 3, "codec_type": "subtitle", "codec_name": "subrip", "tags": {"language": "eng"}},
        {"index": 4, "codec_type": "subtitle", "codec_name": "ass", "tags": {"language": "fra"}, "disposition": {"forced": 1}}
    ], "chapters": [], "format": {"duration": "4.0"}})";
    // The result is dereferenced directly, so the JSON above must stay one that FromJson accepts.
    return *MediaStreams::FromJson(json);
}

// Apart from the two names and the video codec the boxes are empty and the clip has no limits. The
// words therefore start with the program, "-i" and the input, which several tests rely on when
// they compare by position.
QueueJob JobInto(const QString& output, const QString& videoFormat = "libx264")
{
    QueueJob job({"/m/in.mkv", output, "-1", "-1", "", videoFormat, "", "", "", "", "", ""});
    return job;
}

// A request filled by hand, without a QueueJob, so that wordsAreTheSplitLine() can put in
// fragments that no option box would give. That test replaces everything here except the input
// file.
RunRequest Request(Operation operation)
{
    RunRequest request;
    request.operation = operation;
    request.converterPath = "/usr/bin/ffmpeg";
    request.inputFile = "/m/in.avi";
    request.outputFile = "/m/out.avi";
    request.audioFragment = " -y -ac 2 ";
    request.videoFragment = " -vcodec mpeg4 ";
    return request;
}

} // namespace

// Qt Test runs each private slot as a test; a slot whose name ends in _data is not a test but
// fills the table for the slot of the same name, which then runs once for each row. A new column
// needs a QFETCH with the same name and type.
class TestJobCommand : public QObject {
    Q_OBJECT

private slots:
    void fragments_data()
    {
        QTest::addColumn<QStringList>("video");
        QTest::addColumn<QStringList>("audio");
        QTest::addColumn<QString>("videoFragment");
        QTest::addColumn<QString>("audioFragment");
        // The bit rate is typed as a bare number and gets its unit here: "64" becomes "-ab 64k".
        // Both fragments begin and end with a blank, so they can be joined to their neighbours
        // without gluing two words together.
        QTest::newRow("all given") << QStringList{"320x240", "mpeg4", "25", "4:3"} << QStringList{"2", "64", "44100", "mp2"}
                                   << " -s 320x240 -vcodec mpeg4 -r 25 -aspect 4:3 "
                                   << " -y -ac 2 -ab 64k -ar 44100 -acodec mp2 ";
        // Empty values drop their option along with its name. The video fragment shrinks to a
        // single blank, while the audio fragment still holds "-y", since the overwrite flag
        // travels with the audio options.
        QTest::newRow("all empty") << QStringList(4, "") << QStringList(4, "") << " " << " -y ";
        QTest::newRow("blanks count as empty") << QStringList{" ", "mpeg4", "\t", ""} << QStringList{"", " ", "", "aac"}
                                               << " -vcodec mpeg4 " << " -y -acodec aac ";
        QTest::newRow("values pass as typed") << QStringList{"", "libx264 -crf 23", "", ""}
                                              << QStringList{"", "", "", "aac -b:a 1k"} << " -vcodec libx264 -crf 23 "
                                              << " -y -acodec aac -b:a 1k ";
    }

    void fragments()
    {
        QFETCH(QStringList, video);
        QFETCH(QStringList, audio);
        QFETCH(QString, videoFragment);
        QFETCH(QString, audioFragment);
        QCOMPARE(OptionFragments::Video(video[0], video[1], video[2], video[3]), videoFragment);
        QCOMPARE(OptionFragments::Audio(audio[0], audio[1], audio[2], audio[3]), audioFragment);
        // AudioOptions is the audio fragment without its leading " -y", which lets a caller put
        // another overwrite flag in front. With four empty values it gives " ", and " -y" plus " "
        // is the expected " -y ".
        QCOMPARE(QStringLiteral(" -y") + OptionFragments::AudioOptions(audio[0], audio[1], audio[2], audio[3]), audioFragment);
    }

    void clipWindow_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("duration");
        QTest::addColumn<QString>("startRead");
        QTest::addColumn<QString>("durationRead");
        // In the results "-1" stands for no limit, for the start as for the duration.
        QTest::newRow("no limits") << "-1" << "-1" << "-1" << "-1";
        QTest::newRow("Full") << " Full " << "Full" << "-1" << "-1";
        QTest::newRow("whole seconds") << "95" << "30" << "95" << "30";
        // Halves go to the even neighbour, not always up: 2.5 becomes 2 and 3.5 becomes 4.
        // Ordinary rounding would give 3 for the start.
        QTest::newRow("halves to even") << "2.5" << "3.5" << "2" << "4";
        QTest::newRow("start not a number is 0") << "abc" << "10" << "0" << "10";
        // A negative start is read as no start, not as second 0; a text that is no number, in the
        // row above, does become 0.
        QTest::newRow("negative start") << "-5" << "10" << "-1" << "10";
        // A duration of 0.3 would round to 0 seconds, yet it is read as no limit and not as an
        // empty clip.
        QTest::newRow("short duration without start") << "-1" << "0.3" << "-1" << "-1";
        QTest::newRow("duration after no start") << "-1" << "61" << "-1" << "61";
        // An empty start counts as 0, whereas an empty duration is refused, as the table of
        // refusals below shows.
        QTest::newRow("empty start") << "" << "-1" << "0" << "-1";
    }

    void clipWindow()
    {
        QFETCH(QString, start);
        QFETCH(QString, duration);
        QFETCH(QString, startRead);
        QFETCH(QString, durationRead);
        const ConverterTiming::ClipWindow window = ConverterTiming::RowClipWindow(start, duration, "Converter");
        QCOMPARE(window.start, startRead);
        QCOMPARE(window.duration, durationRead);
    }

    void clipWindowRefusals_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("duration");
        QTest::addColumn<int>("number");
        // The two fields are not treated alike: a start that is no number reads as 0, but such a
        // duration raises a type mismatch.
        QTest::newRow("duration not a number") << "5" << "ten" << int(AppError::TypeMismatch);
        QTest::newRow("empty duration") << "5" << "" << int(AppError::TypeMismatch);
        QTest::newRow("start beyond 32 bits") << "1e+999" << "-1" << int(AppError::Overflow);
        // The limit holds for the end of the clip, not just for each field: 0 + 3000000000 is more
        // than 2147483647, the largest signed 32-bit number.
        QTest::newRow("end beyond 32 bits") << "0" << "3000000000" << int(AppError::Overflow);
    }

    // The refusals are provoked through JobCommand::Words and not through RowClipWindow, which
    // shows that the error comes out of the whole making of a command with its number and source
    // unchanged.
    void clipWindowRefusals()
    {
        QFETCH(QString, start);
        QFETCH(QString, duration);
        QFETCH(int, number);
        try {
            JobCommand::Words(Job(start, duration), "ffmpeg");
            // Reached only when Words did not throw. Without it a value that is wrongly accepted
            // would pass the row, because the comparisons stand in the catch block.
            QFAIL("no error");
        } catch (const AppError& error) {
            QCOMPARE(int(error.Number()), number);
            QCOMPARE(error.Source(), QString("Converter"));
        }
    }

    void words()
    {
        // No streams are passed, so the mapping falls back to "0:V?" and "0:a?", whose question
        // mark lets ffmpeg go on when the input has no such stream.
        const QStringList words = JobCommand::Words(Job("95", "30"), "/usr/bin/ffmpeg");
        // The order matters to ffmpeg: "-ss" before "-i" seeks in the input, while "-t" after it
        // limits the output. The audio fragment with "-y" precedes the video fragment, then come
        // the maps, and the output is last because options apply to the file that follows them.
        QCOMPARE(words, (QStringList{"/usr/bin/ffmpeg", "-ss", "95", "-i", "/m/in.avi", "-t", "30", "-y", "-ac", "2",
                                     "-ab", "96k", "-ar", "44100", "-acodec", "aac", "-s", "320x240", "-vcodec",
                                     "libx264", "-crf", "23", "-r", "25", "-aspect", "4:3", "-map", "0:V?", "-map",
                                     "0:a?", "-map_metadata", "0", "-map_chapters", "0", "/m/out.mkv"}));
    }

    // A job that must not overwrite says -n where Convert says -y, and nothing else
    // changes.
    void neverOverwrite()
    {
        // Called without a third argument, Words replaces the output; this pins the default as
        // well as the flag.
        const QStringList replace = JobCommand::Words(Job(), "ffmpeg");
        const QStringList never = JobCommand::Words(Job(), "ffmpeg", JobCommand::Overwrite::Never);
        QCOMPARE(replace.count("-y"), 1);
        QCOMPARE(never.count("-y"), 0);
        QCOMPARE(never.count("-n"), 1);
        // Putting "-y" back at the very place of "-n" must give the other list, so the comparison
        // covers the position of the flag and every other word, not only the counts above.
        QStringList swapped = never;
        swapped.replace(never.indexOf("-n"), "-y");
        QCOMPARE(swapped, replace);
        QVERIFY(never.indexOf("-n") < never.indexOf("/m/out.mkv"));
    }

    // The words are what the runner's splitting of the command line gives, for every
    // kind of piece the line holds.
    void wordsAreTheSplitLine_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("audio");
        QTest::addColumn<QString>("video");
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("replace");
        // The first column is the number cast to Operation: 0 converts, 2 copies a clip, 3 and 4
        // ask for information on the input and the output. Renumbering the enum would silently
        // change what these rows test.
        QTest::newRow("convert") << 0 << "ffmpeg" << " -y -ac 2 " << " -vcodec mpeg4 " << "/m/o.avi" << false;
        QTest::newRow("path with options") << 0 << "/usr/bin/ffmpeg -threads 1 -hide_banner" << " -y " << " "
                                           << "/m/o.avi" << false;
        QTest::newRow("quoted option") << 0 << "ffmpeg" << " -y -metadata \"title=a b\" " << " -vf \"a \"\"q\"\" b\" "
                                       << "/m/o.avi" << false;
        // Quotes that are never closed, in both fragments. The words must swallow the rest of the
        // line just as the splitting does, including the pieces that follow the fragment.
        QTest::newRow("open quote") << 0 << "ffmpeg" << " -y -metadata \"title=a " << " -vf \"x " << "/m/o.avi" << false;
        QTest::newRow("output like an option") << 0 << "ffmpeg" << " -y " << " " << "-o \"x\".avi" << false;
        QTest::newRow("copy replacing") << 2 << "ffmpeg" << "" << "" << "/m/o b.avi" << true;
        QTest::newRow("copy") << 2 << "ffmpeg" << "" << "" << "-o.avi" << false;
        QTest::newRow("input information") << 3 << "ffmpeg" << "" << "" << "" << false;
        QTest::newRow("output information") << 4 << "ffmpeg" << "" << "" << "-o.avi" << false;
        // A number without an operation of its own must still give the same result both ways.
        QTest::newRow("unknown code") << 1 << "ffmpeg" << "" << "" << "" << false;
    }

    void wordsAreTheSplitLine()
    {
        QFETCH(int, code);
        QFETCH(QString, path);
        QFETCH(QString, audio);
        QFETCH(QString, video);
        QFETCH(QString, output);
        QFETCH(bool, replace);
        // Each row runs twice: with "-1" there is no clip, and with "7" both start and duration
        // are set, which brings the seek and length options into the line.
        for (const QString& start : {QString("-1"), QString("7")}) {
            RunRequest request = Request(Operation(code));
            request.converterPath = path;
            request.audioFragment = audio;
            request.videoFragment = video;
            request.outputFile = output;
            request.replaceOutput = replace;
            request.clipStart = start;
            request.clipDuration = start;
            // Only the agreement of the two ways is checked here, not the words themselves; the
            // exact words of a conversion are pinned in words().
            QCOMPARE(BuildCommandWords(request), Platform::SplitCommandLine(BuildCommandLine(request)));
        }
    }

    // The text for a POSIX shell and the runner's text are made from the same words.
    void textsOfOneCommand()
    {
        QueueJob job = Job("5", "3");
        // Value 0 is the input. The name holds an apostrophe, a blank and double quotes, which the
        // two kinds of quoting treat differently.
        job.values[0] = "/m/it's \"x\".avi";
        const QStringList words = JobCommand::Words(job, "ffmpeg");
        QCOMPARE(Platform::SplitCommandLine(BuildCommandLine(JobCommand::Request(job, "ffmpeg"))), words);
        // Inside single quotes a POSIX shell takes everything literally, so the apostrophe has to
        // close the quotes, stand escaped and open them again: it's becomes 'it'\''s'. The double
        // quotes need no escape there.
        QVERIFY(ShellQuote::Command(words).contains("'/m/it'\\''s \"x\".avi'"));
    }

    // A job in the queue carries the queue's id for it; a copy of it keeps that id.
    void idInTheList()
    {
        JobList list;
        const quint64 first = list.Append(Job());
        // Inserting at 0 pushes the first job to row 1, so position and id no longer run in the
        // same order and the checks below can tell them apart.
        const quint64 second = list.Insert(0, Job());
        QVERIFY(first != second);
        QCOMPARE(list.At(0).id, second);
        QCOMPARE(list.At(1).id, first);
        QVERIFY(list.Move(1, 1, 0));
        QCOMPARE(list.At(0).id, first);
        QCOMPARE(list.IdAt(0), first);
        // Id 0 belongs to a job that is in no list.
        QCOMPARE(Job().id, quint64(0));
    }

    // With the input's streams known, the mapping stands between the option boxes'
    // fragments and the output's name, and follows what the job asks.
    void mappingInTheCommand_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("videoFormat");
        QTest::addColumn<QStringList>("present");   // words in the command
        QTest::addColumn<QStringList>("absent");    // words not in it
        // Picture and audio are mapped by type, subtitles one by one with their index, because
        // each subtitle may need a codec of its own, as "-c:s:0" shows.
        QTest::newRow("MKV keeps every stream")
            << "/m/out.mkv" << "libx264" << QStringList{"0:V?", "0:a?", "0:3", "0:4", "-c:s:0", "-map_chapters"}
            << QStringList{"mov_text", "-vn"};
        // MP4 cannot hold SubRip or ASS text as it is, so both subtitles stay mapped but are
        // converted to mov_text.
        QTest::newRow("MP4 converts the text subtitles")
            << "/m/out.mp4" << "libx264" << QStringList{"0:V?", "0:a?", "0:3", "0:4", "mov_text"} << QStringList{};
        QTest::newRow("AVI holds no subtitles")
            << "/m/out.avi" << "libx264" << QStringList{"0:V?", "0:a?"} << QStringList{"0:3", "0:4", "-c:s:0"};
        QTest::newRow("an audio extension maps audio only")
            << "/m/out.mp3" << "" << QStringList{"0:a?"} << QStringList{"0:V?", "0:3", "0:4"};
        QTest::newRow("-vn in the options maps audio only")
            << "/m/out.mkv" << "-vn" << QStringList{"0:a?", "-vn"} << QStringList{"0:V?", "0:3", "0:4"};
    }

    void mappingInTheCommand()
    {
        QFETCH(QString, output);
        QFETCH(QString, videoFormat);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        const QStringList words = JobCommand::Words(JobInto(output, videoFormat), "/usr/bin/ffmpeg",
                                                    JobCommand::Overwrite::Replace, FiveStreams());
        QCOMPARE(words.last(), output);
        QCOMPARE(words.mid(0, 3), (QStringList{"/usr/bin/ffmpeg", "-i", "/m/in.mkv"}));
        for (const QString& word : present)
            QVERIFY2(words.contains(word), qPrintable(word + " missing: " + words.join(' ')));
        for (const QString& word : absent)
            QVERIFY2(!words.contains(word), qPrintable(word + " present: " + words.join(' ')));
        // The option fragments come first; the maps narrow their codecs per stream.
        const qsizetype firstMap = words.indexOf("-map");
        // This also fails when there is no "-map" at all, since indexOf then gives -1. The search
        // is for the whole word, so "-map_metadata" does not count.
        QVERIFY(firstMap > words.indexOf("-y"));
        if (!videoFormat.isEmpty())
            QVERIFY(firstMap > words.indexOf(videoFormat));
        // The metadata and chapter maps close the options whatever the container, so the last five
        // words are the same in every row.
        QCOMPARE(words.mid(words.size() - 5), (QStringList{"-map_metadata", "0", "-map_chapters", "0", output}));
    }

    // The job's choices reach the command: only the French track and the forced
    // subtitle, the French one made the default.
    void choicesInTheCommand()
    {
        QueueJob job = JobInto("/m/out.mkv");
        // The choices are keyed by the index in the input. The first flag of a StreamChoice keeps
        // or drops the stream, the second makes it the default. Streams 0 and 4 get no entry and
        // follow the default rule, which keeps them here.
        job.streams.streams[1] = StreamChoice{false, false, false};
        job.streams.streams[2] = StreamChoice{true, true, false};
        job.streams.streams[3] = StreamChoice{false, false, false};
        const QStringList words
            = JobCommand::Words(job, "/usr/bin/ffmpeg", JobCommand::Overwrite::Replace, FiveStreams());
        QStringList maps;
        for (qsizetype i = 0; i + 1 < words.size(); ++i) {
            if (words[i] == "-map")
                maps << words[i + 1];
        }
        // Once there are choices, the kept streams are mapped by index, "0:0" instead of "0:V?",
        // as a map by type would bring the dropped track back.
        QCOMPARE(maps, (QStringList{"0:0", "0:2", "0:4"}));
        // The disposition counts the output's streams, not the input's: French audio is stream 2
        // of the input, but with stream 1 dropped it is a:0 in the output. In the same way
        // subtitle 4 becomes s:0.
        const qsizetype audioFlag = words.indexOf("-disposition:a:0");
        QVERIFY(audioFlag > 0);
        QCOMPARE(words.value(audioFlag + 1), QStringLiteral("default"));
        const qsizetype subtitleFlag = words.indexOf("-disposition:s:0");
        QVERIFY(subtitleFlag > 0);
        QCOMPARE(words.value(subtitleFlag + 1), QStringLiteral("forced"));
    }

    // A subtitle file is an input of its own, right after the input; a name with
    // blanks stays one argument in the line and in the words.
    void subtitleFileIsAnInput_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("blanks") << "/m/my subs.fra.srt";
        QTest::newRow("quotes and a dollar") << "/m/\"a\" $HOME ;b.srt";
        QTest::newRow("a lone quote") << "/m/it\"s.srt";
    }

    void subtitleFileIsAnInput()
    {
        QFETCH(QString, path);
        QueueJob job = JobInto("/m/out.mkv");
        // The path is stored raw, without quotes; quoting is left to the making of the line.
        job.streams.externals << ExternalSubtitle{path, "fra", false, false};
        const RunRequest request
            = JobCommand::Request(job, "/usr/bin/ffmpeg", JobCommand::Overwrite::Replace, FiveStreams());
        const QStringList words = BuildCommandWords(request);
        QCOMPARE(words.mid(0, 5), (QStringList{"/usr/bin/ffmpeg", "-i", "/m/in.mkv", "-i", path}));
        // ffmpeg numbers inputs from 0 in the order of their "-i", so the subtitle file is input 1
        // and its only stream is 1:s:0.
        QVERIFY(words.contains("1:s:0"));
        QCOMPARE(Platform::SplitCommandLine(BuildCommandLine(request)), words);
    }

    // A stream copy keeps the keyframe before the start: the subtitles' "-ss 0" that a
    // conversion after a seek needs stays out, whether Copy or a "copy" video codec asks.
    void copyCodecCountsAsStreamCopy_data()
    {
        QTest::addColumn<QString>("videoFormat");
        QTest::addColumn<bool>("outputSeek");
        QTest::newRow("encoded") << "libx264" << true;
        QTest::newRow("copy video codec") << "copy" << false;
    }

    void copyCodecCountsAsStreamCopy()
    {
        QFETCH(QString, videoFormat);
        QFETCH(bool, outputSeek);
        QueueJob job({"/m/in.mkv", "/m/out.mkv", "5", "2", "", videoFormat, "", "", "", "", "", ""});
        const QStringList words
            = JobCommand::Words(job, "/usr/bin/ffmpeg", JobCommand::Overwrite::Replace, FiveStreams());
        const qsizetype input = words.indexOf("/m/in.mkv");
        QVERIFY(input > 0);
        // The search starts at the input's name, so the "-ss 5" that seeks in the input is not
        // counted and only an output option can match.
        QCOMPARE(words.indexOf("-ss", input) > 0, outputSeek);

        RunRequest copy = JobCommand::Request(job, "/usr/bin/ffmpeg", JobCommand::Overwrite::Replace, FiveStreams());
        // The same request with nothing but the operation changed, so any difference in the words
        // comes from Copy itself and not from the job.
        copy.operation = Operation::CopyClip;
        const QStringList copyWords = BuildCommandWords(copy);
        QCOMPARE(copyWords.indexOf("-ss", copyWords.indexOf("/m/in.mkv")), -1);
        // Leaving out the seek must not cost the subtitles: a copied clip still maps them.
        QVERIFY(copyWords.contains("0:4"));
    }

    // A job with choices keeps them in a field after the twelve; a value of twelve
    // fields, as the last version wrote it, is a job with the default rule.
    void choicesInTheClipValue()
    {
        QueueJob job = JobInto("/m/out.mkv");
        // Twelve fields have eleven bars between them. A job with the default rule adds no
        // thirteenth field, so its value keeps the older form.
        QCOMPARE(job.ClipValue().count('|'), 11);
        job.streams.streams[2] = StreamChoice{true, true, false};
        const QString value = job.ClipValue();
        QCOMPARE(value.count('|'), 12);
        QueueJob back;
        QVERIFY(QueueJob::FromClipValue(value, back));
        QCOMPARE(back.streams, job.streams);
        QCOMPARE(back.values, job.values);
        // The first twelve fields are read into the same job, which still holds the choices of the
        // read before. The default rule afterwards shows that reading resets old choices and does
        // not merely leave them alone.
        QVERIFY(QueueJob::FromClipValue(value.section('|', 0, 11), back));
        QVERIFY(back.streams.IsDefaultRule());
        QCOMPARE(back.values, job.values);
    }

    // The option boxes' "-vf" and the burn-in make one filter chain (ffmpeg would keep
    // only one of two "-vf"), the options' filters first; with a bitmap subtitle laid
    // over the picture the chain ends the one filter graph instead.
    void oneVideoFilterChain_data()
    {
        QTest::addColumn<QString>("videoFormat");
        QTest::addColumn<int>("burnIn");        // the stream burnt in; -1: none
        QTest::addColumn<QString>("vf");        // the one -vf; empty: none
        QTest::addColumn<QString>("graph");     // the one -filter_complex; empty: none
        // The filter counts subtitle streams only, from 0: stream 3 of the input is its first
        // subtitle, hence si=0.
        const QString srt = "subtitles=filename=/m/in.mkv:si=0";
        QTest::newRow("no -vf") << "libx264" << -1 << "" << "";
        QTest::newRow("-vf scale") << "libx264 -vf scale=-2:120" << -1 << "scale=-2:120" << "";
        QTest::newRow("burn-in alone") << "libx264" << 3 << srt << "";
        QTest::newRow("burn-in and scale") << "libx264 -vf scale=-2:120" << 3 << "scale=-2:120," + srt << "";
        // Two spellings of the option, "-vf" and "-filter:v", are joined in the order typed. The
        // outer double quotes go, while the comma inside 'a, b' belongs to the text and must not
        // be taken for the end of a filter.
        QTest::newRow("commas and quotes")
            << "libx264 -vf \"drawtext=text='a, b':x=2,scale=-2:120\" -filter:v hflip" << 3
            << "drawtext=text='a, b':x=2,scale=-2:120,hflip," + srt << "";
        // The "-vf" column is empty although the options hold one: ffmpeg does not take a simple
        // filter on a stream that comes out of a filter graph, so the scale moves into the graph
        // behind the overlay.
        QTest::newRow("bitmap overlay and scale")
            << "libx264 -vf scale=-2:120" << 5 << "" << "[0:0][0:5]overlay,scale=-2:120[burned]";
        QTest::newRow("bitmap overlay alone") << "libx264" << 5 << "" << "[0:0][0:5]overlay[burned]";
    }

    void oneVideoFilterChain()
    {
        QFETCH(QString, videoFormat);
        QFETCH(int, burnIn);
        QFETCH(QString, vf);
        QFETCH(QString, graph);
        MediaStreams streams = FiveStreams();
        MediaStream bitmap;
        // Index 5 follows the five streams of the JSON, and the rows that burn in stream 5 depend
        // on it. Its codec is a bitmap one, which is laid over the picture, while text such as
        // stream 3 goes through the subtitles filter.
        bitmap.index = 5;
        bitmap.kind = MediaStream::Kind::Subtitle;
        bitmap.codec = "hdmv_pgs_subtitle";
        streams.streams << bitmap;
        QueueJob job = JobInto("/m/out.mkv", videoFormat);
        if (burnIn >= 0)
            job.streams.burnIn = BurnInSubtitle{false, burnIn};
        // Every command made from the job: the run's line, its words, the export's.
        const RunRequest request = JobCommand::Request(job, "/usr/bin/ffmpeg", JobCommand::Overwrite::Replace, streams);
        const QStringList words = BuildCommandWords(request);
        QCOMPARE(Platform::SplitCommandLine(BuildCommandLine(request)), words);
        const QStringList never = JobCommand::Words(job, "/usr/bin/ffmpeg", JobCommand::Overwrite::Never, streams);
        for (const QStringList& command : {words, never}) {
            // The other spelling may not survive beside the joined chain, or ffmpeg would have two
            // filter options for one stream.
            QCOMPARE(command.count("-filter:v"), 0);
            QCOMPARE(command.count("-vf"), vf.isEmpty() ? 0 : 1);
            if (!vf.isEmpty())
                QCOMPARE(command.value(command.indexOf("-vf") + 1), vf);
            QCOMPARE(command.count("-filter_complex"), graph.isEmpty() ? 0 : 1);
            if (!graph.isEmpty())
                QCOMPARE(command.value(command.indexOf("-filter_complex") + 1), graph);
            QCOMPARE(command.last(), QStringLiteral("/m/out.mkv"));
            // Taking the filters out of the typed video options must leave the codec in them
            // untouched.
            QVERIFY(command.contains("libx264"));
        }
        // A copy draws nothing and takes no filter.
        RunRequest copy = request;
        copy.operation = Operation::CopyClip;
        const QStringList copyWords = BuildCommandWords(copy);
        QCOMPARE(copyWords.count("-vf") + copyWords.count("-filter_complex"), 0);
        QCOMPARE(Platform::SplitCommandLine(BuildCommandLine(copy)), copyWords);
    }

    // The files an exported job reads are marked in its words, whole: the input, and
    // the subtitle files it takes as inputs or draws from, also where one's name begins
    // with another's; the ones its container leaves out are not inputs.
    void exportMarksEveryInput_data()
    {
        // The number in a mark is the file's place in the inputs column, with 0 for the job's own
        // input. An INPUT mark stands where the file is taken with "-i", a FILTER mark where a
        // filter draws from it. So stream 3 burnt in gives FILTER-0, and the second of two files
        // gives FILTER-2.
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("burn");          // -1: none; 0..: the file; 100 + n: stream n
        QTest::addColumn<QStringList>("marks"); // in the words, in order
        QTest::addColumn<QStringList>("inputs");
        QTest::newRow("a kept file") << "/m/out.mkv" << QStringList{"/m/a b 'c'.srt"} << -1
                                     << QStringList{"@TRELVANO-INPUT-1@"} << QStringList{"/m/in.mkv", "/m/a b 'c'.srt"};
        // The input's name is the beginning of the subtitle's name, so replacing names as plain
        // text would leave a stray ".srt" behind a wrong mark. The burnt file gets no INPUT mark,
        // yet it is listed among the files the job reads.
        QTest::newRow("a burnt file named after the input")
            << "/m/out.mkv" << QStringList{"/m/in.mkv.srt"} << 0 << QStringList{"@TRELVANO-FILTER-1@"}
            << QStringList{"/m/in.mkv", "/m/in.mkv.srt"};
        QTest::newRow("the input's subtitle burnt, a file kept")
            << "/m/out.mkv" << QStringList{"/m/x, [y].ass"} << 103
            << QStringList{"@TRELVANO-INPUT-1@", "@TRELVANO-FILTER-0@"} << QStringList{"/m/in.mkv", "/m/x, [y].ass"};
        QTest::newRow("AVI takes no subtitle file") << "/m/out.avi" << QStringList{"/m/a.srt", "/m/b.srt"} << -1
                                                    << QStringList{} << QStringList{"/m/in.mkv"};
        QTest::newRow("two files, the second burnt")
            << "/m/out.mp4" << QStringList{"/m/a.srt", "/m/b:c.srt"} << 1
            << QStringList{"@TRELVANO-INPUT-1@", "@TRELVANO-FILTER-2@"} << QStringList{"/m/in.mkv", "/m/a.srt", "/m/b:c.srt"};
    }

    void exportMarksEveryInput()
    {
        QFETCH(QString, output);
        QFETCH(QStringList, files);
        QFETCH(int, burn);
        QFETCH(QStringList, marks);
        QFETCH(QStringList, inputs);
        QueueJob job = JobInto(output);
        for (const QString& file : files)
            job.streams.externals << ExternalSubtitle{file, "fra", false, false};
        if (burn >= 100)
            job.streams.burnIn = BurnInSubtitle{false, burn - 100};
        else if (burn >= 0)
            job.streams.burnIn = BurnInSubtitle{true, burn};
        // The last argument tells the streams of an input by its name; here every input gets the
        // same five. A single job gives a single group, read below as group 0.
        const QueueExport::Plan plan = QueueExport::MakePlan(
            {job}, "/usr/bin/ffmpeg", {}, "work", [](const QString&) { return std::optional(FiveStreams()); });
        QVERIFY2(plan.problem.isEmpty(), qPrintable(plan.problem));
        const QueueExport::Group& group = plan.groups.value(0);
        QCOMPARE(QueueExport::JobInputs(group, 0), inputs);
        QCOMPARE(group.ExtraInputCount(), int(inputs.size()) - 1);
        const QString words = group.words.join(' ');
        const QRegularExpression mark("@TRELVANO-(INPUT|FILTER)-[0-9]+@");
        QStringList found;
        for (auto it = mark.globalMatch(words); it.hasNext();)
            found << it.next().captured();
        QCOMPARE(found, marks);
        // Every name in this test begins with "/m/", so one search shows that no input, subtitle
        // or output name was left unmarked.
        QVERIFY2(!words.contains("/m/"), qPrintable(words));
        // With one job the list holds a tab for each input: a job that reads three files gives
        // three tabs.
        QCOMPARE(QueueExport::List(group).count('\t'), qsizetype(inputs.size()));
    }

    // An exported job runs the command the queue would run here: its input's streams
    // mapped as probed; inputs of other streams get scripts of their own.
    void exportMapsAsTheQueueRuns()
    {
        QueueJob known = JobInto("/m/out.mkv");
        QueueJob other({"/m/plain.avi", "/m/plain.mkv", "-1", "-1", "", "libx264", "", "", "", "", "", ""});
        // An empty answer means the streams are unknown. The job is still exported, with the maps
        // by type that need no probing, "0:a?" among them.
        const QueueExport::StreamsOf streamsOf = [](const QString& input) -> std::optional<MediaStreams> {
            if (input == "/m/in.mkv")
                return FiveStreams();
            return std::nullopt;
        };
        const QueueExport::Plan plan
            = QueueExport::MakePlan({known, other}, "/usr/bin/ffmpeg", {}, "work", streamsOf);
        QVERIFY2(plan.problem.isEmpty(), qPrintable(plan.problem));
        // Jobs share a group only while their marked words are the same. The mapping of the probed
        // input differs from the other's, so each job stands alone.
        QCOMPARE(plan.groups.size(), 2);
        QVERIFY(plan.groups[0].words.contains("0:4"));
        // The output's extension decides the mapping, so it is made with the job's own
        // names before they are marked.
        QStringList expected = JobCommand::Words(known, "/usr/bin/ffmpeg", JobCommand::Overwrite::Never, FiveStreams());
        QCOMPARE(expected.value(2), QStringLiteral("/m/in.mkv"));
        // Word 2 is the input only because the job has no start; a "-ss" would stand before it and
        // shift the index, which the check above guards.
        expected[2] = QueueExport::InputMark;
        expected.last() = QueueExport::OutputMark;
        QCOMPARE(plan.groups[0].words, expected);
        QVERIFY(plan.groups[0].words.contains("-c:s:1"));
        QVERIFY(!plan.groups[1].words.contains("0:4"));
        QVERIFY(plan.groups[1].words.contains("0:a?"));
    }
};

// The appless form creates no application object, so the tests here must not need an event loop or
// anything else that QCoreApplication provides.
QTEST_APPLESS_MAIN(TestJobCommand)
#include "tst_job_command.moc"
