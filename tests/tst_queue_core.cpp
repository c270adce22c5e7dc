// The queue's rules without any widget: naming outputs, a job and its texts, how a
// job ended, the list's moves and states, and its file.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include "FileBytes.h"
#include "FileMark.h"
#include "JobList.h"
#include "ExistingOutputs.h"
#include "JobOutcome.h"
#include "NameValueCollection.h"
#include "QueueModel.h"
#include "QueueCounts.h"
#include "QueueDoneAction.h"
#include "CommandLineSplit.h"
#include "ModCommonRoutine.h"
#include "OutputNames.h"
#include "OutputProposal.h"
#include "QueueJob.h"
#include "QueueJobs.h"
#include "QueueSaver.h"
#include "QueueStore.h"
#include "RunFolders.h"

using QueueJobs::Job;
using QueueJobs::Outputs;
using QueueJobs::States;

// Exercises the queue's non-visual code in one table-driven Qt Test class: output names first,
// then job text and states, how a run is judged, the list's moves, and last the file and its
// writer thread. Qt Test calls a slot once for each row that the slot of the same name with
// "_data" added, and QFETCH reads that row's columns by name. The class has no fields: slots build
// their own lists and temporary folders, so none depends on another having run. Several tests
// chain the parts as the program would, saving jobs with QueueStore, loading them and handing them
// to JobList::Reset, which is where a running job turns into an interrupted one.
class TestQueueCore : public QObject {
    Q_OBJECT

private slots:
    // ---------------------------------------------------------------- naming

    void outputForInput_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("outputBox");
        QTest::addColumn<QString>("output");
        // The box gives the folder "/out" and the extension "mkv", the input gives the base name
        // "clip"; the box's own base name "x" is dropped.
        QTest::newRow("folder and extension of the box") << "/in/clip.avi" << "/out/x.mkv" << "/out/clip.mkv";
        // Only what follows the last dot is replaced, so "holiday.2024.mov" keeps its "2024" and
        // becomes "holiday.2024.mp4".
        QTest::newRow("last extension only") << "/in/holiday.2024.mov" << "/out/x.mp4" << "/out/holiday.2024.mp4";
        QTest::newRow("input without extension") << "/in/raw" << "/out/x.webm" << "/out/raw.webm";
        QTest::newRow("blanks and quotes") << "/in/my \"best\" clip.avi" << "/o u t/x.mp4"
                                           << "/o u t/my \"best\" clip.mp4";
        // A leading dot starts a hidden name and no extension: ".clip" is kept whole and gets
        // ".mp4" added, where cutting at the dot would leave an empty base name.
        QTest::newRow("hidden input") << "/in/.clip" << "/out/x.mp4" << "/out/.clip.mp4";
        // From here on the box lacks a part that the name needs. The result is then an empty
        // string, so a caller has to check for it before using the name.
        QTest::newRow("box without extension") << "/in/clip.avi" << "/out/x" << "";
        QTest::newRow("box without folder") << "/in/clip.avi" << "x.mp4" << "";
        QTest::newRow("empty box") << "/in/clip.avi" << "" << "";
    }

    void outputForInput()
    {
        QFETCH(QString, input);
        QFETCH(QString, outputBox);
        QFETCH(QString, output);
        QCOMPARE(OutputNames::ForInput(input, outputBox), output);
    }

    void freeName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QStringList>("onDisk");
        QTest::addColumn<QString>("result");
        QTest::newRow("free") << "/o/a.mp4" << QStringList{"/o/b.mp4"} << QStringList{"/o/c.mp4"} << "/o/a.mp4";
        QTest::newRow("on disk") << "/o/a.mp4" << QStringList{} << QStringList{"/o/a.mp4"} << "/o/a (1).mp4";
        QTest::newRow("in the queue") << "/o/a.mp4" << QStringList{"/o/a.mp4"} << QStringList{} << "/o/a (1).mp4";
        // The two sources are asked for every candidate: "a" is queued, "(1)" is on disk, "(2)" is
        // queued, "(3)" is on disk, so "(4)" is the first one free in both.
        QTest::newRow("both, in turn") << "/o/a.mp4" << QStringList{"/o/a.mp4", "/o/a (2).mp4"}
                                       << QStringList{"/o/a (1).mp4", "/o/a (3).mp4"} << "/o/a (4).mp4";
        QTest::newRow("no extension") << "/o/a" << QStringList{"/o/a"} << QStringList{} << "/o/a (1)";
        // The dot belongs to the folder, not to the file. Looking for the last dot in the whole
        // path would put the number inside the folder's name.
        QTest::newRow("dotted folder") << "/o.d/a" << QStringList{"/o.d/a"} << QStringList{} << "/o.d/a (1)";
        // A number already in the name is treated as part of it and not counted up: "a (1)"
        // becomes "a (1) (1)", not "a (2)".
        QTest::newRow("a name with a number already") << "/o/a (1).mp4" << QStringList{"/o/a (1).mp4"}
                                                      << QStringList{} << "/o/a (1) (1).mp4";
        // The comparison sees through "/./", but the answer keeps the spelling that was asked for,
        // with just the number added.
        QTest::newRow("another spelling of a queued output") << "/o/./a.mp4" << QStringList{"/o/a.mp4"} << QStringList{}
                                                             << "/o/./a (1).mp4";
        QTest::newRow("doubled slash and a dot-dot") << "/o//x/../a.mp4" << QStringList{"/o/a.mp4"} << QStringList{}
                                                     << "/o//x/../a (1).mp4";
        // Names that differ in case are different files here, so "A.mp4" stays free beside a
        // queued "a.mp4".
        QTest::newRow("letter case differs") << "/o/A.mp4" << QStringList{"/o/a.mp4"} << QStringList{}
                                             << "/o/A.mp4";
    }

    void freeName()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, taken);
        QFETCH(QStringList, onDisk);
        QFETCH(QString, result);
        // The row's onDisk list plays the disk through the callback, which compares plain strings;
        // the queued names go through Taken, which also recognises other spellings.
        const QSet<QString> takenSet(taken.begin(), taken.end());
        QCOMPARE(OutputNames::Free(name, OutputNames::Taken(takenSet), [&](const QString& n) { return onDisk.contains(n); }),
                 result);
    }

    void freeNameOnTheRealDisk()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath("clip.mp4");
        auto exists = [](const QString& path) { return ModCommonRoutine::FileExists(path); };
        // The name is free until the file is written, then the same call has to give the numbered
        // one: the disk is asked anew at each call.
        QCOMPARE(OutputNames::Free(name, {}, exists), name);
        FileBytes::WriteAll(name, "x");
        QCOMPARE(OutputNames::Free(name, {}, exists), dir.filePath("clip (1).mp4"));
        // A folder of that name is no file, but it still cannot be written as one.
        QVERIFY(QDir(dir.path()).mkdir("clip (1).mp4"));
        // QFileInfo::exists is true for folders as well as files. With it both "clip.mp4" and the
        // folder "clip (1).mp4" count as taken, which leaves number 2.
        QCOMPARE(OutputNames::Free(name, {}, [](const QString& p) { return QFileInfo::exists(p); }),
                 dir.filePath("clip (2).mp4"));
    }

    // Outputs are compared as files: a symlinked folder or a hard link names the same
    // file as the queued output, and a dangling symlink the file it would create.
    void freeNameComparesFiles()
    {
        QTemporaryDir dir;
        const QString real = dir.filePath("real");
        QVERIFY(QDir().mkpath(real));
        QVERIFY(QFile::link(real, dir.filePath("link")));
        // The queued name goes through the real folder while the wanted ones go through the link.
        // A null callback leaves the disk check out, so a number can come from the queued names
        // alone.
        const OutputNames::Taken queued(QSet<QString>{real + "/a.mkv"});
        QCOMPARE(OutputNames::Free(dir.filePath("link/a.mkv"), queued, nullptr), dir.filePath("link/a (1).mkv"));
        // The counter-check: the same linked folder with another file name must stay free, or a
        // match on the folder alone would pass the line above.
        QCOMPARE(OutputNames::Free(dir.filePath("link/b.mkv"), queued, nullptr), dir.filePath("link/b.mkv"));

        FileBytes::WriteAll(dir.filePath("real/c.mkv"), "x");
        // A hard link has a path of its own that leads to the same inode, so resolving symlinks is
        // not enough to see that "hard.mkv" and "real/c.mkv" are one file. The file has to exist
        // before it can be linked.
        QVERIFY(::link(QFile::encodeName(dir.filePath("real/c.mkv")).constData(),
                       QFile::encodeName(dir.filePath("hard.mkv")).constData()) == 0);
        const OutputNames::Taken existing(QSet<QString>{dir.filePath("hard.mkv")});
        QCOMPARE(OutputNames::Free(dir.filePath("link/c.mkv"), existing, nullptr), dir.filePath("link/c (1).mkv"));

        // The link's target was never created, so there is no inode to compare. The match has to
        // come from the path the link points to.
        QVERIFY(QFile::link(dir.filePath("real/gone.mkv"), dir.filePath("dangling.mkv")));
        const OutputNames::Taken dangling(QSet<QString>{dir.filePath("dangling.mkv")});
        QCOMPARE(OutputNames::Free(dir.filePath("real/gone.mkv"), dangling, nullptr), dir.filePath("real/gone (1).mkv"));
    }

    // Names that do not exist, in a folder that does not exist (yet) or does, are the
    // same output however they are spelled, and not the same as another name.
    void freeNameInAMissingFolder_data()
    {
        QTest::addColumn<QString>("queued");    // under the test's folder
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<bool>("same");
        QTest::newRow("same name") << "missing/x.mkv" << "missing/x.mkv" << true;
        QTest::newRow("doubled slash") << "missing//x.mkv" << "missing/x.mkv" << true;
        QTest::newRow("dot folder") << "missing/./x.mkv" << "missing/x.mkv" << true;
        // The folder "a" does not exist, so the ".." has to be resolved in the text of the path:
        // "missing/a/../x.mkv" is "missing/x.mkv".
        QTest::newRow("up and back") << "missing/a/../x.mkv" << "missing/x.mkv" << true;
        QTest::newRow("deeper missing") << "missing/a/b/x.mkv" << "missing/a/b/../b/x.mkv" << true;
        QTest::newRow("other case") << "missing/x.mkv" << "missing/X.mkv" << false;
        QTest::newRow("other folder") << "missing/x.mkv" << "other/x.mkv" << false;
        // Two steps up from "missing/a" leave "missing" altogether, so this is "x.mkv" in the
        // test's folder and no match for "missing/x.mkv".
        QTest::newRow("up out of it") << "missing/x.mkv" << "missing/a/../../x.mkv" << false;
        // Unlike "missing", the folders "real" and "link" are made by the test itself. The file
        // "x.mkv" is not, so the folder is resolved on disk and the last part is compared by name.
        QTest::newRow("through a link") << "real/x.mkv" << "link/x.mkv" << true;
        QTest::newRow("next to it through a link") << "real/x.mkv" << "link/y.mkv" << false;
        QTest::newRow("root") << "x.mkv" << "./x.mkv" << true;
    }
    void freeNameInAMissingFolder()
    {
        QFETCH(QString, queued);
        QFETCH(QString, wanted);
        QFETCH(bool, same);
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath("real")));
        QVERIFY(QFile::link(dir.filePath("real"), dir.filePath("link")));
        // Joined as plain text, so that the doubled slashes and dots of the row reach the code
        // under test as written.
        const QString wantedPath = dir.path() + '/' + wanted;
        // Among many others in missing folders, as in a long queue.
        QSet<QString> names{dir.path() + '/' + queued};
        // None of these fifty names equals a wanted one, though they share its missing folder. A
        // number in the result can therefore come from the row's queued name alone.
        for (int i = 0; i < 50; ++i)
            names.insert(dir.filePath(QStringLiteral("missing/other %1.mkv").arg(i)));
        const OutputNames::Taken taken(names);
        const QString free = OutputNames::Free(wantedPath, taken, nullptr);
        // Number 1 is enough when the names match, since nothing holds the numbered one. It is
        // added to the wanted spelling: "missing//x.mkv" queued and "missing/x.mkv" wanted give
        // "missing/x (1).mkv".
        QCOMPARE(free, same ? OutputNames::Numbered(wantedPath, 1) : wantedPath);
    }

    void freeNameGivesUp()
    {
        // The callback calls each name taken, so the search would not end by itself. It has to
        // stop at some number and return a null or empty string, which callers must treat as "no
        // name".
        QCOMPARE(OutputNames::Free("/o/a.mp4", {}, [](const QString&) { return true; }), QString());
    }

    // ---------------------------------------------------------------- jobs

    void clipValueRoundTrip()
    {
        // The twelve fields in their fixed order: input, output, start and duration in seconds,
        // frame size, video codec with its options, frame rate, aspect, audio channels, audio
        // bitrate, sample rate, audio codec. Their position is their meaning, both here and in the
        // queue's file.
        const QStringList values{"/v/in put.avi", "/v/out.mkv", "95", "30", "1280*720", "libx264 -crf 23",
                                 "25",            "16:9",       "2",  "128", "48000",  "aac"};
        const QueueJob job(values);
        QCOMPARE(job.ClipValue(), values.join('|'));
        QueueJob back;
        // The added text lands in the thirteenth field, which holds the stream choices. It must
        // neither make the read fail nor spill into the twelve values.
        QVERIFY(QueueJob::FromClipValue(job.ClipValue() + "|extra", back));
        QCOMPARE(back.values, values);
        // Fewer than twelve fields are refused, not filled up with blanks.
        QVERIFY(!QueueJob::FromClipValue("a|b|c", back));
        // The bar separates the fields, so a value containing one would move everything after it
        // by a place. ValuesWithBar names such values for the user, here the second one, "Output".
        QCOMPARE(QueueJob(QStringList{"/in", "/out|x"}).ValuesWithBar(), QStringList{"Output"});
    }

    // "Fit into N MB" in a field after the stream choices: read back by this version,
    // a file of the format before it read as jobs without a target, and what the
    // readers before it read unchanged.
    void targetField_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<double>("target");
        QTest::addColumn<QString>("choices");
        // Exactly twelve fields, so the text a row adds starts at the thirteenth. "|1=drop" fills
        // in the stream choices, while "||5" leaves them empty and puts 5 in the fourteenth, the
        // target.
        const QString twelve = "/v/in.avi|/v/out.mkv|95|30||libx264 -crf 23||||128||aac";
        QTest::newRow("twelve fields, as before") << twelve << 0.0 << "";
        QTest::newRow("stream choices, as before") << twelve + "|1=drop;2=keep" << 0.0 << "1=drop;2=keep";
        QTest::newRow("a target") << twelve + "||5" << 5.0 << "";
        QTest::newRow("a target and choices") << twelve + "|1=drop|2.5" << 2.5 << "1=drop";
        // A fifteenth field is passed over, so a file with more fields than are known here still
        // loads with its target.
        QTest::newRow("a target, then a later field") << twelve + "||7.25|later" << 7.25 << "";
        QTest::newRow("no target written") << twelve + "|1=drop|" << 0.0 << "1=drop";
        // In this row and the next two, what is no number above zero reads as 0.0, which means no
        // target. The job itself is still accepted.
        QTest::newRow("not a number") << twelve + "||five" << 0.0 << "";
        QTest::newRow("zero") << twelve + "||0" << 0.0 << "";
        QTest::newRow("below zero") << twelve + "||-3" << 0.0 << "";
    }

    void targetField()
    {
        QFETCH(QString, value);
        QFETCH(double, target);
        QFETCH(QString, choices);
        QueueJob job;
        QVERIFY(QueueJob::FromClipValue(value, job));
        // Whatever follows the twelfth field, the values must be the first twelve as they stood,
        // empty ones included.
        QCOMPARE(job.values, value.split('|').mid(0, 12));
        QCOMPARE(job.targetMegabytes, target);
        QCOMPARE(job.streams.ToText(), choices);
        // Written back, it reads the same.
        QueueJob back;
        // Compared by parts and not as text: a field such as "five" is read as no target, and what
        // is written afterwards need not repeat it.
        QVERIFY(QueueJob::FromClipValue(job.ClipValue(), back));
        QCOMPARE(back.values, job.values);
        QCOMPARE(back.targetMegabytes, job.targetMegabytes);
        QCOMPARE(back.streams, job.streams);
    }

    void targetFieldForOlderReaders_data()
    {
        QTest::addColumn<QString>("choices");
        QTest::newRow("default rule") << "";
        QTest::newRow("choices") << "0=keep;3=drop";
    }

    void targetFieldForOlderReaders()
    {
        QFETCH(QString, choices);
        QueueJob job(QStringList{"/v/a.avi", "/v/a.mp4", "-1", "-1", "", "libx264", "", "", "", "128", "", "aac"});
        job.streams = StreamChoices::FromText(choices);
        // The text without a target is the yardstick: the first twelve fields must not change when
        // a target is set, and the whole text must come back when it is cleared.
        const QString before = job.ClipValue();
        job.targetMegabytes = 8;
        const QString value = job.ClipValue();
        const QStringList fields = value.split('|');
        // There are fourteen fields even in the row without stream choices. The thirteenth is then
        // written empty to keep its place, or the 8 would be read as stream choices.
        QCOMPARE(fields.size(), 14);
        QCOMPARE(fields.last(), QStringLiteral("8"));
        // A reader of twelve fields and one of thirteen see what they saw before.
        QCOMPARE(fields.mid(0, 12), before.split('|').mid(0, 12));
        QCOMPARE(StreamChoices::FromText(fields[12]), job.streams);
        // Zero takes the field away instead of writing "0", so a job without a target is stored
        // byte for byte as it was before targets existed.
        job.targetMegabytes = 0;
        QCOMPARE(job.ClipValue(), before);
    }

    void targetInTheStore()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QueueStore::FileName);
        QueueJob fitted = Job("/v/a.avi", "/v/a.mp4");
        fitted.targetMegabytes = 9.5;
        // One job has a target and one has none, which shows that the value neither gets lost in
        // the file nor carries over to the next job.
        const QList<QueueJob> jobs{fitted, Job("/v/b.avi", "/v/b.mp4")};
        QVERIFY(QueueStore::Save(path, jobs));
        bool ok = false;
        const QList<QueueJob> back = QueueStore::Load(path, &ok);
        QVERIFY(ok);
        QCOMPARE(back.size(), 2);
        QCOMPARE(back[0].targetMegabytes, 9.5);
        QCOMPARE(back[1].targetMegabytes, 0.0);
        QCOMPARE(back[0].values, fitted.values);
        QVERIFY(back[0].OptionsSummary().endsWith("fit into 9.5 MB"));
    }

    void summaries_data()
    {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("options");
        // Video parts come first, then audio, then the clip window. The text order differs from
        // the field order: channels are the ninth field but stand last in the audio part.
        QTest::newRow("video and audio")
            << QStringList{"/i", "/o", "-1", "-1", "1280*720", "libx264 -crf 23", "25", "16:9", "2", "128", "48000", "aac"}
            << "libx264 -crf 23 1280*720 25 fps 16:9, aac 128k 48000 Hz 2 ch, whole file";
        // Empty fields leave no trace in the text, so a job without video settings starts with the
        // audio codec. 95 and 30 are start and duration in seconds.
        QTest::newRow("audio only, clip window")
            << QStringList{"/i", "/o", "95", "30", "", "", "", "", "", "192", "", "libmp3lame -vn"}
            << "libmp3lame -vn 192k, from 95 s for 30 s";
        QTest::newRow("nothing chosen") << QStringList{"/i", "/o", "-1", "-1", "", "", "", "", "", "", "", ""}
                                        << "ffmpeg's choices, whole file";
        // Zero for both means the same as -1 for both. In the next two rows one zero also counts
        // as unset: a start of 0 gives "first 30 s", a duration of 0 gives just "from 95 s".
        QTest::newRow("from 0 s for 0 s is the whole file")
            << QStringList{"/i", "/o", "0", "0", "", "", "", "", "", "192", "", "libmp3lame"} << "libmp3lame 192k, whole file";
        QTest::newRow("from 0 s is the first seconds")
            << QStringList{"/i", "/o", "0", "30", "", "", "", "", "", "192", "", "libmp3lame"} << "libmp3lame 192k, first 30 s";
        QTest::newRow("for 0 s is to the end")
            << QStringList{"/i", "/o", "95", "0", "", "", "", "", "", "192", "", "libmp3lame"} << "libmp3lame 192k, from 95 s";
    }

    void summaries()
    {
        QFETCH(QStringList, values);
        QFETCH(QString, options);
        QCOMPARE(QueueJob(values).OptionsSummary(), options);
    }

    // The output proposed for a new input: its folder and name, the extension given, else
    // the box's, else the input's own; numbered as the queue numbers names when taken on
    // disk, in the queue or by the input itself; never over a name the user typed.
    void outputProposal_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QStringList>("onDisk");
        QTest::addColumn<QStringList>("inQueue");
        QTest::addColumn<QString>("proposed");
        using L = QStringList;
        QTest::newRow("empty box, a preset's extension") << "/v/My clip.avi" << "" << "mp3" << L{} << L{}
                                                         << "/v/My clip.mp3";
        // With box and extension both empty, the input's own extension is used and the first
        // candidate is the input file itself. Writing there would destroy the source, so number 1
        // is taken.
        QTest::newRow("empty box, the input's own extension: never the input itself")
            << "/v/a.b.avi" << "" << "" << L{"/v/a.b.avi"} << L{} << "/v/a.b (1).avi";
        QTest::newRow("taken on disk") << "/v/a.avi" << "" << "mp4" << L{"/v/a.mp4", "/v/a (1).mp4"} << L{}
                                       << "/v/a (2).mp4";
        QTest::newRow("taken in the queue") << "/v/a.avi" << "" << "mp4" << L{} << L{"/v/a.mp4"} << "/v/a (1).mp4";
        // An empty result means "leave the box alone", not "clear it". The row without an input
        // gives the same answer.
        QTest::newRow("a typed name stays") << "/v/a.avi" << "/w/mine.mkv" << "mp4" << L{} << L{} << "";
        QTest::newRow("blanks only count as empty") << "/v/a.avi" << "  " << "webm" << L{} << L{} << "/v/a.webm";
        QTest::newRow("no input") << "" << "" << "mp4" << L{} << L{} << "";
    }

    void outputProposal()
    {
        QFETCH(QString, input);
        QFETCH(QString, box);
        QFETCH(QString, extension);
        QFETCH(QStringList, onDisk);
        QFETCH(QStringList, inQueue);
        QFETCH(QString, proposed);
        OutputProposal proposal;
        const auto exists = [&onDisk](const QString& path) { return onDisk.contains(path); };
        // A fresh OutputProposal has proposed nothing yet, so any text in the box other than
        // blanks must count as typed by the user.
        QCOMPARE(proposal.For(input, box, extension, OutputNames::Taken(QSet<QString>(inQueue.begin(), inQueue.end())),
                              exists),
                 proposed);
    }

    // A proposal is replaced by the next input's, and still is after the program changed
    // it (a preset's extension); once the user edits it, it stays.
    void outputProposalFollowsTheInput()
    {
        // One object serves the whole test because it remembers what it last proposed. That memory
        // is how it tells its own text in the box from the user's.
        OutputProposal proposal;
        const auto none = [](const QString&) { return false; };
        // The callback says that nothing exists, yet the result is numbered: the input's own name
        // is avoided without asking the disk.
        QString box = proposal.For("/v/a.avi", "", "", {}, none);
        QCOMPARE(box, QStringLiteral("/v/a (1).avi"));
        // The box's extension goes on to the next input's name.
        box = proposal.For("/w/b.mkv", box, "", {}, none);
        QCOMPARE(box, QStringLiteral("/w/b.avi"));
        // The box was changed by the program here, and Changed moves the memory along from "b.avi"
        // to "b.mp3". Without this call the new text would look typed and the next input would get
        // no proposal.
        proposal.Changed(box, "/w/b.mp3");
        box = proposal.For("/w/c.wav", "/w/b.mp3", "", {}, none);
        QCOMPARE(box, QStringLiteral("/w/c.mp3"));
        // The last proposal was "/w/c.mp3", but the box holds "/w/c2.mp3". The difference marks it
        // as the user's edit, so the answer is empty and the name stays.
        QCOMPARE(proposal.For("/w/d.wav", "/w/c2.mp3", "", {}, none), QString());
    }

    // Where a run of several jobs at once is: a failed or stopped job is never counted done.
    void runCounts_data()
    {
        QTest::addColumn<QList<int>>("counts");   // running, done, failed, stopped, waiting
        QTest::addColumn<QString>("text");
        // The total is the sum of the five counts, 4 + 3 + 0 + 0 + 1 = 8. Failed and stopped are
        // left out of the text while they are zero.
        QTest::newRow("four at once") << QList<int>{4, 3, 0, 0, 1} << "4 running, 3 done, 1 waiting of 8";
        QTest::newRow("at the start") << QList<int>{4, 0, 0, 0, 4} << "4 running, 0 done, 4 waiting of 8";
        QTest::newRow("one failed") << QList<int>{2, 2, 1, 0, 3} << "2 running, 2 done, 1 failed, 3 waiting of 8";
        // "0 done" is shown at the start of a run but gives way here, where a stopped job already
        // tells that something has ended. Running and waiting are written even when zero.
        QTest::newRow("none done, one stopped") << QList<int>{1, 0, 0, 1, 0} << "1 running, 1 stopped, 0 waiting of 2";
    }

    void runCounts()
    {
        QFETCH(QList<int>, counts);
        QFETCH(QString, text);
        QCOMPARE(QueueCounts::Text(counts[0], counts[1], counts[2], counts[3], counts[4]), text);
    }

    void stateTexts()
    {
        QueueJob job = Job("/i.avi", "/o.mp4");
        QCOMPARE(job.StateSummary(), QStringLiteral("waiting"));
        job.state = QueueJob::State::Running;
        QCOMPARE(job.StateSummary(), QStringLiteral("running"));
        // The percentage is cut, not rounded: 42.7 shows as 42%. The remaining time goes from
        // milliseconds to minutes and seconds, 12000 to "0:12".
        job.percent = 42.7;
        job.remainingMs = 12000;
        QCOMPARE(job.StateSummary(), QStringLiteral("running 42%, 0:12 left"));
        job.state = QueueJob::State::Done;
        // 1536 * 1024 bytes are 1.5 * 1024 * 1024, hence "1.50 MiB". The percentage and remaining
        // time set above are still in the job, and a done job must not show them.
        job.outputSize = 1536 * 1024;
        QCOMPARE(job.StateSummary(), QStringLiteral("done, 1.50 MiB"));
        job.state = QueueJob::State::Failed;
        job.cause = "Unknown encoder 'nonesuch'";
        QCOMPARE(job.StateSummary(), QStringLiteral("failed: Unknown encoder 'nonesuch'"));
        // The cause from the failed state is still set, and a stopped job must not print it.
        job.state = QueueJob::State::Stopped;
        QCOMPARE(job.StateSummary(), QStringLiteral("stopped"));
        job.state = QueueJob::State::Interrupted;
        QCOMPARE(job.StateSummary(), QStringLiteral("interrupted"));
    }

    // The command run when the queue is done: the typed words as the converter's
    // splitting reads them, then the three counts, each one word whatever was typed.
    void doneCommandLine_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("words");
        // The words 3, 1 and 0 at the end are the counts the test passes in, appended after
        // whatever was typed.
        QTest::newRow("plain") << "notify-send done" << QStringList{"notify-send", "done", "3", "1", "0"};
        QTest::newRow("quoted blanks") << "\"/my tools/report\" \"a b\""
                                       << QStringList{"/my tools/report", "a b", "3", "1", "0"};
        // Inside quotes a doubled quote stands for one quote character, so the second word reads:
        // he said "hi". The last of the three closing quotes ends the word.
        QTest::newRow("inner quote") << "say \"he said \"\"hi\"\"\"" << QStringList{"say", "he said \"hi\"", "3", "1", "0"};
        // The open quote has to be closed before the counts are added. Otherwise they would be
        // swallowed into the last word as "open 3 1 0".
        QTest::newRow("unclosed quote") << "say \"open" << QStringList{"say", "open", "3", "1", "0"};
        // No shell is involved: "$(" and ";" mean nothing, and the text is split at blanks alone.
        QTest::newRow("shell words stay words") << "echo $(rm -rf x);ls"
                                                << QStringList{"echo", "$(rm", "-rf", "x);ls", "3", "1", "0"};
        // With nothing typed the line stays empty and the counts are not added, or the "3" would
        // be taken for the program to run.
        QTest::newRow("nothing typed") << "   " << QStringList{};
    }

    void doneCommandLine()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, words);
        const QString line = QueueDoneAction::CommandLine(typed, 3, 1, 0);
        QCOMPARE(line.isEmpty(), words.isEmpty());
        // The line is split again by the same function that splits the converter's command lines,
        // so the check covers the quoting and the splitting together.
        QCOMPARE(Platform::SplitCommandLine(line), words);
    }

    // A file of the format before the interrupted state reads as it did, a running
    // job coming back interrupted.
    void storeOfTheLastFormat()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QueueStore::FileName);
        FileBytes::WriteAll(path, "Job 1 = \"/a.avi|/a.mp4|-1|-1||libx264||||128||aac\"\r\n"
                                  "Job 1 state = \"done|12\"\r\n"
                                  "Job 2 = \"/b.avi|/b.mp4|-1|-1||libx264||||128||aac\"\r\n"
                                  "Job 2 state = \"running\"\r\n"
                                  "Job 3 = \"/c.avi|/c.mp4|-1|-1||libx264||||128||aac\"\r\n"
                                  "Job 3 state = \"waiting\"\r\n"
                                  "Job 4 = \"/d.avi|/d.mp4|-1|-1||libx264||||128||aac\"\r\n"
                                  "Job 4 state = \"failed|Unknown encoder 'x'\"\r\n"
                                  "Job 5 = \"/e.avi|/e.mp4|-1|-1||libx264||||128||aac\"\r\n"
                                  "Job 5 state = \"stopped\"\r\n");
        JobList list;
        list.Reset(QueueStore::Load(path));
        // Job 2 alone changes, from running to interrupted. Reset does this and not Load, which
        // hands back "running" as written; the other states pass through untouched.
        QCOMPARE(States(list.Jobs()),
                 QStringList({"done|12", "interrupted", "waiting", "failed|Unknown encoder 'x'", "stopped"}));
        QCOMPARE(list.At(2).Output(), QStringLiteral("/c.mp4"));
        // Without the mark of a file it wrote, nothing at its output is the queue's.
        QVERIFY(!list.At(1).ownOutput);
        QVERIFY(!list.At(2).ownOutput);
    }

    // What this version writes, read by the reader before it (a state word it does not
    // know is waiting; what follows a bar after "waiting" is not looked at): every
    // job that waits or would run again still runs.
    void lastReaderKeepsWaitingJobs()
    {
        // The reader of the format before, as it judged a state.
        const auto lastReader = [](const QString& text) {
            // The word before the first bar decides. "waiting|own|8:9:10:11" is therefore
            // "waiting", and "interrupted", which is not in the list below, falls back to
            // "waiting" too.
            const QString word = text.section(u'|', 0, 0).trimmed().toLower();
            const QStringList known{"running", "stopped", "done", "failed"};
            return known.contains(word) ? word : QStringLiteral("waiting");
        };
        QueueJob waiting = Job("/a.avi", "/a.mp4");
        QueueJob retried = Job("/b.avi", "/b.mp4");
        retried.ownOutput = true;
        // Made-up numbers with no file behind them; they are there to be recognised in the stored
        // text and after loading.
        retried.outputMark = FileMark{8, 9, 10, 11};
        QueueJob interrupted = Job("/c.avi", "/c.mp4");
        interrupted.state = QueueJob::State::Interrupted;
        QueueJob done = Job("/d.avi", "/d.mp4");
        done.state = QueueJob::State::Done;
        done.outputSize = 3;
        QTemporaryDir dir;
        const QString path = dir.filePath(QueueStore::FileName);
        QVERIFY(QueueStore::Save(path, {waiting, retried, interrupted, done}));
        // The file is read as plain name and value pairs, past QueueStore, because the older
        // reader has to judge the stored words themselves.
        NameValueCollection file;
        file.setFileName(path);
        QVERIFY(file.LoadContents());
        QStringList old;
        // Jobs are numbered from 1 in the file, while the list counts its rows from 0.
        for (int n = 1; n <= 4; ++n) {
            bool found = false;
            old << lastReader(file.GetItem(QStringLiteral("Job %1 state").arg(n), found, QString()));
            QVERIFY(found);
        }
        QCOMPARE(old, QStringList({"waiting", "waiting", "waiting", "done"}));
        // And this version reads back what it wrote.
        const QList<QueueJob> back = QueueStore::Load(path);
        // The mark of the written file travels behind the state as "own" and four numbers joined
        // by colons. The job without a mark stays a bare "waiting".
        QCOMPARE(States(back), QStringList({"waiting", "waiting|own|8:9:10:11", "interrupted", "done|3"}));
        QCOMPARE(back[1].ownOutput, true);
        QVERIFY(back[1].outputMark && back[1].outputMark->Unchanged(FileMark{8, 9, 10, 11}));
        QCOMPARE(back[0].ownOutput, false);
        QCOMPARE(back[2].ownOutput, false);
    }

    // Retry makes a failed, stopped or interrupted job wait again, and nothing else.
    void retry_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("retried");
        QTest::newRow("failed") << int(QueueJob::State::Failed) << true;
        QTest::newRow("stopped") << int(QueueJob::State::Stopped) << true;
        QTest::newRow("interrupted") << int(QueueJob::State::Interrupted) << true;
        QTest::newRow("done") << int(QueueJob::State::Done) << false;
        QTest::newRow("running") << int(QueueJob::State::Running) << false;
        QTest::newRow("waiting") << int(QueueJob::State::Waiting) << false;
    }

    void retry()
    {
        QFETCH(int, state);
        QFETCH(bool, retried);
        QueueModel model;
        QueueJob job = Job("/a.avi", "/a.mp4");
        job.state = QueueJob::State(state);
        job.cause = "why";
        // The same job twice: row 0 is for Retry, row 1 for RetryFailed.
        model.AddJob(job);
        model.AddJob(job);
        if (job.state == QueueJob::State::Running) {
            model.SetRunning(0);
            model.SetRunning(1);
        }
        QCOMPARE(model.Retry(0), retried);
        // A job that was waiting already is still waiting afterwards although Retry returned
        // false, so the return value alone does not tell the state.
        QCOMPARE(model.List().At(0).state == QueueJob::State::Waiting, retried || job.state == QueueJob::State::Waiting);
        // The answer is 1 and not 2, as row 0 has been waiting since the call above. Despite its
        // name, RetryFailed takes stopped and interrupted jobs as well.
        QCOMPARE(model.RetryFailed(), retried ? 1 : 0);
        QCOMPARE(model.List().At(1).state == QueueJob::State::Waiting, retried || job.state == QueueJob::State::Waiting);
        if (retried)
            QVERIFY(model.List().At(0).cause.isEmpty());
    }

    // An output the queue itself wrote is not asked about; one it did not write is,
    // and a new name forgets that the queue wrote the old one.
    void ownOutputIsNotAsked()
    {
        QTemporaryDir dir;
        const QString ours = dir.filePath("ours.mp3");
        const QString theirs = dir.filePath("theirs.mp3");
        FileBytes::WriteAll(ours, "partial");
        FileBytes::WriteAll(theirs, "the user's");
        QueueJob interrupted = Job("/a.wav", ours);
        interrupted.state = QueueJob::State::Interrupted;
        interrupted.ownOutput = true;
        // The mark describes the file as it is at this moment, so it has to be taken after the
        // file is written.
        interrupted.outputMark = FileMark::Of(ours);
        QueueJob retried = Job("/b.wav", ours);
        retried.ownOutput = true;
        retried.outputMark = FileMark::Of(ours);
        QueueJob other = Job("/c.wav", theirs);
        JobList list;
        const quint64 a = list.Append(interrupted);
        const quint64 b = list.Append(retried);
        const quint64 c = list.Append(other);
        Q_UNUSED(a);
        Q_UNUSED(b);
        // Find answers with job ids, not rows. Both of our jobs are passed over, the interrupted
        // and the waiting one, and the file without a mark is the one reported.
        QCOMPARE(ExistingOutputs::Find(list), QList<quint64>{c});
        QueueJob renamed = retried;
        // The mark belongs to the old file. If ownOutput survived a new name, the file already at
        // that name would be overwritten without a question.
        renamed.SetOutput(theirs);
        QVERIFY(!renamed.ownOutput);
        // The same name again changes nothing.
        renamed.ownOutput = true;
        renamed.SetOutput(theirs);
        QVERIFY(renamed.ownOutput);
    }

    // ---------------------------------------------------------------- outcomes

    void outcomes_data()
    {
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<int>("kind");   // ChildExit::Kind
        QTest::addColumn<int>("code");   // exit code, or signal
        QTest::addColumn<QByteArray>("file"); // the output's bytes; "-" for no file
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("result"); // "done", "stopped", or "failed: <cause>"
        const int exited = int(ChildExit::Kind::Exited);
        // What a finished run prints, with its closing "Lsize" report. Rows that use it and still
        // fail do so because of the file, not the text.
        const QString fine = "frame=   25 fps=0.0 q=-1.0 Lsize=      12kB time=00:00:01.00\nvideo:10kB audio:1kB\n";
        QTest::newRow("exit 0 with a file") << false << exited << 0 << QByteArray("data") << fine << "done";
        // One rule with Convert: no output file, or an empty one, is a failure.
        QTest::newRow("exit 0, empty file") << false << exited << 0 << QByteArray("") << fine
                                            << "failed: no output file was written";
        QTest::newRow("exit 0, no file, no lines") << false << exited << 0 << QByteArray("-") << ""
                                                   << "failed: no output file was written";
        // The exit code is 0 and the file has content, yet the job failed: the error line in the
        // printed text outweighs both, and it becomes the cause.
        QTest::newRow("exit 0, full disk") << false << exited << 0 << QByteArray("data")
                                           << "Error writing trailer of out.mp4: No space left on device\n"
                                           << "failed: Error writing trailer of out.mp4: No space left on device";
        QTest::newRow("unknown encoder") << false << exited << 1 << QByteArray("-")
                                         << "Unknown encoder 'nonesuch'\n"
                                         << "failed: Unknown encoder 'nonesuch'";
        // With no line to quote, the cause is put together from the way the process ended: its
        // exit code, its signal, or that it did not start.
        QTest::newRow("exit code, nothing said") << false << exited << 234 << QByteArray("-") << ""
                                                 << "failed: ffmpeg exit code 234";
        QTest::newRow("a signal") << false << int(ChildExit::Kind::Signalled) << 11 << QByteArray("-") << ""
                                  << "failed: ffmpeg ended by signal 11";
        QTest::newRow("never started") << false << int(ChildExit::Kind::NeverStarted) << 0 << QByteArray("-") << ""
                                       << "failed: ffmpeg did not start";
        // Stopped without the queue's flag: the process result alone is enough. The next row is
        // the reverse, where the flag turns an ordinary exit code into a stop.
        QTest::newRow("stopped by the runner") << false << int(ChildExit::Kind::Stopped) << 0 << QByteArray("part")
                                               << fine << "stopped";
        // ffmpeg exits 255 after a clean stop; the queue's own flag says what it was.
        QTest::newRow("stopped, exit 255") << true << exited << 255 << QByteArray("part") << "Exiting normally"
                                           << "stopped";
    }

    void outcomes()
    {
        QFETCH(bool, stopped);
        QFETCH(int, kind);
        QFETCH(int, code);
        QFETCH(QByteArray, file);
        QFETCH(QString, output);
        QFETCH(QString, result);
        QTemporaryDir dir;
        const QString path = dir.filePath("out.mp4");
        // "-" leaves the path without a file, which is a different case from an empty file of zero
        // bytes.
        if (file != "-")
            FileBytes::WriteAll(path, file);
        RunOutcome run;
        run.exit.kind = ChildExit::Kind(kind);
        // The table's one code column is shared out by kind, so that a signal number cannot pass
        // for an exit code, nor the reverse.
        run.exit.code = run.exit.kind == ChildExit::Kind::Exited ? code : 0;
        run.exit.signal = run.exit.kind == ChildExit::Kind::Signalled ? code : 0;
        switch (run.exit.kind) {
        case ChildExit::Kind::NeverStarted: run.kind = RunOutcome::Kind::NeverStarted; break;
        case ChildExit::Kind::Stopped: run.kind = RunOutcome::Kind::Stopped; break;
        // Exited and signalled processes both come here, and Succeeded() tells done from failed.
        default: run.kind = run.exit.Succeeded() ? RunOutcome::Kind::Done : RunOutcome::Kind::Failed; break;
        }
        RunEnd end;
        end.outcome = run;
        end.runOutput = output;
        end.outputFile = path;
        // Two steps: JudgeRunEnd weighs the process result, the printed text and the output file,
        // then OutcomeOf applies the stop flag. With the flag set, exit code 255 and a partial
        // file give "stopped" and not a failure.
        const JobOutcome outcome = OutcomeOf(stopped, JudgeRunEnd(end));
        QString got;
        switch (outcome.kind) {
        case JobOutcome::Kind::Done: got = "done"; break;
        case JobOutcome::Kind::Stopped: got = "stopped"; break;
        case JobOutcome::Kind::Failed: got = "failed: " + outcome.cause; break;
        }
        QCOMPARE(got, result);
        if (outcome.kind == JobOutcome::Kind::Done)
            QCOMPARE(outcome.outputSize, qint64(file.size()));
    }

    // ---------------------------------------------------------------- the list

    void move_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("destination");
        QTest::addColumn<bool>("moved");
        QTest::addColumn<QString>("order");
        // The destination is the gap to insert at, counted in the list before the move. A taken to
        // gap 2 lands in front of C, giving BACDE, so its new row is 1 and not 2.
        QTest::newRow("one down") << 0 << 1 << 2 << true << "BACDE";
        QTest::newRow("one up") << 3 << 1 << 2 << true << "ABDCE";
        QTest::newRow("to the end") << 1 << 1 << 5 << true << "ACDEB";
        QTest::newRow("to the top") << 4 << 1 << 0 << true << "EABCD";
        // B and C go to gap 4, in front of E, and keep their order: ADBCE.
        QTest::newRow("block down") << 1 << 2 << 4 << true << "ADBCE";
        QTest::newRow("block up") << 2 << 3 << 0 << true << "CDEAB";
        // Gap 2 lies inside the block of rows 1 and 2, and gap 3 is its lower edge. Both would
        // leave the order as it is, so Move returns false.
        QTest::newRow("onto itself") << 1 << 2 << 2 << false << "ABCDE";
        QTest::newRow("right after itself") << 1 << 2 << 3 << false << "ABCDE";
        // Five jobs have gaps 0 to 5, so 6 is refused. In the next row the block itself, rows 4
        // and 5, reaches past the last job.
        QTest::newRow("past the end") << 0 << 1 << 6 << false << "ABCDE";
        QTest::newRow("block past the end") << 4 << 2 << 0 << false << "ABCDE";
    }

    void move()
    {
        QFETCH(int, first);
        QFETCH(int, count);
        QFETCH(int, destination);
        QFETCH(bool, moved);
        QFETCH(QString, order);
        JobList list;
        QList<quint64> ids;
        // The output is a single letter, so joining the outputs spells the order. The ids are kept
        // in the order of appending for the check below.
        for (QChar c : QStringLiteral("ABCDE"))
            ids << list.Append(Job("/in/" + QString(c), QString(c)));
        QCOMPARE(list.Move(first, count, destination), moved);
        QCOMPARE(Outputs(list).join(QString()), order);
        // Each job keeps its id wherever it went.
        for (int i = 0; i < list.Count(); ++i)
            QCOMPARE(list.At(list.RowOf(ids[i])).Output(), QString(QChar(u'A' + i)));
    }

    void runningJobIsKeptAndSkipped()
    {
        JobList list;
        const quint64 a = list.Append(Job("/a", "A"));
        list.Append(Job("/b", "B"));
        list.Append(Job("/c", "C"));
        list.SetRunning(1);
        QVERIFY(!list.CanRemove(1, 1));
        // Rows 0 and 1 are asked for and row 1 is running. The whole request is refused, so the
        // waiting row 0 stays too and the count is still 3.
        QVERIFY(!list.Remove(0, 2));
        QCOMPARE(list.Count(), 3);
        QVERIFY(list.Remove(2, 1));
        QCOMPARE(list.NextWaiting(), 0);
        // The argument is a set of job ids to pass over. With A excluded, B running and C removed,
        // nothing is left, which is -1.
        QCOMPARE(list.NextWaiting({a}), -1);
        list.SetDone(1, 10);
        QCOMPARE(list.FinishedRows(), QList<int>{1});
        QCOMPARE(list.CountIn(QueueJob::State::Done), 1);
    }

    // What a done job went without is told until the job runs or waits again.
    void leftOutStaysWithTheDoneJob()
    {
        const QString leftOut = QStringLiteral("Left out: stream 3 (subtitle, ass, fra): AVI holds no subtitles");
        JobList list;
        list.Append(Job("/a", "A"));
        list.SetRunning(0);
        // The third argument is the note on what was left out; the summary puts it after the size,
        // behind a semicolon.
        list.SetDone(0, 1536 * 1024, leftOut);
        QCOMPARE(list.At(0).StateSummary(), QStringLiteral("done, 1.50 MiB; ") + leftOut);
        list.SetWaiting(0);
        QVERIFY(list.At(0).leftOut.isEmpty());
        list.SetRunning(0);
        // Done again without a note: the earlier one must not come back. A size this small is
        // given in bytes.
        list.SetDone(0, 5);
        QCOMPARE(list.At(0).StateSummary(), QStringLiteral("done, 5 bytes"));
    }

    // An interrupted job's output is the queue's own only while the file there is the
    // one its run left (same inode, size and time): a file the user saved at that name
    // after the crash is asked about, read back from the queue's file as after a restart.
    void interruptedOutputOwnedOnlyAsLeft_data()
    {
        QTest::addColumn<QString>("afterCrash");
        QTest::addColumn<bool>("asked");
        QTest::newRow("left as it was") << "" << false;
        QTest::newRow("partial removed, the user's file saved") << "replace" << true;
        QTest::newRow("written over in place") << "rewrite" << true;
        // Nothing is at the path, so there is nothing to ask about. The job does not own an output
        // either, as the last check of the test shows.
        QTest::newRow("removed") << "remove" << false;
    }

    void interruptedOutputOwnedOnlyAsLeft()
    {
        QFETCH(QString, afterCrash);
        QFETCH(bool, asked);
        QTemporaryDir dir;
        const QString output = dir.filePath("out.mkv");
        FileBytes::WriteAll(output, "partial output");
        // As a crash leaves it: running, with the mark of the file its run wrote.
        QueueJob job = Job("/in.avi", output);
        job.state = QueueJob::State::Running;
        job.ownOutput = true;
        // Of gives back an optional value, and taking it without a check relies on the file having
        // been written just above.
        FileMark written = *FileMark::Of(output);
        // While a run is going, its file's final size and time are not known, and -1 stands for
        // that. The rest of the mark still tells which file it is.
        written.size = written.mtimeNs = -1;
        job.outputMark = written;
        const QString path = dir.filePath(QueueStore::FileName);
        QVERIFY(QueueStore::Save(path, {job}));
        // The first start after the crash reads it back.
        JobList list;
        // Reset returns how many running jobs it turned into interrupted ones: 1 here, and 0 at
        // the later start, where the file already says interrupted.
        QCOMPARE(list.Reset(QueueStore::Load(path)), 1);
        QCOMPARE(list.At(0).state, QueueJob::State::Interrupted);
        QVERIFY(list.At(0).OwnsOutput());
        // The saved mark must by now hold the size and time found at this first start. Were they
        // still -1, the "rewrite" row, which keeps the same inode, could not be told from an
        // untouched file.
        QVERIFY(QueueStore::Save(path, list.Jobs()));
        // The partial file is renamed and not deleted, so its inode stays in use and the new file
        // cannot be given the same one. Both texts are 14 bytes long, so the size does not give
        // the change away.
        const QString held = dir.filePath("held");
        if (afterCrash == "replace") {
            // Another inode, the same size: the file is not the queue's.
            QVERIFY(QFile::rename(output, held));
            FileBytes::WriteAll(output, "the user's own");
        } else if (afterCrash == "rewrite") {
            QFile file(output);
            // Appending keeps the inode and grows the file from 14 to 18 bytes, so this row is
            // recognised by size and time.
            QVERIFY(file.open(QIODevice::Append));
            QVERIFY(file.write("more") == 4);
            file.close();
        } else if (afterCrash == "remove") {
            QVERIFY(QFile::remove(output));
        }
        // A later start (the program ended again in between) reads the file once more.
        JobList later;
        QCOMPARE(later.Reset(QueueStore::Load(path)), 0);
        QCOMPARE(later.At(0).state, QueueJob::State::Interrupted);
        QCOMPARE(ExistingOutputs::Find(later).size(), asked ? 1 : 0);
        // Owning is stricter than not being asked: after "remove" there is no question, but
        // OwnsOutput is false as well. It holds for the untouched file alone.
        QCOMPARE(later.At(0).OwnsOutput(), afterCrash.isEmpty());
    }

    // The run folders of a program that is gone go at the next start; those of a live
    // one (the same PID with its own start time) and names of another form stay.
    void runFoldersOfTheDeadGo()
    {
        QTemporaryDir temp;
        QProcess living;
        // A real process supplies a PID that is in use during the checks and can be ended at a
        // chosen moment.
        living.start("sleep", {"60"});
        QVERIFY(living.waitForStarted());
        const QString livingStart = RunFolders::StartOf(living.processId());
        QVERIFY(!livingStart.isEmpty());
        // The template ends in the six X characters that mkdtemp fills in; they are replaced by
        // hand to get a name as this very process would make it.
        const QString own = QFileInfo(RunFolders::Template("pass")).fileName().replace("XXXXXX", "aaaaaa");
        // By index: 0 belongs to this test and 1 to the living process. 2 has the living PID but
        // another start time, as when a PID is used again. 3 has a PID beyond what Linux hands
        // out. 4 lacks PID and start time, and 5 is of another kind.
        const QStringList made{
            own,
            QStringLiteral("trelvano-pass-%1-%2-bbbbbb").arg(living.processId()).arg(livingStart),
            QStringLiteral("trelvano-pass-%1-%2-cccccc").arg(living.processId()).arg(livingStart.toLongLong() + 1),
            QStringLiteral("trelvano-pass-999999999-1-dddddd"),
            QStringLiteral("trelvano-pass-eeeeee"),
            QStringLiteral("trelvano-machines-999999999-1-ffffff"),
        };
        for (const QString& name : made) {
            // A folder with a file inside it makes sure that removal goes all the way down, as a
            // plain rmdir would fail on it.
            QVERIFY(QDir(temp.path()).mkpath(name + "/inner"));
            FileBytes::WriteAll(temp.filePath(name + "/inner/x.log"), "log");
        }
        // The two that go are 2, with the wrong start time, and 3, with no such process. Folder 5
        // is just as dead but of the kind "machines", so it waits for its own call.
        QCOMPARE(RunFolders::RemoveOrphans("pass", temp.path()), 2);
        QStringList left = QDir(temp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        left.sort();
        QStringList kept{made[0], made[1], made[4], made[5]};
        kept.sort();
        QCOMPARE(left, kept);
        QCOMPARE(RunFolders::RemoveOrphans("machines", temp.path()), 1);
        living.kill();
        // A killed child keeps its PID until its parent has collected it. Without this wait the
        // process could still look alive and its folder would stay.
        living.waitForFinished();
        // Its owner gone, the living one's folder goes too.
        QCOMPARE(RunFolders::RemoveOrphans("pass", temp.path()), 1);
        QVERIFY(QFileInfo::exists(temp.filePath(made[0])));
    }

    // A job the file says runs was cut short by the program's end: it comes back
    // interrupted, and its output is the queue's own when the file its run wrote is there.
    void resetBringsRunningBackInterrupted()
    {
        QTemporaryDir dir;
        FileBytes::WriteAll(dir.filePath("A"), "partial");
        QueueJob running = Job("/a", dir.filePath("A"));
        running.state = QueueJob::State::Running;
        running.ownOutput = true;
        running.outputMark = FileMark::Of(dir.filePath("A"));
        running.percent = 50;
        QueueJob done = Job("/b", "B");
        done.state = QueueJob::State::Done;
        done.outputSize = 7;
        JobList list;
        list.Reset({running, done});
        QCOMPARE(list.At(0).state, QueueJob::State::Interrupted);
        QVERIFY(list.At(0).ownOutput);
        QVERIFY(!list.At(1).ownOutput);
        // An interrupted job counts as next to run although its state is not Waiting, so an
        // unfinished queue goes on after a restart.
        QCOMPARE(list.NextWaiting(), 0);
        // The 50 belonged to the run that was cut off; -1 stands for no progress known.
        QCOMPARE(list.At(0).percent, -1.0);
        QCOMPARE(list.At(1).state, QueueJob::State::Done);
        QCOMPARE(list.At(1).outputSize, qint64(7));
    }

    // ---------------------------------------------------------------- the file

    void storeFormat()
    {
        QueueJob failed = Job("C:\\in.avi", "/o/x.mp4");
        failed.state = QueueJob::State::Failed;
        failed.cause = "Unknown encoder 'x'";
        // The input holds a single backslash, which the file doubles. The two numbers -1 are a
        // start and duration that were not set, and the lines end in "\r\n".
        const QByteArray expected = "Job 1 = \"C:\\\\in.avi|/o/x.mp4|-1|-1||libx264||||128||aac\"\r\n"
                                    "Job 1 state = \"failed|Unknown encoder 'x'\"\r\n";
        QCOMPARE(QueueStore::Build({failed}).toLatin1(), expected);
    }

    void storeRoundTrip()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QueueStore::FileName);
        QList<QueueJob> jobs;
        // Blanks, quotes, a "#" and letters outside Latin-1 in one job, each of which a careless
        // writer could mistake for syntax or lose in the encoding.
        jobs << Job("/v/ä #1 \"q\".mkv", "/v/out 中.mp4");
        QueueJob running = Job("/v/b.avi", "/v/b.mp4", "libx265 -crf 26");
        running.state = QueueJob::State::Running;
        jobs << running;
        QueueJob done = Job("/v/c.avi", "/v/c.mp4");
        done.state = QueueJob::State::Done;
        // Larger than 32 bits can hold, so a size cut to an int on the way to the file or back
        // would show.
        done.outputSize = 123456789012;
        jobs << done;
        QueueJob failed = Job("/v/d.avi", "/v/d.mp4");
        failed.state = QueueJob::State::Failed;
        // The cause contains the separator itself. Reading has to split at the first bar alone and
        // leave the rest in the cause.
        failed.cause = "Error opening output file /v/d.mp4 | with a bar";
        jobs << failed;
        QueueJob stopped = Job("/v/e\\f.avi", "/v/e.mp4");
        stopped.state = QueueJob::State::Stopped;
        jobs << stopped;
        QVERIFY(QueueStore::Save(path, jobs));

        bool ok = false;
        const QList<QueueJob> back = QueueStore::Load(path, &ok);
        QVERIFY(ok);
        QCOMPARE(back.size(), jobs.size());
        for (qsizetype i = 0; i < jobs.size(); ++i)
            QCOMPARE(back[i].values, jobs[i].values);
        // Load reports "running" as it was saved; JobList::Reset is what makes it interrupted.
        QCOMPARE(States(back), QStringList({"waiting", "running", "done|123456789012",
                                            "failed|Error opening output file /v/d.mp4 | with a bar", "stopped"}));
    }

    void storeReadsHandEdits()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QueueStore::FileName);
        FileBytes::WriteAll(path, "# my queue\r\n"
                                       "Job 7 = \"/a.avi|/a.mp4|-1|-1||||||||\"\r\n"
                                       "Job 7 state = \"DONE|12\"\r\n"
                                       "Job 2 = \"too|few|fields\"\r\n"
                                       "Job 3 = \"/c.avi|/c.mp4|-1|-1||||||||\"\r\n"
                                       "Job 3 state = \"something else\"\r\n"
                                       "Other = \"x\"\r\n"
                                       "Job 9 = \"/d.avi|/d.mp4|-1|-1||||||||\"\r\n");
        QueueStore::Rest rest;
        const QList<QueueJob> jobs = QueueStore::Load(path, nullptr, &rest);
        // Jobs 7, 3 and 9 are read and Job 2 is not, having three fields. They come in the order
        // of their lines, not of their numbers: "done|12" from Job 7 is first.
        QCOMPARE(jobs.size(), 3);
        // The state word is read in any letter case. An unknown word and a missing state line both
        // mean waiting, so the job is kept and will run.
        QCOMPARE(States(jobs), QStringList({"done|12", "waiting", "waiting"}));
        QCOMPARE(jobs[2].Output(), QStringLiteral("/d.mp4"));
        // What is no job stays, as it stood; the comment is no line of the queue's.
        QCOMPARE(rest.lines, QStringList({"Job 2 = \"too|few|fields\"", "Other = \"x\""}));
        // Three jobs take two lines each, so the seventh piece, index 6, is where the kept lines
        // begin. They follow the jobs unchanged.
        QCOMPARE(QueueStore::Build(jobs, rest).section(QStringLiteral("\r\n"), 6),
                 QStringLiteral("Job 2 = \"too|few|fields\"\r\nOther = \"x\"\r\n"));
        // Set to true beforehand, so the check below proves that Load itself reports the missing
        // file.
        bool ok = true;
        QVERIFY(QueueStore::Load(dir.filePath("none.ini"), &ok).isEmpty());
        QVERIFY(!ok);
    }


    // A hand-edited file in UTF-8 is written back in UTF-8, its kept lines byte for byte.
    void storeKeepsTheFileEncoding()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QueueStore::FileName);
        // The two bytes C3 A9 are "é" in UTF-8. With two fields the line is no job, so it has to
        // survive as a kept line, bytes and all.
        const QByteArray odd = "Job 1 = \"/Vid\xC3\xA9os/dup.avi|x\"";
        FileBytes::WriteAll(path, "Job 1 = \"/Vid\xC3\xA9os/a.avi|/a.mp4|-1|-1||||||||\"\r\n" + odd + "\r\n");
        QueueStore::Rest rest;
        const QList<QueueJob> jobs = QueueStore::Load(path, nullptr, &rest);
        QCOMPARE(jobs.size(), 1);
        QCOMPARE(jobs[0].Input(), QString::fromUtf8("/Vid\u00e9os/a.avi"));
        QCOMPARE(rest.encoding, NameValueCollection::Encoding::Utf8);
        QString why;
        // The same Rest goes back into Save: it carries the encoding as well as the kept lines.
        // Saving without it would lose both.
        QVERIFY(QueueStore::Save(path, jobs, rest, &why));
        // The one difference from the original is the added state line, as a job is written with
        // its state even when the file had none.
        QCOMPARE(FileBytes::ReadAll(path), "Job 1 = \"/Vid\xC3\xA9os/a.avi|/a.mp4|-1|-1||||||||\"\r\n"
                                           "Job 1 state = \"waiting\"\r\n" + odd + "\r\n");
    }

    // The writer thread: requests made while it writes are coalesced, the last one is
    // what the file holds, Flush waits for it, and one still waiting when the writer
    // goes is written all the same.
    void saverWritesTheNewestRequest()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QueueStore::FileName);
        QList<QueueJob> jobs;
        quint64 last = 0;
        {
            // The block sets the saver's lifetime: its destructor at the closing brace is part of
            // what is tested.
            QueueSaver saver;
            for (int i = 0; i < 2000; ++i) {
                jobs << Job(QString("/in/%1.avi").arg(i), QString("/out/%1.mp4").arg(i));
                // Request returns a number for the request without waiting for the write. Keeping
                // the last one lets the test check which request Flush reports on.
                last = saver.Request(path, jobs, {});
            }
            const QueueSaver::Result result = saver.Flush();
            QCOMPARE(result.request, last);
            QVERIFY2(result.ok, qPrintable(result.why));
            // Fewer writes than requests shows that waiting requests were replaced by newer ones.
            // The exact number depends on timing, so only the bounds are checked.
            QVERIFY(saver.Writes() >= 1 && saver.Writes() < 2000);
            JobList list;
            list.Reset(QueueStore::Load(path));
            QCOMPARE(Outputs(list).size(), 2000);
            QCOMPARE(Outputs(list).last(), QStringLiteral("/out/1999.mp4"));

            jobs.removeFirst();
            // No Flush follows, so the destructor has to see this request through. The file then
            // starts with "/out/1.mp4" and has 1999 jobs, where an unwritten request would leave
            // 2000.
            saver.Request(path, jobs, {});
        }
        JobList list;
        list.Reset(QueueStore::Load(path));
        QCOMPARE(Outputs(list).size(), 1999);
        QCOMPARE(Outputs(list).first(), QStringLiteral("/out/1.mp4"));

        QueueSaver failing;
        // The folder is not created for the caller. The write fails on the other thread, and Flush
        // is where the reason comes back, in the system's own words.
        failing.Request(dir.filePath("no such folder/q.ini"), jobs, {});
        const QueueSaver::Result result = failing.Flush();
        QVERIFY(!result.ok);
        QCOMPARE(result.why, QStringLiteral("No such file or directory"));
    }
};

// Provides main() and runs the slots. The moc output has to be included after it because a class
// with Q_OBJECT is defined in this source and not in a header.
QTEST_MAIN(TestQueueCore)
#include "tst_queue_core.moc"
