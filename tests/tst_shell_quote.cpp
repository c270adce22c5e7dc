/*
 * Checks shell quoting in two ways. Tables fix the exact text that Quote() gives for one word and
 * Command() for a whole command line. Then real shells run such a command line, with printf
 * sending its arguments back, and the words received must equal the words quoted.
 */
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "ShellQuote.h"

class TestShellQuote : public QObject {
    Q_OBJECT

    // The words a shell makes of the text, as a real program receives them.
    static QStringList WordsSeenBy(const QString& shell, const QString& text)
    {
        QProcess sh;
        sh.start(shell, {"-c", text});
        // A failure comes back as a single odd word, so the caller's comparison fails and shows
        // the shell's own error text.
        if (!sh.waitForFinished(10000) || sh.exitCode() != 0)
            return {"<" + shell + " failed: " + QString::fromUtf8(sh.readAllStandardError()) + ">"};
        // An argument cannot contain NUL, so splitting there is exact even for words with
        // newlines. Output of "a", NUL, NUL splits into "a", "" and "": dropping the last leaves
        // "a" and the genuine empty word.
        QStringList words = QString::fromUtf8(sh.readAllStandardOutput()).split(QChar(0));
        words.removeLast(); // after the last NUL
        return words;
    }

private slots:
    void quote_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("option") << "-vcodec" << "-vcodec";
        QTest::newRow("path") << "/usr/bin/ffmpeg" << "/usr/bin/ffmpeg";
        QTest::newRow("size") << "320x240" << "320x240";
        QTest::newRow("ratio") << "16:9" << "16:9";
        // Without the quotes an empty argument would vanish from the command line.
        QTest::newRow("empty") << "" << "''";
        QTest::newRow("blank") << "my clip.mp4" << "'my clip.mp4'";
        // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped quote
        // is added and the quoting is opened again: 'it' then \' then 's'.
        QTest::newRow("single quote") << "it's" << "'it'\\''s'";
        QTest::newRow("only a quote") << "'" << "''\\'''";
        QTest::newRow("double quote") << "a\"b" << "'a\"b'";
        QTest::newRow("dollar") << "$HOME" << "'$HOME'";
        QTest::newRow("leading tilde") << "~/x" << "'~/x'";
        // Some shells, zsh among them, replace a leading =name by the path of that program; an
        // equals sign further in is harmless for an argument.
        QTest::newRow("leading equals") << "=ffmpeg" << "'=ffmpeg'";
        QTest::newRow("inner equals") << "a=b" << "a=b";
        QTest::newRow("hash") << "#1" << "'#1'";
        QTest::newRow("glob") << "*.mp4" << "'*.mp4'";
        QTest::newRow("newline") << "a\nb" << "'a\nb'";
        QTest::newRow("chinese") << "视频.mp4" << "'视频.mp4'";
    }

    void quote()
    {
        QFETCH(QString, argument);
        QFETCH(QString, quoted);
        QCOMPARE(ShellQuote::Quote(argument), quoted);
    }

    // The first word follows a stricter rule than the arguments after it: "x" stays bare as an
    // argument, while "ffmpeg" in front is quoted although it holds no special character.
    void programWord_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QString>("text");
        QTest::newRow("path stays bare") << QStringList{"/usr/bin/ffmpeg", "-i", "a b"} << "/usr/bin/ffmpeg -i 'a b'";
        // Quoted, a name is never an alias, a keyword or an assignment.
        QTest::newRow("bare name quoted") << QStringList{"ffmpeg", "-i", "x"} << "'ffmpeg' -i x";
        QTest::newRow("keyword") << QStringList{"time", "x"} << "'time' x";
        // As an argument a=b stays bare, but in front the shell would take it for a variable
        // assignment and run x.
        QTest::newRow("assignment") << QStringList{"A=1", "x"} << "'A=1' x";
        QTest::newRow("path with blank") << QStringList{"/opt/my tools/ffmpeg"} << "'/opt/my tools/ffmpeg'";
        QTest::newRow("nothing") << QStringList{} << "";
    }

    void programWord()
    {
        QFETCH(QStringList, command);
        QFETCH(QString, text);
        QCOMPARE(ShellQuote::Command(command), text);
    }

    // Whatever the words hold, the shell hands exactly them to the program.
    void shellSeesTheSameWords_data()
    {
        QTest::addColumn<QString>("shell");
        QTest::newRow("sh") << "sh";
        if (!QStandardPaths::findExecutable("bash").isEmpty())
            QTest::newRow("bash") << "bash";
    }

    void shellSeesTheSameWords()
    {
        QFETCH(QString, shell);
        // The full path makes the shell start the printf program instead of its builtin.
        const QString printf = QStandardPaths::findExecutable("printf");
        QVERIFY(!printf.isEmpty());
        const QStringList words = {
            "plain", "", " ", "two  blanks", "tab\there", "it's", "''", "\"quoted\"", "a\"\"b",
            "$HOME", "${PATH}", "$(touch /tmp/trelvano-shellquote-pwned)", "`id`", "a;b", "a&b", "a|b",
            "a>b", "<in", "line\nbreak", "cr\rhere", "back\\slash", "\\", "*", "?", "[ab]", "{a,b}",
            "~", "~root", "#hash", "!bang", "!!", "%1", "=ls", "a=b", "-", "--", "-i",
            "视频 文件.mp4", "🎬 clip.mkv", "é", "ends with blank ", "\xE2\x80\x8Bzero width"};
        // A file left by an earlier run would fail the check below, which takes its existence as
        // proof that the shell ran the $(touch ...) word.
        QFile::remove("/tmp/trelvano-shellquote-pwned");
        // The format is %s\0, which printf repeats for each argument, ending each with a NUL. Its
        // backslash has to survive the quoting too.
        QStringList command = {printf, "%s\\0"};
        command += words;
        QCOMPARE(WordsSeenBy(shell, ShellQuote::Command(command)), words);
        QVERIFY(!QFile::exists("/tmp/trelvano-shellquote-pwned"));

        // A bare program name is still looked up on PATH.
        QCOMPARE(WordsSeenBy(shell, ShellQuote::Command({"printf", "%s\\0", "x y"})), QStringList{"x y"});
    }
};

// No application object is created; waitForFinished() blocks by itself and needs no event loop.
QTEST_APPLESS_MAIN(TestShellQuote)
#include "tst_shell_quote.moc"
