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
#include "QueueJob.h"
#include "RunRequest.h"
#include "ShellQuote.h"

namespace {

QueueJob Job(const QString& start = "-1", const QString& duration = "-1")
{
    return QueueJob({"/m/in.avi", "/m/out.mkv", start, duration, "320x240", "libx264 -crf 23", "25", "4:3", "2",
                     "96", "44100", "aac"});
}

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

class TestJobCommand : public QObject {
    Q_OBJECT

private slots:
    void fragments_data()
    {
        QTest::addColumn<QStringList>("video");
        QTest::addColumn<QStringList>("audio");
        QTest::addColumn<QString>("videoFragment");
        QTest::addColumn<QString>("audioFragment");
        QTest::newRow("all given") << QStringList{"320x240", "mpeg4", "25", "4:3"} << QStringList{"2", "64", "44100", "mp2"}
                                   << " -s 320x240 -vcodec mpeg4 -r 25 -aspect 4:3 "
                                   << " -y -ac 2 -ab 64k -ar 44100 -acodec mp2 ";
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
        QCOMPARE(QStringLiteral(" -y") + OptionFragments::AudioOptions(audio[0], audio[1], audio[2], audio[3]), audioFragment);
    }

    void clipWindow_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("duration");
        QTest::addColumn<QString>("startRead");
        QTest::addColumn<QString>("durationRead");
        QTest::newRow("no limits") << "-1" << "-1" << "-1" << "-1";
        QTest::newRow("Full") << " Full " << "Full" << "-1" << "-1";
        QTest::newRow("whole seconds") << "95" << "30" << "95" << "30";
        QTest::newRow("halves to even") << "2.5" << "3.5" << "2" << "4";
        QTest::newRow("start not a number is 0") << "abc" << "10" << "0" << "10";
        QTest::newRow("negative start") << "-5" << "10" << "-1" << "10";
        QTest::newRow("short duration without start") << "-1" << "0.3" << "-1" << "-1";
        QTest::newRow("duration after no start") << "-1" << "61" << "-1" << "61";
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
        QTest::newRow("duration not a number") << "5" << "ten" << int(AppError::TypeMismatch);
        QTest::newRow("empty duration") << "5" << "" << int(AppError::TypeMismatch);
        QTest::newRow("start beyond 32 bits") << "1e+999" << "-1" << int(AppError::Overflow);
        QTest::newRow("end beyond 32 bits") << "0" << "3000000000" << int(AppError::Overflow);
    }

    void clipWindowRefusals()
    {
        QFETCH(QString, start);
        QFETCH(QString, duration);
        QFETCH(int, number);
        try {
            JobCommand::Words(Job(start, duration), "ffmpeg");
            QFAIL("no error");
        } catch (const AppError& error) {
            QCOMPARE(int(error.Number()), number);
            QCOMPARE(error.Source(), QString("Converter"));
        }
    }

    void words()
    {
        const QStringList words = JobCommand::Words(Job("95", "30"), "/usr/bin/ffmpeg");
        QCOMPARE(words, (QStringList{"/usr/bin/ffmpeg", "-ss", "95", "-i", "/m/in.avi", "-t", "30", "-y", "-ac", "2",
                                     "-ab", "96k", "-ar", "44100", "-acodec", "aac", "-s", "320x240", "-vcodec",
                                     "libx264", "-crf", "23", "-r", "25", "-aspect", "4:3", "/m/out.mkv"}));
    }

    // A job that must not overwrite says -n where Convert says -y, and nothing else
    // changes.
    void neverOverwrite()
    {
        const QStringList replace = JobCommand::Words(Job(), "ffmpeg");
        const QStringList never = JobCommand::Words(Job(), "ffmpeg", JobCommand::Overwrite::Never);
        QCOMPARE(replace.count("-y"), 1);
        QCOMPARE(never.count("-y"), 0);
        QCOMPARE(never.count("-n"), 1);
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
        QTest::newRow("convert") << 0 << "ffmpeg" << " -y -ac 2 " << " -vcodec mpeg4 " << "/m/o.avi" << false;
        QTest::newRow("path with options") << 0 << "/usr/bin/ffmpeg -threads 1 -hide_banner" << " -y " << " "
                                           << "/m/o.avi" << false;
        QTest::newRow("quoted option") << 0 << "ffmpeg" << " -y -metadata \"title=a b\" " << " -vf \"a \"\"q\"\" b\" "
                                       << "/m/o.avi" << false;
        QTest::newRow("open quote") << 0 << "ffmpeg" << " -y -metadata \"title=a " << " -vf \"x " << "/m/o.avi" << false;
        QTest::newRow("output like an option") << 0 << "ffmpeg" << " -y " << " " << "-o \"x\".avi" << false;
        QTest::newRow("copy replacing") << 2 << "ffmpeg" << "" << "" << "/m/o b.avi" << true;
        QTest::newRow("copy") << 2 << "ffmpeg" << "" << "" << "-o.avi" << false;
        QTest::newRow("input information") << 3 << "ffmpeg" << "" << "" << "" << false;
        QTest::newRow("output information") << 4 << "ffmpeg" << "" << "" << "-o.avi" << false;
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
        for (const QString& start : {QString("-1"), QString("7")}) {
            RunRequest request = Request(Operation(code));
            request.converterPath = path;
            request.audioFragment = audio;
            request.videoFragment = video;
            request.outputFile = output;
            request.replaceOutput = replace;
            request.clipStart = start;
            request.clipDuration = start;
            QCOMPARE(BuildCommandWords(request), Platform::SplitCommandLine(BuildCommandLine(request)));
        }
    }

    // The text for a POSIX shell and the runner's text are made from the same words.
    void textsOfOneCommand()
    {
        QueueJob job = Job("5", "3");
        job.values[0] = "/m/it's \"x\".avi";
        const QStringList words = JobCommand::Words(job, "ffmpeg");
        QCOMPARE(Platform::SplitCommandLine(BuildCommandLine(JobCommand::Request(job, "ffmpeg"))), words);
        QVERIFY(ShellQuote::Command(words).contains("'/m/it'\\''s \"x\".avi'"));
    }

    // A job in the queue carries the queue's id for it; a copy of it keeps that id.
    void idInTheList()
    {
        JobList list;
        const quint64 first = list.Append(Job());
        const quint64 second = list.Insert(0, Job());
        QVERIFY(first != second);
        QCOMPARE(list.At(0).id, second);
        QCOMPARE(list.At(1).id, first);
        QVERIFY(list.Move(1, 1, 0));
        QCOMPARE(list.At(0).id, first);
        QCOMPARE(list.IdAt(0), first);
        QCOMPARE(Job().id, quint64(0));
    }
};

QTEST_APPLESS_MAIN(TestJobCommand)
#include "tst_job_command.moc"
