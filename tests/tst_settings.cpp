// The settings' names, declared once, and the four options as the core loads, saves
// and publishes them.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "AppState.h"
#include "ModCommonRoutine.h"
#include "NameValueCollection.h"
#include "OptionSettings.h"
#include "SettingKeys.h"

class TestSettings : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void init()
    {
        AppState::Reset();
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
        QCOMPARE(options.playerExecutable, OptionSettings::ProposedProgram("ffplay"));
        QCOMPARE(options.autoPlay, int(OptionSettings::Clear));
        QCOMPARE(options.autoSave, int(OptionSettings::Clear));
    }

    void loadSaveAndPublish()
    {
        NameValueCollection& settings = AppState::ConverterSettings();
        settings.setItem("Converter_Options_ConverterExecutable", "/opt/ff mpeg");
        settings.setItem("Converter_Options_PlayerExecutable", "");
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

        options.autoPlay = OptionSettings::Clear;
        options.autoSave = OptionSettings::Checked;
        options.playerExecutable = "/usr/bin/ffplay";
        options.Save();
        QCOMPARE(settings.Item("Converter_Options_AutoPlay"), QString("0"));
        QCOMPARE(settings.Item("Converter_Options_AutoSave"), QString("1"));
        QCOMPARE(settings.Item("Converter_Options_PlayerExecutable"), QString("/usr/bin/ffplay"));
        options.Publish();
        QVERIFY(!AppState::AutoPlayEnabled());
    }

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

    // In the program's folder first, then on PATH, else nothing.
    void proposedProgram()
    {
        const QString name = "trelvano-test-program-4711";
        QCOMPARE(OptionSettings::ProposedProgram(name), QString());
        QCOMPARE(OptionSettings::ProposedProgram("sh"), QStandardPaths::findExecutable("sh"));
        QFile here(AppState::AppFolder() + "sh");
        QVERIFY(here.open(QIODevice::WriteOnly));
        here.close();
        QCOMPARE(OptionSettings::ProposedProgram("sh"), AppState::AppFolder() + "sh");
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
