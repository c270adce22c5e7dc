// scripts/apt-mirror, which scripts/ffmpeg7 asks for the archive to fetch ffmpeg 7.1
// from: this machine's apt sources and nothing else, in both of apt's formats.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "RunProgram.h"
#include "TestPaths.h"

namespace {

QString Script(const QString& name)
{
    return TestPaths::SourceDir() + "/scripts/" + name;
}

// Creates the parent folder first, since opening a file for writing does not.
bool Write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Runs the real script on a made-up apt folder passed as its argument, so the results do not
// depend on the sources of the machine running the tests.
class TestAptMirror : public QObject {
    Q_OBJECT

private slots:
    void readsTheSources_data()
    {
        // Names and contents alternate in one flat list; the names are relative to the made-up
        // folder.
        QTest::addColumn<QStringList>("files"); // name, contents, name, contents...
        QTest::addColumn<QString>("mirror");    // empty: none found
        // The comment line inside the stanza must be skipped without ending it.
        const QByteArray debian = "Types: deb\n# a comment\nURIs: http://mirror.example/debian\nSuites: bookworm\n"
                                  "Components: main\n";
        const QByteArray security = "Types: deb\nURIs: http://mirror.example/debian-security\n"
                                    "Suites: bookworm-security\nComponents: main\n";
        // The security archive comes first here, so taking simply the first URI would give the
        // wrong answer. The added newline makes the blank line that separates the two stanzas.
        QTest::newRow("deb822, security after") << QStringList{"sources.list.d/debian.sources", security + "\n" + debian}
                                                << "http://mirror.example/debian";
        // A deb-src entry offers no binary packages, so it does not count as a mirror.
        QTest::newRow("deb822, only the source packages") << QStringList{"sources.list.d/src.sources",
                                                                         "Types: deb-src\nURIs: http://src.example/debian\n"}
                                                          << "";
        // "Enabled: no" must rule out its own stanza only; the one after it still counts.
        QTest::newRow("deb822, disabled stanza first")
            << QStringList{"sources.list.d/a.sources",
                           "Types: deb\nEnabled: no\nURIs: http://off.example/debian\n\n" + debian}
            << "http://mirror.example/debian";
        // deb stands second among the types and still counts, and of the two URIs the first is
        // expected.
        QTest::newRow("deb822, several URIs") << QStringList{"sources.list.d/a.sources",
                                                             "Types: deb-src deb\nURIs: https://one.example/debian https://two.example/debian\n"}
                                              << "https://one.example/debian";
        // The bracketed options contain a blank, so splitting the line at blanks and taking the
        // second word would give part of the options instead of the URI.
        QTest::newRow("one-line, options with blanks")
            << QStringList{"sources.list", "# deb http://commented.example/debian bookworm main\n"
                                           "deb-src http://src.example/debian bookworm main\n"
                                           "deb [arch=amd64 signed-by=/usr/share/keyrings/x.gpg] http://list.example/debian bookworm main\n"}
            << "http://list.example/debian";
        // The security line is passed over in this format too, and an ftp address is accepted.
        QTest::newRow("one-line in sources.list.d") << QStringList{"sources.list.d/m.list",
                                                                   "deb http://security.example/debian-security bookworm-security main\n"
                                                                   "deb ftp://ftp.example/debian bookworm main\n"}
                                                    << "ftp://ftp.example/debian";
        // The name must end in .list; having it in the middle is not enough.
        QTest::newRow("a disabled list is not read") << QStringList{"sources.list.d/m.list.disabled",
                                                                    "deb http://off.example/debian bookworm main\n"}
                                                     << "";
        QTest::newRow("nothing at all") << QStringList{} << "";
        // A security archive alone is the same as finding none, not a last resort.
        QTest::newRow("security only") << QStringList{"sources.list.d/debian.sources", security} << "";
    }

    void readsTheSources()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, mirror);
        QTemporaryDir etc;
        QVERIFY(QDir().mkpath(etc.filePath("sources.list.d")));
        // Takes a name and its contents per step, so {"a", "x", "b", "y"} writes two files; an
        // empty list writes none and leaves the folder bare.
        for (int i = 0; i + 1 < files.size(); i += 2)
            QVERIFY(Write(etc.filePath(files[i]), files[i + 1].toUtf8()));
        QString output;
        const int code = RunProgram(Script("apt-mirror"), {etc.path()}, &output, 20000);
        // An empty mirror stands for the expected failure: exit code 1 and a message naming the
        // folder that was searched.
        if (mirror.isEmpty()) {
            QCOMPARE(code, 1);
            QVERIFY2(output.startsWith("apt-mirror: no Debian archive in " + etc.path()), qPrintable(output));
        } else {
            QCOMPARE(code, 0);
            // RunProgram joins stderr to stdout, so the exact match also shows that the script
            // printed no warnings beside the address.
            QCOMPARE(output, mirror + "\n");
        }
    }

    // The scripts name no archive of their own to fall back on.
    void noMirrorHostInTheScripts()
    {
        // The whole text of a script is searched, so an address in a comment counts as well.
        const QRegularExpression url(QStringLiteral("(https?|ftp)://|debian\\.org"));
        QStringList named;
        // Lists the files directly in the folder; subfolders are not entered.
        QDirIterator it(TestPaths::SourceDir() + "/scripts", QDir::Files);
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            if (url.match(QString::fromUtf8(file.readAll())).hasMatch())
                named << it.fileName();
        }
        QCOMPARE(named, QStringList());
    }
};

QTEST_MAIN(TestAptMirror)
#include "tst_apt_mirror.moc"
