// The settings' names, declared once, the four options as the core loads, saves
// and publishes them, and the settings written as they change.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "AppState.h"
#include "ModCommonRoutine.h"
#include "NameValueCollection.h"
#include "OptionSettings.h"
#include "SettingKeys.h"
#include "SettingsSaver.h"

class TestSettings : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void init()
    {
        AppState::Reset();
        // The trailing slash matters: names are appended to this folder directly, as
        // proposedProgram() does.
        AppState::AppFolder() = m_dir.path() + '/';
    }

    void names()
    {
        QCOMPARE(SettingKeys::FormValues(),
                 (QStringList{"Input", "Output", "Start", "Duration", "VideoQuality", "VideoFormat", "VideoFrameRate",
                              "VideoAspectRatio", "AudioChannels", "AudioQuality", "AudioHz", "AudioFormat"}));
        QCOMPARE(SettingKeys::FrameKeys(), (QStringList{"Top", "Left", "Height", "Width"}));
        QCOMPARE(SettingKeys::FrameKey(SettingKeys::Frame::Width), QString("Width"));
    }

    // An empty store: every option its default; the player is proposed.
    void defaults()
    {
        const OptionSettings options = OptionSettings::Load();
        QCOMPARE(options.converterExecutable, QString());
        // The expected value comes from the same lookup, so the test holds with or without ffplay
        // installed.
        QCOMPARE(options.playerExecutable, OptionSettings::ProposedProgram("ffplay"));
        QCOMPARE(options.autoPlay, int(OptionSettings::Clear));
        QCOMPARE(options.autoSave, int(OptionSettings::Clear));
    }

    void loadSaveAndPublish()
    {
        // A reference to the store itself, so the reads after Save() below see what it wrote.
        NameValueCollection& settings = AppState::ConverterSettings();
        settings.setItem("Converter_Options_ConverterExecutable", "/opt/ff mpeg");
        settings.setItem("Converter_Options_PlayerExecutable", "");
        // The blanks around the digit are ignored, giving Grey (2); "yes" is no number and falls
        // back to Clear.
        settings.setItem("Converter_Options_AutoPlay", " 2 ");
        settings.setItem("Converter_Options_AutoSave", "yes");
        OptionSettings options = OptionSettings::Load();
        QCOMPARE(options.converterExecutable, QString("/opt/ff mpeg"));
        QCOMPARE(options.playerExecutable, QString());   // stored empty is not absent
        QCOMPARE(options.autoPlay, int(OptionSettings::Grey));
        QCOMPARE(options.autoSave, int(OptionSettings::Clear));

        options.Publish();
        QCOMPARE(AppState::ConverterPath(), QString("/opt/ff mpeg"));
        QCOMPARE(AppState::PlayerPath(), QString());
        QVERIFY(AppState::AutoPlayEnabled());   // grey counts as on

        // These change the local copy; the store follows with Save(), the AppState values with
        // Publish().
        options.autoPlay = OptionSettings::Clear;
        options.autoSave = OptionSettings::Checked;
        options.playerExecutable = "/usr/bin/ffplay";
        options.Save();
        QCOMPARE(settings.Item("Converter_Options_AutoPlay"), QString("0"));
        QCOMPARE(settings.Item("Converter_Options_AutoSave"), QString("1"));
        QCOMPARE(settings.Item("Converter_Options_PlayerExecutable"), QString("/usr/bin/ffplay"));
        options.Publish();
        // The first Publish() had turned this on through grey, so false here shows that the second
        // one replaced it.
        QVERIFY(!AppState::AutoPlayEnabled());
    }

    // Blanks around the number are dropped and 0, 1 and 2 are taken as they are. Anything else
    // gives 0: numbers outside the range such as 3 and -1, letters, and empty text.
    void stateFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("state");
        QTest::newRow("0") << "0" << 0;
        QTest::newRow("1") << "1" << 1;
        QTest::newRow("2 with blanks") << " 2 " << 2;
        QTest::newRow("3") << "3" << 0;
        QTest::newRow("-1") << "-1" << 0;
        QTest::newRow("letters") << "on" << 0;
        QTest::newRow("empty") << "" << 0;
    }

    void stateFromText()
    {
        QFETCH(QString, text);
        QFETCH(int, state);
        QCOMPARE(OptionSettings::StateFromText(text), state);
    }

    // A burst of changes is one write, merged into the file as it is then: what
    // another program or a hand edit put there stays, notes included.
    void burstOfChangesIsOneWrite()
    {
        const QString path = m_dir.filePath("ConverterSettings.ini");
        QFile::remove(path);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("# mine\r\nConverter_Form_Input = \"/old.mp4\"\r\n");
        }
        NameValueCollection& settings = AppState::ConverterSettings();
        settings.setFileName(path);
        QVERIFY(settings.LoadContents());
        SettingsSaver saver(settings);
        {
            // Meanwhile another program adds a setting of its own.
            QFile file(path);
            QVERIFY(file.open(QIODevice::Append));
            file.write("Converter_Queue_JobsAtOnce = \"2\"\r\n");
        }
        for (int i = 0; i < 20; ++i)
            ModCommonRoutine::WriteSetting("Converter", "Form", "Input", QStringLiteral("/in%1.mp4").arg(i));
        ModCommonRoutine::WriteSetting("Converter", "Form", "Output", "/out.mkv");
        // Written from the event loop, once, without a flush.
        QTRY_COMPARE_WITH_TIMEOUT(saver.Writes(), 1, 60000);
        QVERIFY(saver.Flush().ok);
        QCOMPARE(saver.Writes(), 1);
        QVERIFY(!settings.HasPendingChanges());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("# mine\r\nConverter_Form_Input = \"/in19.mp4\"\r\nConverter_Queue_JobsAtOnce = "
                                            "\"2\"\r\nConverter_Form_Output = \"/out.mkv\"\r\n"));
        // A value set again to what it holds changes nothing and writes nothing.
        ModCommonRoutine::WriteSetting("Converter", "Form", "Output", "/out.mkv");
        QVERIFY(saver.Flush().ok);
        QCOMPARE(saver.Writes(), 1);
    }

    // A write that fails keeps the changes for the next one and for the exit.
    void failedWriteKeepsTheChanges()
    {
        const QString path = m_dir.filePath("Locked.ini");
        QFile::remove(path);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("Converter_Form_Input = \"/old.mp4\"\r\n");
        }
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));
        NameValueCollection& settings = AppState::ConverterSettings();
        settings.setFileName(path);
        QVERIFY(settings.LoadContents());
        SettingsSaver saver(settings);
        ModCommonRoutine::WriteSetting("Converter", "Form", "Input", "/new.mp4");
        QTRY_COMPARE_WITH_TIMEOUT(saver.Writes(), 1, 60000);
        const SettingsSaver::Result result = saver.Flush();
        QVERIFY(!result.ok);
        QCOMPARE(result.why, QStringLiteral("Permission denied"));
        QVERIFY(settings.HasPendingChanges());
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(settings.MergeIntoFile());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("Converter_Form_Input = \"/new.mp4\"\r\n"));
    }

    // What changed after a write took its copy stays pending; what it carried does not.
    void settlingKeepsLaterChanges()
    {
        NameValueCollection store;
        store.setItem("A", "1");
        store.setItem("B", "1");
        const QList<NameValueCollection::Change> written = store.PendingChanges();
        store.setItem("A", "2");
        store.SettlePending(written);
        QCOMPARE(store.PendingChanges().size(), 1);
        QCOMPARE(store.PendingChanges().first().name, QStringLiteral("A"));
        QCOMPARE(store.PendingChanges().first().value, QStringLiteral("2"));
    }

    // In the program's folder first, then on PATH, else the program's folder.
    void proposedProgram()
    {
        // A name that should exist nowhere, so both lookups miss and the folder plus name comes
        // back.
        const QString name = "trelvano-test-program-4711";
        QCOMPARE(OptionSettings::ProposedProgram(name), AppState::AppFolder() + name);
        QCOMPARE(OptionSettings::ProposedProgram("sh"), QStandardPaths::findExecutable("sh"));
        // This has to come after the PATH check above, because from here on the folder's own "sh"
        // wins. The file is empty and gets no execute permission, so being there is enough to be
        // chosen.
        QFile here(AppState::AppFolder() + "sh");
        QVERIFY(here.open(QIODevice::WriteOnly));
        here.close();
        QCOMPARE(OptionSettings::ProposedProgram("sh"), AppState::AppFolder() + "sh");
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
