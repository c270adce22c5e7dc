// What the program tells a developer on standard error (Qt's logging categories), and
// that none of it reaches the user: no message box, no text in the log pane.

#include <QAction>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTest>

#include <cerrno>
#include <memory>

#include "AppFixture.h"
#include "StoreLines.h"
#include "AppState.h"
#include "ClipMenu.h"
#include "Converter.h"
#include "DOSOutputs.h"
#include "LogPane.h"
#include "ModStart.h"
#include "NameValueCollection.h"
#include "RecordingDesktop.h"
#include "SettingKeys.h"
#include "frmVideoConvert.h"

class TestDeveloperWarnings : public QObject {
    Q_OBJECT

private:
    RecordingDesktop m_desktop;
    std::unique_ptr<AppFixture::ProgramFolder> m_folder;
    QPointer<frmVideoConvert> m_window;

    void Open()
    {
        m_window = AppFixture::OpenMainWindow();
        QVERIFY(m_window);
    }

private slots:
    void init()
    {
        m_folder = AppFixture::FreshStart();
        QVERIFY(m_folder);
        m_desktop.messages.clear();
    }

    void cleanup()
    {
        AppFixture::ResetProcess();
        m_folder.reset();
    }

    // The user still gets exactly the runner's message; the developer learns why.
    void startFailureTellsTheErrno()
    {
        DOSOutputs runner;
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^cannot start /nonexistent/ffmpeg -i x - "
                                                + QRegularExpression::escape(qt_error_string(ENOENT)) + "$"));
        QTest::failOnWarning(QRegularExpression("."));
        QCOMPARE(runner.ExecuteCommand("/nonexistent/ffmpeg -i x"), QString());
        QCOMPARE(m_desktop.messages.size(), 1);
        QCOMPARE(m_desktop.messages.first().text, QString("File or command not found"));
    }

    // A stored value its control rejects keeps the control as it was, with a word why.
    void rejectedSettingIsTold()
    {
        AppState::ConverterSettings().setItem("Converter_Form_Duration", "letters");
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^setting Duration = \"letters\" not restored: .*Type mismatch"));
        QTest::failOnWarning(QRegularExpression("."));
        Open();
        QCOMPARE(m_window->FormValue(SettingKeys::FormValues().indexOf("Duration")), QString("0"));
        QVERIFY(m_desktop.messages.isEmpty());
        QCOMPARE(m_window->findChild<LogPane*>()->Text(), QString());
    }

    void rejectedClipValueIsTold()
    {
        QStringList fields(12, QString());
        fields[3] = "letters";
        AppState::ClipList().setItem("hand made", fields.join('|'));
        Open();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(
                                               "^clip \"hand made\": Duration = \"letters\" not applied: .*Type mismatch"));
        m_window->mnuOpenItem_Click(1);
        QVERIFY(m_desktop.messages.isEmpty());
        QCOMPARE(m_window->findChild<LogPane*>()->Text(), QString());
    }

    // A store file that is there but cannot be read (here a folder of that name) starts
    // empty, as a missing one does.
    void unreadableStoreIsTold()
    {
        QVERIFY(m_folder->CopyChoices()); // a portable install: the stores beside the program
        QVERIFY(QDir(m_folder->Path()).mkdir("MyCliplist.ini"));
        QVERIFY(m_folder->Write("ConverterSettings.ini", StoreLines::Line("Converter_Options_ConverterExecutable", "/bin/sh")));
        m_desktop.executableFolder = m_folder->Path();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(m_folder->File("MyCliplist.ini"))
                                                              + " could not be read; starting with it empty$"));
        ModStart::Main();
        QCOMPARE(AppState::ClipList().Count(), 0);
    }
};

QTEST_MAIN(TestDeveloperWarnings)
#include "tst_developer_warnings.moc"
