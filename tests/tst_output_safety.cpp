// What Convert and Copy may write: never the input, whatever spelling names it; an
// existing output only after the user says so; a name starting with "-" as a file.
// The runs are real ffmpeg runs, so a check that let one through would show in the
// bytes of the files.

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <unistd.h>

#include "AppFixture.h"
#include "AppState.h"
#include "Converter.h"
#include "Media.h"
#include "RecordingDesktop.h"
#include "SameFile.h"
#include "TestPaths.h"
#include "frmVideoConvert.h"

namespace {

// Returns the raw SHA-1 digest of the whole file, read into memory at once. A file that cannot be
// opened gives an empty array, so two unreadable files compare equal; the test that compares
// hashes also measures the clip's duration.
QByteArray Hash(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1);
}

} // namespace

// Every data row starts from a fresh folder made in init. A test then goes through Prepare, Open,
// Fill and Press in that order, and looks at three records: what the desktop was asked to show,
// the signals in m_events, and the files on disk.
class TestOutputSafety : public QObject {
    Q_OBJECT

private:
    // Takes the place of the real desktop for as long as this object lives, so messages and
    // questions are recorded and answered from lists instead of waiting for a click.
    RecordingDesktop m_desktop;
    std::unique_ptr<AppFixture::ProgramFolder> m_folder;
    // Created by Open and not deleted in this class; the QPointer turns null once the window is
    // destroyed.
    QPointer<frmVideoConvert> m_window;
    QString m_ffmpeg;
    // Prepare moves the whole process into the test's folder; this is the way back.
    QString m_savedCurrent;
    // The converter's signals in the order they came: a start as its code in decimal ("0" or "2"),
    // an end as "converted".
    QStringList m_events;

    // The folder of a test: the clip in.mp4, a folder "sub", a symlink "linked" to
    // the folder and a hard link "hard.mp4" to the clip. The working folder is it.
    QString Prepare()
    {
        // The path ends with a slash, so file names are appended to it directly.
        const QString folder = m_folder->Path();
        if (Media::MakeClip(folder, "in.mp4", 1.0).isEmpty())
            return {};
        QDir(folder).mkdir("sub");
        // chopped(1) takes the trailing slash off the target. The link lies inside the folder it
        // points to, so "linked/in.mp4" and "in.mp4" reach one file by two paths.
        QFile::link(folder.chopped(1), folder + "linked");
        ::link(qPrintable(folder + "in.mp4"), qPrintable(folder + "hard.mp4"));
        // The same bytes in a file of its own: a check that compared contents would take this one
        // for the input.
        QFile::copy(folder + "in.mp4", folder + "copy.mp4");
        // Relative names such as "in.mp4" and "-out.avi" are resolved against the working folder,
        // by the program and by the ffmpeg it starts.
        QDir::setCurrent(folder);
        return folder;
    }

    void Open()
    {
        m_window = new frmVideoConvert();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        auto* converter = m_window->findChild<Converter*>("Converter1");
        // Connected before anything is pressed, so an empty m_events afterwards means that no run
        // was started.
        connect(converter, &Converter::StartOperation, this, [this](qint16 code) { m_events << QString::number(code); });
        connect(converter, &Converter::Converted, this, [this] { m_events << "converted"; });
    }

    // The twelve values of the window: the two files, the whole clip, options ffmpeg
    // 5.1 and later take.
    void Fill(const QString& input, const QString& output)
    {
        // The position in the list is the field number given to SetFormValue, so the order
        // matters: 0 is the input, 1 the output.
        const QStringList values{input, output, "-1", "-1", "320x240", "mpeg4", "25", "1.3333", "2", "64", "44100", "mp2"};
        for (int i = 0; i < values.size(); ++i)
            m_window->SetFormValue(i, values[i]);
    }

    void Press(const QString& operation)
    {
        // Any text other than "Convert" presses the copy button. The wait for the runs comes
        // before the return, so callers can check events and files at once.
        m_window->findChild<QPushButton*>(operation == "Convert" ? "CmdConvert" : "CmdCopy")->click();
        AppFixture::AwaitRuns();
    }

    // The log of the last run.
    QString Log() const
    {
        // The collected output can hold more than one run; RunStart is the offset from which the
        // last one is cut out.
        auto* converter = m_window->findChild<Converter*>("Converter1");
        return converter->CollectedOutput().mid(converter->RunStart());
    }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips all the tests of the class, since they share this one
        // ffmpeg path.
        m_ffmpeg = TestPaths::Program("ffmpeg");
        if (m_ffmpeg.isEmpty())
            QSKIP("ffmpeg is not installed");
        m_savedCurrent = QDir::currentPath();
    }

    void init()
    {
        m_folder = AppFixture::FreshStart();
        QVERIFY(m_folder);
        AppState::ConverterPath() = m_ffmpeg;
        // The recording desktop lives as long as the test object, so its lists would otherwise
        // carry messages and unused answers over into the next row.
        m_desktop.messages.clear();
        m_desktop.questions.clear();
        m_desktop.questionAnswers.clear();
        m_events.clear();
    }

    void cleanup()
    {
        // The process leaves the folder before the folder is removed; otherwise the next test
        // would start in a working folder that no longer exists.
        QDir::setCurrent(m_savedCurrent);
        AppFixture::ResetProcess();
        m_folder.reset();
    }

    // The check itself, over the spellings that name one file.
    void sameFile_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("same");
        // "@" stands for the test's folder with its slash: with "/t/" the text "@/in.mp4" becomes
        // "/t//in.mp4". Rows without "@" stay relative and depend on the working folder.
        QTest::newRow("the same text") << "in.mp4" << "in.mp4" << true;
        QTest::newRow("/./ in the path") << "@in.mp4" << "@./in.mp4" << true;
        QTest::newRow("// in the path") << "@in.mp4" << "@/in.mp4" << true;
        QTest::newRow("a detour through ..") << "@in.mp4" << "@sub/../in.mp4" << true;
        QTest::newRow("a symlinked folder") << "@in.mp4" << "@linked/in.mp4" << true;
        QTest::newRow("a hard link") << "@in.mp4" << "@hard.mp4" << true;
        QTest::newRow("relative and absolute") << "in.mp4" << "@in.mp4" << true;
        QTest::newRow("absolute and relative through ./") << "@in.mp4" << "./sub/../in.mp4" << true;
        QTest::newRow("a copy is another file") << "@in.mp4" << "@copy.mp4" << false;
        // The folder is reached through the link, but there is no file at the end of the path yet,
        // so nothing can be overwritten.
        QTest::newRow("an output not there yet") << "@in.mp4" << "@linked/new.mp4" << false;
        // Equal text is not enough: when no such file exists, the answer is false.
        QTest::newRow("no input") << "@missing.mp4" << "@missing.mp4" << false;
        QTest::newRow("no output name") << "@in.mp4" << "" << false;
    }

    void sameFile()
    {
        QFETCH(QString, input);
        QFETCH(QString, output);
        QFETCH(bool, same);
        const QString folder = Prepare();
        QVERIFY(!folder.isEmpty());
        input.replace("@", folder);
        output.replace("@", folder);
        QCOMPARE(SameFile::IsSameFile(input, output), same);
    }

    // Through the window: a message that names the file, nothing started, the input
    // untouched to the byte.
    void runOntoTheInputIsRefused_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("output");
        // Two operations times five spellings give ten rows, each with its own window and clip.
        for (const char* operation : {"Convert", "Copy"}) {
            QTest::addRow("%s, /./", operation) << operation << "@./in.mp4";
            QTest::addRow("%s, //", operation) << operation << "@/in.mp4";
            QTest::addRow("%s, a symlinked folder", operation) << operation << "@linked/in.mp4";
            QTest::addRow("%s, a hard link", operation) << operation << "@hard.mp4";
            QTest::addRow("%s, relative", operation) << operation << "in.mp4";
        }
    }

    void runOntoTheInputIsRefused()
    {
        QFETCH(QString, operation);
        QFETCH(QString, output);
        const QString folder = Prepare();
        QVERIFY(!folder.isEmpty());
        output.replace("@", folder);
        const QByteArray before = Hash(folder + "in.mp4");
        Open();
        Fill(folder + "in.mp4", output);
        // Two yes answers lie ready, so that a mere "Replace it?" question would let the run
        // through. The refusal has to come without asking.
        m_desktop.questionAnswers = {true, true};
        Press(operation);

        QCOMPARE(m_events, QStringList());
        QVERIFY(m_desktop.questions.isEmpty());
        QCOMPARE(m_desktop.messages.size(), 1);
        const QString told = m_desktop.messages.first().text;
        // The message must hold the output as the user spelled it, for example with "/./", and the
        // input's path next to it.
        QVERIFY2(told.contains(output) && told.contains(folder + "in.mp4") && told.contains("Nothing was started"),
                 qPrintable(told));
        QCOMPARE(m_desktop.messages.first().owner, static_cast<QWidget*>(m_window.data()));
        QCOMPARE(Hash(folder + "in.mp4"), before);
        QVERIFY(Media::Duration(folder + "in.mp4") > 0.9);
    }

    // An existing output: the question, then the run or nothing.
    void existingOutputIsReplacedOnlyAfterYes_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("answer");
        QTest::newRow("Convert, No") << "Convert" << false;
        QTest::newRow("Convert, Yes") << "Convert" << true;
        QTest::newRow("Copy, No") << "Copy" << false;
        QTest::newRow("Copy, Yes") << "Copy" << true;
    }

    void existingOutputIsReplacedOnlyAfterYes()
    {
        QFETCH(QString, operation);
        QFETCH(bool, answer);
        const QString folder = Prepare();
        QVERIFY(!folder.isEmpty());
        const QString output = folder + "old output.avi";
        // This text is no video, so a duration above 0.5 s later can only come from a file that
        // ffmpeg wrote in its place.
        QVERIFY(m_folder->Write("old output.avi", "the user's old file"));
        Open();
        Fill(folder + "in.mp4", output);
        m_desktop.questionAnswers = {answer};
        Press(operation);

        QCOMPARE(m_desktop.questions.size(), 1);
        QCOMPARE(m_desktop.questions.first().text, "The output file " + output + " exists. Replace it?");
        QCOMPARE(m_desktop.questions.first().owner, static_cast<QWidget*>(m_window.data()));
        QVERIFY(m_desktop.messages.isEmpty());
        if (!answer) {
            QCOMPARE(m_events, QStringList());
            // After No the old bytes must still be there, not an emptied file.
            QCOMPARE(m_folder->Read("old output.avi"), QByteArray("the user's old file"));
            return;
        }
        // A copy replaces the file only with -y: ffmpeg otherwise asks on its input
        // (which is empty) and gives up.
        QCOMPARE(m_events, QStringList({operation == "Convert" ? "0" : "2", "converted"}));
        // This is what ffmpeg says when it declines to overwrite a file.
        QVERIFY2(!Log().contains("already exists"), qPrintable(Log()));
        QVERIFY2(Media::Duration(output) > 0.5, qPrintable(Log()));
        // 2 is the code of a copy; the second argument of BuildCommandLine decides whether -y is
        // put in.
        if (operation == "Copy") {
            auto* converter = m_window->findChild<Converter*>("Converter1");
            // -y after the copy's codecs, the stream mapping between it and the output.
            const QString line = converter->BuildCommandLine(2, true);
            QVERIFY2(line.contains(" -vcodec copy -acodec copy -y -map ") && line.endsWith(" \"" + output + "\""),
                     qPrintable(line));
            QVERIFY(!converter->BuildCommandLine(2, false).contains(" -y "));
        }
    }

    // The counterpart of the test above: with no file of that name, a question would be one too
    // many.
    void newOutputAsksNothing()
    {
        const QString folder = Prepare();
        QVERIFY(!folder.isEmpty());
        Open();
        Fill(folder + "in.mp4", folder + "new.avi");
        Press("Convert");
        QVERIFY(m_desktop.questions.isEmpty());
        QCOMPARE(m_events, QStringList({"0", "converted"}));
        QVERIFY2(Media::Duration(folder + "new.avi") > 0.5, qPrintable(Log()));
    }

    // A relative output name that starts with "-" is a file, not an option.
    void outputNameStartingWithADash_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("name");
        QTest::newRow("Convert") << "Convert" << "-out.avi";
        QTest::newRow("Copy") << "Copy" << "-out.mp4";
        QTest::newRow("Convert, a lone dash and blanks") << "Convert" << "- a b.avi";
    }

    void outputNameStartingWithADash()
    {
        QFETCH(QString, operation);
        QFETCH(QString, name);
        const QString folder = Prepare();
        QVERIFY(!folder.isEmpty());
        Open();
        // Both names are relative, so input and output are found only because Prepare changed the
        // working folder.
        Fill("in.mp4", name);
        auto* converter = m_window->findChild<Converter*>("Converter1");
        // "-out.avi" has to end the command line as "./-out.avi" in quotes: the same file, but no
        // longer starting with a dash.
        QVERIFY(converter->BuildCommandLine(operation == "Convert" ? 0 : 2).endsWith("\"./" + name + "\""));
        Press(operation);
        QVERIFY(m_desktop.messages.isEmpty());
        QVERIFY2(!Log().contains("Unrecognized option"), qPrintable(Log()));
        // The result is looked up under the plain name in the folder, which shows that the "./"
        // did not become part of the name.
        QVERIFY2(Media::Duration(folder + name) > 0.5, qPrintable(Log()));
    }
};

QTEST_MAIN(TestOutputSafety)
#include "tst_output_safety.moc"
