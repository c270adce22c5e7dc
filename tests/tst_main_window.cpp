/*
 * Opens the main window and drives it with clicks, keys and stored settings, then compares what a
 * user would notice: status line, log, buttons, saved values, files and leftover processes. A
 * helper script stands in for ffmpeg and performs scripted actions, while a recording desktop
 * answers questions, keeps message boxes and player commands, and supplies the clocks. A test
 * typically sets the converter and stored values, opens the window, fills the file rows, clicks,
 * and waits for the run before comparing. Runs advance from the event loop, so mid-run checks hang
 * on signals. The setup and teardown slots reset the process-wide settings and the shared desktop
 * between tests.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QHelpEvent>
#include <QMap>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QTimer>
#include <QFileInfo>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

#include <memory>

#include "AppFixture.h"
#include "AppState.h"
#include "Audiocontrol.h"
#include "Converter.h"
#include "LabelInk.h"
#include "StreamsPanel.h"
#include "JobStreams.h"
#include "PreviewWindow.h"
#include "PreviewFrames.h"
#include "FramePicture.h"
#include "LogPane.h"
#include "MediaFile.h"
#include "ModalDriver.h"
#include "NameValueCollection.h"
#include "ProcessChecks.h"
#include "ProgressFooter.h"
#include "FormRows.h"
#include "QueueModel.h"
#include "QueueRunner.h"
#include "QueueWindow.h"
#include "RecordingDesktop.h"
#include "Ui.h"
#include "VideoControl.h"
#include "SettingKeys.h"
#include "frmVideoConvert.h"

namespace {

// Converts each of the four numbers on its own, at 15 units to the pixel. Px(30, 450, 9345, 435)
// is thus the rectangle at 2, 30 that is 623 wide and 29 high.
QRect Px(int left, int top, int width, int height)
{
    return QRect(Ui::Px(left), Ui::Px(top), Ui::Px(width), Ui::Px(height));
}

// Reads one saved value of the window by its short name. A missing key yields the marker
// "<absent>", so a failed comparison tells a key that was never written from one saved empty.
QString FormSetting(const QString& key)
{
    bool found = false;
    return AppState::ConverterSettings().GetItem("Converter_Form_" + key, found, "<absent>");
}

// Plants a value as if an earlier session had saved it. It has to run before the window opens,
// because the window takes its stored values in while opening.
void StoreForm(const QString& key, const QString& value)
{
    AppState::ConverterSettings().setItem("Converter_Form_" + key, value);
}

// The line the pane shows after a run: 80 equals signs with a CR LF on both sides, 84 characters
// in all. It is added to the pane at the end of a run and is not part of the converter's collected
// output.
const QString Separator = "\r\n" + QString(80, '=') + "\r\n";

const QString ExitQuestion = QStringLiteral("A conversion is running. Stop it and exit?");

// The status line's tooltip as the user reads it.
QString ShownToolTip(QLabel* status)
{
    const QPoint at(5, 5);
    // The help event is sent directly, so the label has handled it by the time sendEvent returns
    // and no hover delay has to be waited for.
    QHelpEvent help(QEvent::ToolTip, at, status->mapToGlobal(at));
    QApplication::sendEvent(status, &help);
    if (!QToolTip::isVisible())
        return QStringLiteral("<no tooltip>");
    // The tooltip is read through a rich text document because that is how its markup reaches the
    // user. A cause such as "/media/<b>bold</b>" comes back with its tags only if the label
    // escaped them first.
    QTextDocument document;
    document.setHtml(QToolTip::text());
    const QString text = document.toPlainText();
    // Hidden again so that a later call cannot find this tooltip still visible and take its text
    // for a new one.
    QToolTip::hideText();
    return text;
}

} // namespace

// Qt Test calls init before and cleanup after each test function, and again for each data row. A
// slot whose name ends in _data supplies the rows for the slot of the same name, so rows share
// nothing except the members here and the process-wide state.
class TestMainWindow : public QObject {
    Q_OBJECT

private:
    // One object serves the whole class, so whatever a test leaves in it (recorded messages,
    // unused answers, a set clock) would reach the next test if init did not clear it.
    RecordingDesktop m_desktop;
    // The test's own program folder, holding its settings files, the helper script and the media
    // files it makes. It is replaced in init and released in cleanup.
    std::unique_ptr<AppFixture::ProgramFolder> m_folder;
    // Watches the window without owning it. It turns null once the window is deleted, which the
    // closing tests wait for, and Child checks it before searching.
    QPointer<frmVideoConvert> m_window;

    // Finds a child of the current window by object name. A missing window or child gives null and
    // a warning with the name; most callers use the result unchecked, so that warning is the clue
    // when a renamed control brings a test down.
    template <typename T>
    T* Child(const char* name) const
    {
        T* child = m_window ? m_window->findChild<T*>(QString::fromLatin1(name)) : nullptr;
        if (!child)
            qWarning("no child %s", name);
        return child;
    }
    // This accessor and the four after it look the part up afresh on each call, so they follow
    // m_window when a test opens a second window. A pointer kept from the first window would
    // dangle.
    Converter* Conv() const { return AppFixture::PartsOf(m_window).converter; }
    MediaFile* Input() const { return AppFixture::PartsOf(m_window).input; }
    MediaFile* Output() const { return AppFixture::PartsOf(m_window).output; }
    LogPane* Pane() const { return AppFixture::PartsOf(m_window).log; }
    QLabel* Status() const { return AppFixture::PartsOf(m_window).status; }

    // Creates the window and remembers it, without closing or deleting an earlier one: a test that
    // opens twice has to do that itself. Stored values and geometry must be in place beforehand.
    frmVideoConvert* Open(bool show = true)
    {
        m_window = new frmVideoConvert();
        if (show) {
            m_window->show();
            // QVERIFY leaves its function with a bare return, which a function returning a pointer
            // cannot do, so a window that does not appear in time is reported as a warning.
            if (!QTest::qWaitForWindowExposed(m_window))
                qWarning("main window not exposed");
        }
        return m_window;
    }

    // A converter that prints what it is told and then ends (or sleeps), taking the
    // program's arguments without complaint.
    void UseConverter(const QStringList& actions)
    {
        // The script has one fixed name, so a second call gives the following run other actions
        // while the window stays open. A failed QVERIFY here leaves this helper alone; the calling
        // test continues and is marked as failed.
        AppState::ConverterPath() = AppFixture::HelperConverter(*m_folder, "converter.sh", actions);
        QVERIFY(!AppState::ConverterPath().isEmpty());
    }

    // Writes a file of exactly the given number of bytes, so the sizes in the status line can be
    // predicted. A size of 0 makes an empty file. The path is returned even when the write fails,
    // with a warning.
    QString MakeFile(const QString& name, int size)
    {
        const QString path = m_folder->File(name);
        if (!m_folder->Write(name, QByteArray(size, 'x')))
            qWarning("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    void init()
    {
        // The fresh folder and process state come first, as the rest of the test builds its files
        // and settings on them.
        m_folder = AppFixture::FreshStart();
        QVERIFY(m_folder);
        ModalDriver::Reset();
        m_desktop.messages.clear();
        m_desktop.questions.clear();
        // Answers a previous test queued but never used, as in the rows where no question is
        // asked, would otherwise answer the first question of this one.
        m_desktop.questionAnswers.clear();
        m_desktop.startedDetached.clear();
        m_desktop.endProcessCalls = 0;
        // A null time here and -1 below mean that no time is scripted. Tests that compare exact
        // seconds assign their own values; the others match the seconds with a pattern or leave
        // them out.
        m_desktop.timeOfDay = QTime();
        m_desktop.steadyMs = -1;
        m_desktop.fileManagerAnswers = true;
        m_desktop.onMessage = nullptr;
    }

    void cleanup()
    {
        // The handler may capture locals of the test that has just returned. It is dropped before
        // the process state is reset, so that a box shown during the teardown cannot call into
        // them.
        m_desktop.onMessage = nullptr;
        AppFixture::ResetProcess();
        // The folder goes last, because the teardown above may still involve the window and runs
        // that use files in it.
        m_folder.reset();
    }

    // ------------------------------------------------------------ the window itself

    void layout_data()
    {
        QTest::addColumn<QString>("name");
        // The caption is compared for buttons and labels; for the container rows the empty string
        // is just a filler that nothing checks.
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("Picture1") << "Picture1" << "" << Px(0, 0, 9330, 435);
        QTest::newRow("CmdConvert") << "CmdConvert" << "Convert" << Px(2078, 0, 855, 375);
        QTest::newRow("CmdCopy") << "CmdCopy" << "Copy (Sub Clip)" << Px(2963, 0, 1395, 375);
        QTest::newRow("CmdStopConvert") << "CmdStopConvert" << "Stop" << Px(4388, 0, 855, 375);
        QTest::newRow("Cmdoptions") << "Cmdoptions" << "&Options" << Px(5273, 0, 795, 375);
        QTest::newRow("cmdManageList") << "cmdManageList" << "&Manage List" << Px(6098, 0, 1155, 375);
        QTest::newRow("MediaFile1") << "MediaFile1" << "" << Px(30, 450, 9345, 435);
        QTest::newRow("MediaFile2") << "MediaFile2" << "" << Px(30, 900, 9345, 435);
        QTest::newRow("VideoControl1") << "VideoControl1" << "" << Px(30, 1350, 9255, 375);
        QTest::newRow("Audiocontrol1") << "Audiocontrol1" << "" << Px(30, 1740, 9165, 345);
        QTest::newRow("Converter1") << "Converter1" << "" << Px(30, 2100, 9345, 315);
        // Sized by the resize rule at the design client size: to the footer, full width.
        QTest::newRow("txtOutputs") << "txtOutputs" << "" << QRect(0, 162, 622, 452 - 162 - 31);
        QTest::newRow("PicFooter") << "PicFooter" << "" << Px(0, 6315, 9330, 465);
        // Geometry is relative to the parent, so the label and the two buttons after it are placed
        // inside the footer. The label is 531 pixels wide but Clear Log starts at 484, so text
        // filling the label would run under the button; other tests measure the drawn text for
        // that reason.
        QTest::newRow("LblStatus") << "LblStatus" << "Status" << Px(0, 0, 7965, 405);
        QTest::newRow("CmdClear") << "CmdClear" << "&Clear Log" << Px(7260, 30, 1245, 375);
        QTest::newRow("cmdExit") << "cmdExit" << "Exit" << Px(8550, 30, 735, 375);
    }

    void layout()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QRect, geometry);
        Open();
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Trelvano (FFMPEG GUI Interface)"));
        QCOMPARE(m_window->size(), QSize(Ui::Px(9330), Ui::Px(6780)));
        auto* widget = m_window->findChild<QWidget*>(name);
        QVERIFY(widget);
        QCOMPARE(widget->geometry(), geometry);
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            QCOMPARE(button->text(), caption);
            QVERIFY2(button->isEnabled(), "nothing is disabled");
            // The ampersand marks the shortcut letter and is not drawn as such, so it is removed
            // before measuring. The caption must leave at least 6 pixels of the button's width
            // free.
            QVERIFY2(button->fontMetrics().horizontalAdvance(QString(caption).remove('&')) + 6 <= button->width(),
                     "the caption fits its button");
        }
        if (auto* label = qobject_cast<QLabel*>(widget))
            QCOMPARE(label->text(), caption);
    }

    void looks()
    {
        Open();
        QCOMPARE(Input()->Title(), QStringLiteral("Input File"));
        QCOMPARE(Output()->Title(), QStringLiteral("Output File"));
        auto* video = AppFixture::PartsOf(m_window).video;
        auto* audio = AppFixture::PartsOf(m_window).audio;
        // The window's design values of the option rows are empty.
        QCOMPARE(QStringList({video->Quality(), video->Format(), video->FrameRate(), video->AspectRatio()}),
                 QStringList({"", "", "", ""}));
        QCOMPARE(QStringList({audio->Quality(), audio->Hz(), audio->Format(), audio->Channels()}),
                 QStringList({"", "", "", ""}));
        QLabel* status = Status();
        QCOMPARE(status->palette().color(QPalette::WindowText), QColor(128, 0, 0));
        QVERIFY(status->font().bold());
        QVERIFY(!status->autoFillBackground());
        LogPane* pane = Pane();
        // QFontInfo describes the font really in use, not the one requested, so this also fails
        // when the system silently substitutes a proportional font.
        QVERIFY(QFontInfo(pane->font()).fixedPitch());
        QCOMPARE(pane->lineWrapMode(), QPlainTextEdit::NoWrap);
        QCOMPARE(pane->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(pane->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QVERIFY(!m_window->findChild<QMenuBar*>());
    }

    void statusShowsTwoLines()
    {
        Open();
        QLabel* status = Status();
        const QString first = "Clip conversion completed in  :12 seconds, Clip Size: 1234567 bytes,";
        const QString second = "Source Full Length: 7654321 bytes.";
        status->setText(first + "\r\n" + second);
        // The same label is drawn three times and compared as pictures. Equality of the first two
        // alone would also hold if the line break were ignored, so the one-line picture is there
        // to prove that a break changes the drawing.
        const QImage crlf = status->grab().toImage();
        status->setText(first + "\n" + second);
        const QImage lf = status->grab().toImage();
        status->setText(first + "  " + second);
        const QImage oneLine = status->grab().toImage();
        // "\r\n" draws as a plain line break: no glyph for the "\r", and two lines.
        QVERIFY(crlf == lf);
        QVERIFY(crlf != oneLine);
        const QFontMetrics metrics(status->font());
        // Two lines take the distance between baselines plus the full height of one line, and that
        // sum has to fit the height of the label.
        QVERIFY2(metrics.lineSpacing() + metrics.height() <= status->height(), "both lines fit the label");
        QVERIFY2(metrics.horizontalAdvance(first) <= Child<QWidget>("CmdClear")->x(),
                 "the longer line ends before the Clear Log button");
    }

    // ------------------------------------------------------------ load and unload

    void loadRestoresInOrder()
    {
        // The values stand in the order of SettingKeys::FormValues(), which the loops index in
        // parallel, so a key inserted there needs a value at the same place here. The start of 95
        // and the duration of 30 produce the end of 125 checked below. The output name carries
        // blanks and quotes to show that they survive storing and loading.
        const QStringList values{"/media/in put.avi", "/media/out \"x\".mpg", "95", "30", "640*480", "mpeg4",
                                 "25", "1.7777", "1", "128", "44100", "mp2"};
        for (int i = 0; i < values.size(); ++i)
            StoreForm(SettingKeys::FormValues()[i], values[i]);
        Open();
        for (int i = 0; i < values.size(); ++i)
            QCOMPARE(m_window->FormValue(i), values[i]);
        // The start went in first: the end is the start plus the duration.
        QCOMPARE(Conv()->ConvertEnd(), QStringLiteral("125"));
    }

    void rejectedValueLeavesThatControl()
    {
        StoreForm("Start", "10");
        // This value cannot be read as a duration, while the stored values around it are good. The
        // test shows that one bad value costs just its own control and the end that is computed
        // from it.
        StoreForm("Duration", "abc");
        StoreForm("Output", "/media/out.mpg");
        StoreForm("AudioFormat", "aac");
        Open();
        QCOMPARE(Conv()->ConvertStart(), QStringLiteral("10"));
        // A duration of letters is refused by its property: the duration and end boxes
        // keep the (empty) text they had, and the rest of the load goes on.
        QCOMPARE(Conv()->findChild<QComboBox*>("cmbDuration")->currentText(), QString());
        QCOMPARE(Conv()->findChild<QComboBox*>("CmbClipEndMin")->currentText(), QString());
        QCOMPARE(Conv()->findChild<QComboBox*>("CmbClipEndSec")->currentText(), QString());
        QCOMPARE(Output()->FileName(), QStringLiteral("/media/out.mpg"));
        QCOMPARE(AppFixture::PartsOf(m_window).audio->Format(), QStringLiteral("aac"));
        // The refusal during loading is silent: a damaged settings file must not greet the user
        // with message boxes.
        QVERIFY(m_desktop.messages.isEmpty());
    }

    void firstRunWritesKeysInOrder()
    {
        Open();
        // Taken before the close, as this is the outer frame that the saved numbers are compared
        // with.
        const QRect frame = m_window->frameGeometry();
        m_window->close();
        QStringList expected;
        for (const QString& key : SettingKeys::FormValues())
            expected << "Converter_Form_" + key;
        expected << "Converter_Form_Top" << "Converter_Form_Left" << "Converter_Form_Height"
                 << "Converter_Form_Width";
        // The whole key list is compared, order included, so the test fails if a first session
        // stores anything besides the form values and the four geometry keys, or writes them in
        // another order.
        QCOMPARE(AppState::ConverterSettings().Keys(), expected);
        // The desktop records the request to end the program instead of carrying it out, which is
        // why the test can go on after the close.
        QCOMPARE(m_desktop.endProcessCalls, 1);
        // Twips of the outer frame, whole numbers without a decimal point.
        QCOMPARE(FormSetting("Top"), QString::number(frame.y() * 15));
        QCOMPARE(FormSetting("Left"), QString::number(frame.x() * 15));
        QCOMPARE(FormSetting("Height"), QString::number(frame.height() * 15));
        QCOMPARE(FormSetting("Width"), QString::number(frame.width() * 15));
    }

    void geometryRoundTrip()
    {
        StoreForm("Left", "1500");
        StoreForm("Top", "1200");
        StoreForm("Width", "9900");
        StoreForm("Height", "7200");
        Open();
        // The stored units are 15 to the pixel: 1500 and 1200 give the corner 100, 80, and 9900 by
        // 7200 gives 660 by 480. They describe the outer frame; taking them for the inner size
        // would let the window grow by its borders at each start.
        QCOMPARE(m_window->frameGeometry(), QRect(100, 80, 660, 480));
        m_window->close();
        QCOMPARE(FormSetting("Left"), QStringLiteral("1500"));
        QCOMPARE(FormSetting("Top"), QStringLiteral("1200"));
        QCOMPARE(FormSetting("Width"), QStringLiteral("9900"));
        QCOMPARE(FormSetting("Height"), QStringLiteral("7200"));
    }

    void badGeometry_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("top");
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        QTest::newRow("left not a number") << "abc" << "1200" << "9900" << "7200";
        QTest::newRow("height empty") << "1500" << "1200" << "9900" << "";
        // Leading digits are not enough: a number followed by other characters is refused as a
        // whole, not read as 9900.
        QTest::newRow("width with letters after it") << "1500" << "1200" << "9900px" << "7200";
        // A well-formed number can still be useless. At 15 units to the pixel this puts the window
        // 60000 pixels above the screen, where nobody could reach it, so it is treated like a bad
        // value.
        QTest::newRow("far above every screen") << "1500" << "-900000" << "9900" << "7200";
        QTest::newRow("far right of every screen") << "900000" << "1200" << "9900" << "7200";
        QTest::newRow("no width") << "1500" << "1200" << "0" << "7200";
        QTest::newRow("negative height") << "1500" << "1200" << "9900" << "-7200";
    }

    void badGeometry()
    {
        QFETCH(QString, left);
        QFETCH(QString, top);
        QFETCH(QString, width);
        QFETCH(QString, height);
        Open();
        // The first window, opened with nothing stored, shows the default placement. The second
        // must land there too, which proves that one bad number discards all four: in the first
        // row just the left is bad, yet the good top, width and height are ignored as well.
        const QRect placement = m_window->frameGeometry();
        // The first window is deleted before the bad values are stored, so that m_window can take
        // the second one and no earlier window is left behind.
        delete m_window;
        StoreForm("Left", left);
        StoreForm("Top", top);
        StoreForm("Width", width);
        StoreForm("Height", height);
        Open();
        QCOMPARE(m_window->frameGeometry(), placement);
        QCOMPARE(m_window->size(), QSize(Ui::Px(9330), Ui::Px(6780)));
    }

    void minimizedCloseKeepsGeometry()
    {
        StoreForm("Left", "1500");
        StoreForm("Top", "1200");
        StoreForm("Width", "9900");
        StoreForm("Height", "7200");
        Open();
        Input()->setFileName("/media/minimized.avi");
        m_window->showMinimized();
        // The window system confirms a state change later, so the test polls for it. Closing
        // sooner could still be closing a normal window.
        QTRY_VERIFY(m_window->isMinimized());
        m_window->close();
        // The form values are saved on a minimized close as usual. The geometry keeps the earlier
        // numbers, because a minimized window's frame is no place to reopen at.
        QCOMPARE(FormSetting("Input"), QStringLiteral("/media/minimized.avi"));
        QCOMPARE(FormSetting("Left"), QStringLiteral("1500"));
        QCOMPARE(FormSetting("Top"), QStringLiteral("1200"));
        QCOMPARE(FormSetting("Width"), QStringLiteral("9900"));
        QCOMPARE(FormSetting("Height"), QStringLiteral("7200"));
    }

    void maximizedCloseStoresMaximized()
    {
        Open();
        m_window->showMaximized();
        QTRY_VERIFY(m_window->isMaximized());
        // The maximized state can be reported before the new size arrives. Waiting until the
        // window is wider than its design width makes sure that the frame read next is the
        // enlarged one.
        QTRY_VERIFY(m_window->width() > Ui::Px(9330));
        const QRect frame = m_window->frameGeometry();
        m_window->close();
        QCOMPARE(FormSetting("Left"), QString::number(frame.x() * 15));
        QCOMPARE(FormSetting("Width"), QString::number(frame.width() * 15));
        QCOMPARE(FormSetting("Height"), QString::number(frame.height() * 15));
        // The next start shows a normal window at that place and size.
        Open();
        QVERIFY(!m_window->isMaximized());
        QCOMPARE(m_window->frameGeometry(), frame);
    }

    // ------------------------------------------------------------ resize

    void resize_data()
    {
        QTest::addColumn<QSize>("before");
        QTest::addColumn<QSize>("after");
        QTest::addColumn<QRect>("log");
        // Log top 162, footer 31: resized while the client is at least 262 high.
        QTest::newRow("enlarge fills") << QSize(622, 452) << QSize(900, 700) << QRect(0, 162, 900, 700 - 193);
        // The log's height is the client height less 193, its top of 162 plus the footer of 31. At
        // 262 that leaves 69, the smallest log the rule still resizes.
        QTest::newRow("smallest height") << QSize(622, 452) << QSize(500, 262) << QRect(0, 162, 500, 69);
        // One pixel lower and the log is left alone in both directions. It stays 700 wide and 307
        // high, which is 500 less 193 from the first size, although the window is now narrower
        // than that.
        QTest::newRow("one below keeps both") << QSize(700, 500) << QSize(500, 261) << QRect(0, 162, 700, 307);
        QTest::newRow("shrunk far keeps both") << QSize(640, 480) << QSize(300, 120) << QRect(0, 162, 640, 287);
        QTest::newRow("narrower only") << QSize(622, 452) << QSize(400, 452) << QRect(0, 162, 400, 259);
    }

    void resize()
    {
        QFETCH(QSize, before);
        QFETCH(QSize, after);
        QFETCH(QRect, log);
        Open();
        m_window->resize(before);
        // The first size has to be reached before the second is requested. In the rows that keep
        // the old rectangle it is this step that determines it, and two requests in quick
        // succession could be merged.
        QTRY_COMPARE(m_window->size(), before);
        m_window->resize(after);
        QTRY_COMPARE(m_window->size(), after);
        QCOMPARE(Pane()->geometry(), log);
        // The strips follow the width; the footer stays at the bottom.
        QCOMPARE(Child<QWidget>("Picture1")->geometry(), QRect(0, 0, after.width(), 29));
        QCOMPARE(Child<QWidget>("PicFooter")->geometry(), QRect(0, after.height() - 31, after.width(), 31));
        // The rows never move.
        QCOMPARE(AppFixture::PartsOf(m_window).converter->geometry(), Px(30, 2100, 9345, 315));
    }

    // ------------------------------------------------------------ closing

    void closing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Exit") << "exit";
        QTest::newRow("Esc") << "escape";
        QTest::newRow("close box") << "close";
    }

    void closing()
    {
        QFETCH(QString, how);
        Open();
        Input()->setFileName("/media/closing.avi");
        QPointer<frmVideoConvert> window = m_window;
        if (how == "exit") {
            QTest::mouseClick(Child<QPushButton>("cmdExit"), Qt::LeftButton);
        } else if (how == "escape") {
            // The key is sent to a button, not to the window itself, so the test also covers Esc
            // finding its way up from the control that has the focus.
            m_window->activateWindow();
            QTest::keyClick(Child<QWidget>("CmdConvert"), Qt::Key_Escape);
        } else {
            m_window->close();
        }
        // Closing hides and unloads the window at once, but the object stays until the event loop
        // deletes it. That is why it can still be questioned here and why its deletion is polled
        // for at the end.
        QVERIFY(!window->isVisible());
        QVERIFY(window->IsUnloaded());
        QCOMPARE(m_desktop.endProcessCalls, 1);
        // The values were saved and the stores written.
        QVERIFY(m_folder->Read("ConverterSettings.ini").contains("Converter_Form_Input = \"/media/closing.avi\"\r\n"));
        QVERIFY(m_folder->Exists("MyCliplist.ini"));
        QTRY_VERIFY(!window);
    }

    // Exit, and Esc through it, ask before a running conversion or queue job is
    // ended; the close box never asks, and nothing running is never asked about.
    void exitQuestion_data()
    {
        QTest::addColumn<QString>("how");     // "exit", "escape", "close"
        QTest::addColumn<QString>("running"); // "nothing", "convert", "copy", "info", "queue"
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Exit, nothing running") << "exit" << "nothing" << true << false << true;
        QTest::newRow("Esc, nothing running") << "escape" << "nothing" << true << false << true;
        QTest::newRow("Exit during a conversion, No") << "exit" << "convert" << false << true << false;
        QTest::newRow("Esc during a conversion, No") << "escape" << "convert" << false << true << false;
        QTest::newRow("Exit during a conversion, Yes") << "exit" << "convert" << true << true << true;
        QTest::newRow("Esc during a conversion, Yes") << "escape" << "convert" << true << true << true;
        QTest::newRow("Esc during a copy, No") << "escape" << "copy" << false << true << false;
        QTest::newRow("close box during a conversion") << "close" << "convert" << false << false << true;
        QTest::newRow("Exit during Media Info") << "exit" << "info" << false << false << true;
        QTest::newRow("Exit during a queue job, No") << "exit" << "queue" << false << true << false;
        QTest::newRow("Esc during a queue job, Yes") << "escape" << "queue" << true << true << true;
        QTest::newRow("close box during a queue job") << "close" << "queue" << false << false << true;
    }

    void exitQuestion()
    {
        QFETCH(QString, how);
        QFETCH(QString, running);
        QFETCH(bool, answer);
        QFETCH(bool, asked);
        QFETCH(bool, closes);
        // The script prints its process id and then stays silent for 30 seconds, so the run
        // certainly lasts until the key is pressed, and the id allows a check that nothing is left
        // behind.
        UseConverter({"ids", "silent", "30"});
        Open();
        Input()->setFileName(MakeFile("in.avi", 10));
        Output()->setFileName(m_folder->File("out.avi"));
        // An answer is queued in each row, also where no question is expected. Whether one was
        // asked is judged from the recorded questions, not from the answer being used up.
        m_desktop.questionAnswers = {answer};
        QPointer<frmVideoConvert> window = m_window;
        auto press = [&] {
            if (how == "exit") {
                QTest::mouseClick(Child<QPushButton>("cmdExit"), Qt::LeftButton);
            } else if (how == "escape") {
                window->activateWindow();
                QTest::keyClick(Child<QWidget>("CmdConvert"), Qt::Key_Escape);
            } else {
                window->close();
            }
        };
        QueueRunner* runner = m_window->Queue()->Runner();
        // The runner can go away together with the window when the key closes it, so the later
        // wait goes through this guarded pointer and takes null for finished.
        QPointer<QueueRunner> queueRunner = runner;
        bool pressed = false;
        // The queue and the window's own commands use different run objects. The one that will
        // produce the output has to be chosen before the start, so that its first output is not
        // missed.
        ConverterRun* run = running == "queue" ? runner->Run() : Conv()->Run();
        int pid = -1;
        bool stillRunning = false;
        connect(run, &ConverterRun::OutputAppended, this, [&] {
            const QRegularExpressionMatch m = QRegularExpression("pid (\\d+)").match(run->CollectedOutput());
            // Output may arrive in pieces. Until the whole "pid" pattern matches the handler does
            // nothing, and once an id is stored it ignores later output, so the key is pressed a
            // single time.
            if (pid >= 0 || !m.hasMatch())
                return;
            pid = m.captured(1).toInt();
            // The press waits until this handler has returned. Closing the window from inside the
            // run's own signal could tear the run down while it is still emitting.
            QTimer::singleShot(0, this, [&] {
                press();
                // When the press closed the window there is nothing left to ask or stop, and
                // touching the runner or converter past this point would use deleted objects.
                if (!window || window->IsUnloaded()) {
                    pressed = true;
                    return;
                }
                // Kept going: ended here, by the test.
                stillRunning = running == "queue" ? runner->IsRunning() : Conv()->IsRunning();
                if (running == "queue")
                    runner->StopAll();
                else
                    Conv()->StopConvert();
                pressed = true;
            });
        });
        if (running == "nothing")
            press();
        else if (running == "convert")
            QTest::mouseClick(Child<QPushButton>("CmdConvert"), Qt::LeftButton);
        else if (running == "copy")
            QTest::mouseClick(Child<QPushButton>("CmdCopy"), Qt::LeftButton);
        else if (running == "info")
            QTest::mouseClick(Input()->findChild<QPushButton*>("CmdMediaInfo"), Qt::LeftButton);
        else {
            // The queue job is made from the input row's file. The count is checked at once,
            // because starting an empty queue would otherwise show up only as a timeout.
            m_window->Queue()->AddFiles({Input()->FileName()});
            QCOMPARE(m_window->Queue()->Model()->List().Count(), 1);
            runner->Start();
        }
        if (running != "nothing") {
            // Runs go on from the event loop: the key comes with the run's first output.
            QTRY_VERIFY2_WITH_TIMEOUT(pid > 0, "the run started", 20000);
            QTRY_VERIFY_WITH_TIMEOUT(pressed, 20000);
            // With a closed window there is no status line or converter to look at any more. When
            // the answer was No the window lives on, and its stopped run has to finish before the
            // comparisons.
            if (window)
                AppFixture::AwaitRuns();
            QTRY_VERIFY_WITH_TIMEOUT(!queueRunner || !queueRunner->IsRunning(), 20000);
            if (closes)
                QTRY_COMPARE_WITH_TIMEOUT(m_desktop.endProcessCalls, 1, 20000);
        }
        QCOMPARE(m_desktop.questions.size(), asked ? 1 : 0);
        if (asked)
            QCOMPARE(m_desktop.questions.first().text, ExitQuestion);
        QCOMPARE(m_desktop.endProcessCalls, closes ? 1 : 0);
        QCOMPARE(bool(window) && !window->IsUnloaded(), !closes);
        // The flag was taken right after the press and before the test stopped the run itself, so
        // it tells a run that No left alone from one that was ended.
        if (!closes)
            QVERIFY2(stillRunning, "No leaves the run going");
        // Both outcomes must leave no process behind, whether the window ended the run by closing
        // or the test did by stopping it.
        if (pid > 0)
            QVERIFY(ProcessChecks::WaitGroupGone(pid, 5000));
    }

    // Convert, Copy and Media Info during a run say why nothing happens, and the run's
    // count leaves that alone for 3 s on the steady clock, then goes on.
    void refusedDuringARun_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("said");
        QTest::newRow("Convert") << "convert" << "Convert refused: a conversion is running.";
        QTest::newRow("Copy") << "copy" << "Copy refused: a conversion is running.";
        QTest::newRow("Media Info of the input") << "info input" << "Media Info refused: a conversion is running.";
        QTest::newRow("Media Info of the output") << "info output" << "Media Info refused: a conversion is running.";
    }

    void refusedDuringARun()
    {
        QFETCH(QString, button);
        QFETCH(QString, said);
        // Four lines with pauses of 0.3 seconds give four separate moments to look at the status
        // line. The script's real pace does not matter for the seconds shown, since both clocks
        // are moved by hand.
        UseConverter({"text", "one\\n", "sleep", "0.3", "text", "two\\n", "sleep", "0.3", "text", "three\\n",
                      "sleep", "0.3", "text", "four\\n"});
        Open();
        Input()->setFileName(MakeFile("in.avi", 10));
        Output()->setFileName(MakeFile("out.avi", 10));
        m_desktop.questionAnswers = {true};
        // There are two clocks: the steady one decides how long a refusal stays, the time of day
        // supplies the seconds counted. They are moved separately to show that neither is used for
        // the other's job.
        m_desktop.steadyMs = 1000;
        m_desktop.timeOfDay = QTime(10, 0, 0);
        AppFixture::StatusRecorder recorder(Conv(), Status());
        QMap<QString, QString> shown; // the status line after each line of output
        int starts = 0;
        connect(Conv(), &Converter::StartOperation, this, [&] { ++starts; });
        recorder.onProgress = [&] {
            const QString out = Conv()->CollectedOutput();
            // The newest line is looked for first, and one line is handled per call. Lines already
            // in the map are skipped, so repeated progress signals do not overwrite what was
            // noted.
            for (const char* line : {"four", "three", "two", "one"}) {
                if (!out.contains(QLatin1String(line)) || shown.contains(line))
                    continue;
                shown[line] = Status()->text();
                if (QLatin1String(line) == QLatin1String("one")) {
                    m_desktop.timeOfDay = QTime(10, 0, 4);
                    if (button == "convert")
                        QTest::mouseClick(Child<QPushButton>("CmdConvert"), Qt::LeftButton);
                    else if (button == "copy")
                        QTest::mouseClick(Child<QPushButton>("CmdCopy"), Qt::LeftButton);
                    else
                        QTest::mouseClick((button == "info input" ? Input() : Output())->findChild<QPushButton*>("CmdMediaInfo"),
                                          Qt::LeftButton);
                    shown["refused"] = Status()->text();
                    // The refusal was said at 1000 on the steady clock. At 3999 it is 2999 ms old
                    // and must still be standing when the second line arrives, although the count
                    // has already reached 4 seconds.
                    m_desktop.steadyMs = 1000 + 2999;
                } else if (QLatin1String(line) == QLatin1String("two")) {
                    m_desktop.timeOfDay = QTime(10, 0, 5);
                    // Now the refusal is exactly 3000 ms old, so the third line may bring the
                    // count back. It shows 5, the seconds really elapsed, not a count that paused
                    // during the refusal.
                    m_desktop.steadyMs = 1000 + 3000;
                } else if (QLatin1String(line) == QLatin1String("three")) {
                    m_desktop.timeOfDay = QTime(10, 0, 6);
                }
                break;
            }
        };
        QTest::mouseClick(Child<QPushButton>("CmdConvert"), Qt::LeftButton);
        AppFixture::AwaitRuns();
        // The second click of the Convert row and the clicks of the other rows must not start
        // anything, so the one start counted is that of the first Convert.
        QCOMPARE(starts, 1);
        QCOMPARE(shown.value("one"), QStringLiteral("Conversion in progress :0 seconds"));
        QCOMPARE(shown.value("refused"), said);
        // 2999 ms after the refusal the count has moved on, the line has not.
        QCOMPARE(shown.value("two"), said);
        QCOMPARE(shown.value("three"), QStringLiteral("Conversion in progress :5 seconds"));
        QCOMPARE(shown.value("four"), QStringLiteral("Conversion in progress :6 seconds"));
        QVERIFY(m_window->StatusText().startsWith("Clip conversion completed in  :6 seconds"));
    }

    // The status line draws what fits before Clear Log and never below its last
    // whole line; its tooltip is the whole text, read literally.
    void statusTextWholeInItsTooltip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("a long cause")
            << "Clip conversion failed after  :0 seconds (ffmpeg exit code 1): Unknown encoder 'nonsensecodec' "
               "[vost#0:0/nonsensecodec @ 0x55557ca4bd00] while opening the output stream for file out.mp4";
        QTest::newRow("completion of big files")
            << "Clip conversion completed in  :12345 seconds, Clip Size: 123456789012 bytes, and some more words,\r\n"
               "Source Full Length: 987654321098 bytes, and here the line goes on past the buttons.";
        QTest::newRow("markup in a cause")
            << "Clip conversion failed after  :3 seconds (ffmpeg exit code 1): /media/<b>bold</b> & co.mp4: "
               "No such file or directory";
        QTest::newRow("short") << "Conversion in progress :7 seconds";
        QTest::newRow("three lines") << "first\nsecond\nthird";
    }

    void statusTextWholeInItsTooltip()
    {
        QFETCH(QString, text);
        Open();
        QLabel* status = Status();
        status->setText(text);
        QCOMPARE(m_window->StatusText(), text);
        const int clear = Child<QWidget>("CmdClear")->x();
        // The extent is taken from the drawn pixels, because the label itself reaches under Clear
        // Log. Its text property holds the full string and would not reveal how much is drawn.
        const int ink = LabelInk::InkRight(status);
        QVERIFY2(ink >= 0 && ink < clear, qPrintable(QString("ink to %1, Clear Log at %2").arg(ink).arg(clear)));
        // The plain text of the tooltip document breaks lines with a bare LF, so the expected text
        // is brought to the same form first.
        QCOMPARE(ShownToolTip(status), QString(text).replace("\r\n", "\n"));
    }

    // A real failed run: the whole cause in the tooltip, the line itself short of the buttons.
    void failedRunCauseInTheTooltip()
    {
        const QString cause = "Unknown encoder 'nonsensecodec-of-a-long-name-that-the-line-cannot-hold'";
        // The cause stands behind a bracketed prefix and before ffmpeg's closing line. The status
        // must end with the cause alone, so both of those have to be passed over.
        UseConverter({"err", "[vost#0:0/nonsensecodec @ 0x55557ca4bd00] " + cause + "\\nConversion failed!\\n", "exit", "1"});
        Open();
        Input()->setFileName(MakeFile("in.avi", 10));
        Output()->setFileName(m_folder->File("out.mp4"));
        QTest::mouseClick(Child<QPushButton>("CmdConvert"), Qt::LeftButton);
        AppFixture::AwaitRuns();
        const QString status = m_window->StatusText();
        // The seconds between the two checked ends are left open, as this test scripts no clock.
        QVERIFY2(status.startsWith("Clip conversion failed after  :") && status.endsWith(cause), qPrintable(status));
        QVERIFY(LabelInk::InkRight(Status()) < Child<QWidget>("CmdClear")->x());
        QCOMPARE(ShownToolTip(Status()), status);
        // The log holds only what the child printed.
        QVERIFY(!Pane()->Text().contains("Clip conversion"));
    }

    // Find Target with no file manager taking it says so in the status line.
    void findTargetWithoutAFileManager_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("answers");
        QTest::newRow("file, nobody answers") << true << false;
        QTest::newRow("missing file, nobody answers") << false << false;
        QTest::newRow("file, shown") << true << true;
        QTest::newRow("missing file, folder shown") << false << true;
    }

    void findTargetWithoutAFileManager()
    {
        QFETCH(bool, exists);
        QFETCH(bool, answers);
        Open();
        // These two lists are not among those that init clears, so entries of an earlier row would
        // upset the counts below.
        m_desktop.selectedFiles.clear();
        m_desktop.openedFolders.clear();
        m_desktop.fileManagerAnswers = answers;
        Output()->setFileName(exists ? MakeFile("out.avi", 3) : m_folder->File("gone.avi"));
        // A recognisable text, so that a request which succeeded can be shown to leave the status
        // line untouched.
        Status()->setText("before");
        QTest::mouseClick(Output()->findChild<QPushButton*>("CmdShowTarget"), Qt::LeftButton);
        m_desktop.fileManagerAnswers = true;
        // An existing file is selected in the file manager, while for a missing one its folder is
        // opened instead. Exactly one of the two is tried, whether or not anything answers.
        QCOMPARE(m_desktop.selectedFiles.size(), exists ? 1 : 0);
        QCOMPARE(m_desktop.openedFolders.size(), exists ? 0 : 1);
        QCOMPARE(m_window->StatusText(), answers ? QStringLiteral("before") : QStringLiteral("No file manager answered."));
    }

    // ------------------------------------------------------------ reports

    void statusSequence_data()
    {
        // The codes choose the button: 0 is Convert, 2 is Copy, 3 is Media Info of the input row
        // and 4 that of the output row.
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("expected");
        const QString done = "Clip conversion completed in  :7 seconds, Clip Size: 56 bytes,\r\n"
                             "Source Full Length: 1234 bytes.";
        QTest::newRow("Convert") << 0
                                 << QStringList{"Starting Conversion... ", "Conversion in progress :0 seconds",
                                                "Conversion in progress :7 seconds", done};
        QTest::newRow("Copy") << 2
                              << QStringList{"Starting copy... ", "Copy in progress :0 seconds",
                                             "Copy in progress :7 seconds", done};
        // A query shows neither a starting text nor a count: the window's initial caption "Status"
        // stays until the result replaces it.
        QTest::newRow("Media Info of the input") << 3 << QStringList{"Status", "Media information shown in the log"};
        QTest::newRow("Media Info of the output") << 4 << QStringList{"Status", "Media information shown in the log"};
    }

    void statusSequence()
    {
        QFETCH(int, code);
        QFETCH(QStringList, expected);
        // The clock moves after the first chunk; the next one comes a little later.
        // The second line is what ffmpeg prints of a file it could read: a query answered.
        UseConverter({"text", "hello\\n", "sleep", "0.2", "text", "Input #0, avi, from 'in.avi':\\n"});
        Open();
        Input()->setFileName(MakeFile("in.avi", 1234));
        Output()->setFileName(MakeFile("out.mpg", 56));
        m_desktop.timeOfDay = QTime(10, 0, 0);
        AppFixture::StatusRecorder recorder(Conv(), Status());
        // Set after the first chunk has been reported at 10:00:00, so the first count is 0 seconds
        // and that of the next chunk, like the closing text, is 7.
        recorder.onProgress = [this] { m_desktop.timeOfDay = QTime(10, 0, 7); };
        const char* button = code == 0 ? "CmdConvert" : code == 2 ? "CmdCopy" : nullptr;
        if (button) {
            // The output exists: replaced once the user says so.
            m_desktop.questionAnswers = {true};
            QTest::mouseClick(Child<QPushButton>(button), Qt::LeftButton);
            // The overwrite question has been asked and answered by the time the click returns,
            // before anything could write to the file.
            QCOMPARE(m_desktop.questions.size(), 1);
        } else {
            MediaFile* row = code == 3 ? Input() : Output();
            auto* info = row->findChild<QPushButton*>("CmdMediaInfo");
            QVERIFY(info && info->isEnabled());
            QTest::mouseClick(info, Qt::LeftButton);
        }
        AppFixture::AwaitRuns();
        QVERIFY(m_desktop.messages.isEmpty());
        // Two chunks arrive but one "progress" is listed, so repeats of an event are folded
        // together. The sequence of texts still shows both counts.
        QCOMPARE(recorder.Events(), QStringList({"start", "progress", "converted"}));
        QCOMPARE(recorder.Sequence(), expected);
        QCOMPARE(m_window->StatusText(), expected.last());
        // The child's output, then the separator of the run.
        QVERIFY(Pane()->Text().startsWith("hello\n"));
        QVERIFY(Pane()->Text().endsWith(Separator));
    }

    void completionSizes_data()
    {
        QTest::addColumn<bool>("input");
        QTest::addColumn<bool>("output");
        QTest::addColumn<QString>("expected");
        const QString elapsed = "Clip conversion completed in  :3 seconds";
        // A run that leaves no output file failed, whatever its exit status.
        const QString noOutput = "Clip conversion failed after  :3 seconds (ffmpeg exit code 0): no output file was written";
        QTest::newRow("both") << true << true
                              << elapsed + ", Clip Size: 5 bytes,\r\nSource Full Length: 11 bytes.";
        QTest::newRow("no output file") << true << false << noOutput;
        // Without an input file the success text carries no sizes at all, not even that of the
        // output, which is there.
        QTest::newRow("no input file") << false << true << elapsed;
        QTest::newRow("neither") << false << false << noOutput;
    }

    void completionSizes()
    {
        QFETCH(bool, input);
        QFETCH(bool, output);
        QFETCH(QString, expected);
        UseConverter({});
        Open();
        Input()->setFileName(input ? MakeFile("in.avi", 11) : m_folder->File("missing-in.avi"));
        // A missing output is an empty row here, so no file can appear under its name and no
        // overwrite question is due.
        Output()->setFileName(output ? MakeFile("out.avi", 5) : QString());
        m_desktop.timeOfDay = QTime(12, 0, 0);
        // The window has noted its start time of 12:00:00 before this slot moves the clock, which
        // makes the elapsed time exactly 3 seconds.
        connect(Conv(), &Converter::StartOperation, this, [this] { m_desktop.timeOfDay = QTime(12, 0, 3); });
        m_desktop.questionAnswers = {true};
        QTest::mouseClick(Child<QPushButton>("CmdConvert"), Qt::LeftButton);
        AppFixture::AwaitRuns();
        QCOMPARE(m_desktop.questions.size(), output ? 1 : 0);
        QCOMPARE(m_window->StatusText(), expected);
        QCOMPARE(Status()->text(), expected);
    }

    void elapsed_data()
    {
        QTest::addColumn<QTime>("start");
        QTest::addColumn<QTime>("now");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("same second") << QTime(9, 0, 0) << QTime(9, 0, 0) << qint64(0);
        QTest::newRow("an hour") << QTime(9, 0, 0) << QTime(10, 0, 1) << qint64(3601);
        // The plain difference is 5 less 86390, or -86385 seconds. A negative result gets one day
        // of 86400 added, which gives 15. Two times of day cannot tell a run longer than a day
        // from a shorter one.
        QTest::newRow("across midnight") << QTime(23, 59, 50) << QTime(0, 0, 5) << qint64(15);
        QTest::newRow("just before midnight to just after") << QTime(23, 59, 59) << QTime(0, 0, 0) << qint64(1);
        QTest::newRow("a long night") << QTime(22, 0, 0) << QTime(6, 30, 0) << qint64(8 * 3600 + 1800);
    }

    void elapsed()
    {
        QFETCH(QTime, start);
        QFETCH(QTime, now);
        QFETCH(qint64, seconds);
        QCOMPARE(StatusTexts::ElapsedSeconds(start, now), seconds);
    }

    void runAcrossMidnight()
    {
        UseConverter({"text", "frame=1\\r", "text", "frame=2\\n"});
        Open();
        Output()->setFileName(MakeFile("out.avi", 5));
        m_desktop.questionAnswers = {true};
        m_desktop.timeOfDay = QTime(23, 59, 50);
        AppFixture::StatusRecorder recorder(Conv(), Status());
        connect(Conv(), &Converter::StartOperation, this, [this] { m_desktop.timeOfDay = QTime(0, 0, 5); });
        QTest::mouseClick(Child<QPushButton>("CmdConvert"), Qt::LeftButton);
        AppFixture::AwaitRuns();
        // The first text is the starting one, so the first count is at index 1. It was made after
        // the clock had passed midnight and must read 15, not a large negative number.
        QCOMPARE(recorder.Sequence().value(1), QStringLiteral("Conversion in progress :15 seconds"));
        // The input row is empty in this test, which is why the completion text has no sizes
        // although the output exists.
        QCOMPARE(m_window->StatusText(), QStringLiteral("Clip conversion completed in  :15 seconds"));
    }

    void autoPlay_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("player");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("command");
        // The folder differs from test to test, so the rows hold a placeholder that is replaced
        // before the comparison.
        QTest::newRow("on") << true << "/usr/bin/ffplay" << "out.avi" << "/usr/bin/ffplay \"<folder>out.avi\"";
        // Inside the quoted argument each quote of the name is doubled, which the splitter turns
        // back into one. The file is called my "best" clip.avi in both the row and the final
        // check.
        QTest::newRow("blanks and quotes in the name")
            << true << "/usr/bin/ffplay" << "my \"best\" clip.avi"
            << "/usr/bin/ffplay \"<folder>my \"\"best\"\" clip.avi\"";
        QTest::newRow("off") << false << "/usr/bin/ffplay" << "out.avi" << "";
        QTest::newRow("no player") << true << "" << "out.avi" << "";
    }

    void autoPlay()
    {
        QFETCH(bool, enabled);
        QFETCH(QString, player);
        QFETCH(QString, name);
        QFETCH(QString, command);
        // The converter writes the output, as a real one does.
        UseConverter({"partial", m_folder->File(name)});
        Open();
        AppState::AutoPlayEnabled() = enabled;
        AppState::PlayerPath() = player;
        Output()->setFileName(m_folder->File(name));
        QTest::mouseClick(Child<QPushButton>("CmdConvert"), Qt::LeftButton);
        AppFixture::AwaitRuns();
        if (command.isEmpty()) {
            // The run itself succeeds in these rows as well, so the missing player command comes
            // from the setting or the empty player path.
            QVERIFY(m_desktop.startedDetached.isEmpty());
            return;
        }
        command.replace("<folder>", m_folder->Path());
        QCOMPARE(m_desktop.startedDetached, QStringList{command});
        // The player gets the name back as one argument, exactly.
        QCOMPARE(Platform::SplitCommandLine(command), QStringList({player, m_folder->File(name)}));
    }

    // Every way a run can end, through the window: the status says how it went, sizes
    // and the player follow only a success.
    void runEndsAsItWent_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QString>("expected");
        const QString failed = "Clip conversion failed after  :5 seconds ";
        QTest::newRow("success") << 0 << QStringList{"text", "frame=1\\n"}
                                 << "Clip conversion completed in  :5 seconds, Clip Size: 56 bytes,\r\n"
                                    "Source Full Length: 1234 bytes.";
        QTest::newRow("exit 1, the cause before the wrap-up")
            << 0
            << QStringList{"err", "[vost#0:0/libx264 @ 0x55557ca4bd00] Unknown encoder 'x'\\nConversion failed!\\n",
                           "exit", "1"}
            << failed + "(ffmpeg exit code 1): Unknown encoder 'x'";
        // An exit status of 0 is not trusted by itself: an error line in the output makes the run
        // a failure, and the code is still reported as 0.
        QTest::newRow("exit 0, but a full disk") << 0
                                                 << QStringList{"err", "Error closing file out.mpg: No space left on device\\n"}
                                                 << failed + "(ffmpeg exit code 0): Error closing file out.mpg: No space left on device";
        QTest::newRow("copy, exit 0, not overwriting")
            << 2 << QStringList{"text", "File 'out.mpg' already exists. Overwrite? [y/N] Not overwriting - exiting\\n"}
            << failed + "(ffmpeg exit code 0): File 'out.mpg' already exists. Overwrite? [y/N] Not overwriting - exiting";
        QTest::newRow("copy, exit 1") << 2 << QStringList{"err", "x.avi: No such file or directory\\n", "exit", "1"}
                                      << failed + "(ffmpeg exit code 1): x.avi: No such file or directory";
        // With no output there is no cause to quote, so the text ends at the bracket without a
        // colon.
        QTest::newRow("exit 255 without a word") << 0 << QStringList{"exit", "255"} << failed + "(ffmpeg exit code 255)";
        QTest::newRow("SIGSEGV") << 0 << QStringList{"text", "frame=1\\n", "raise", "11"}
                                 << failed + "(ffmpeg ended by signal 11)";
        QTest::newRow("SIGTERM from elsewhere") << 2 << QStringList{"raise", "15"} << failed + "(ffmpeg ended by signal 15)";
        // A query is judged by its answer, not by its exit status. This one described the input
        // and counts as answered despite exit 1, while the row that exits 0 without a description
        // has failed.
        QTest::newRow("Media Info answered, exit 1")
            << 3 << QStringList{"text", "Input #0, avi, from 'in.avi':\\n", "exit", "1"}
            << "Media information shown in the log";
        QTest::newRow("Media Info not answered")
            << 3 << QStringList{"err", "in.avi: Invalid data found when processing input\\n", "exit", "1"}
            << "Media information failed: in.avi: Invalid data found when processing input";
        QTest::newRow("Media Info, exit 0 without a description")
            << 4 << QStringList{"text", "hello\\n", "exit", "0"} << "Media information failed: hello";
        // A signal outranks the kind of run: even a query that ends this way is reported with the
        // words of a failed conversion.
        QTest::newRow("Media Info ended by a signal") << 4 << QStringList{"raise", "11"}
                                                      << failed + "(ffmpeg ended by signal 11)";
    }

    void runEndsAsItWent()
    {
        QFETCH(int, code);
        QFETCH(QStringList, actions);
        QFETCH(QString, expected);
        // A converter that ends as told before it reads the program's arguments.
        UseConverter(actions);
        Open();
        AppState::AutoPlayEnabled() = true;
        AppState::PlayerPath() = "/usr/bin/ffplay";
        Input()->setFileName(MakeFile("in.avi", 1234));
        Output()->setFileName(MakeFile("out.mpg", 56));
        m_desktop.timeOfDay = QTime(10, 0, 0);
        // Moves the clock once the start time has been taken, so each row that names a duration
        // expects exactly 5 seconds.
        connect(Conv(), &Converter::StartOperation, this, [this] { m_desktop.timeOfDay = QTime(10, 0, 5); });
        AppFixture::StatusRecorder recorder(Conv(), Status());
        if (code == 0 || code == 2) {
            m_desktop.questionAnswers = {true};
            QTest::mouseClick(Child<QPushButton>(code == 0 ? "CmdConvert" : "CmdCopy"), Qt::LeftButton);
            AppFixture::AwaitRuns();
        } else {
            MediaFile* row = code == 3 ? Input() : Output();
            QTest::mouseClick(row->findChild<QPushButton*>("CmdMediaInfo"), Qt::LeftButton);
            AppFixture::AwaitRuns();
        }
        QVERIFY(m_desktop.messages.isEmpty());
        QCOMPARE(recorder.Events().last(), QStringLiteral("converted"));
        QCOMPARE(m_window->StatusText(), expected);
        // Success is read off the expected text. An answered Media Info contains neither word, so
        // the player is expected to start after it just as after a conversion.
        const bool succeeded = !expected.contains("failed") && !expected.contains("stopped");
        QCOMPARE(m_desktop.startedDetached.size(), succeeded ? 1 : 0);
        QVERIFY(Pane()->Text().endsWith(Separator));
        // What the converter printed stays in the log, and only that.
        QVERIFY(!Pane()->Text().contains("Clip conversion"));
        QVERIFY(!Pane()->Text().contains("Media information"));
    }

    // A failed conversion or copy takes away the empty file it made, and nothing else:
    // not a file that was there before it, not one with something in it, not what a
    // stopped run wrote.
    void emptyOutputOfAFailedRun_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("actions"); // <out>: the output file
        QTest::addColumn<bool>("thereBefore");    // an empty file of that name was there
        QTest::addColumn<bool>("stop");
        QTest::addColumn<qint64>("sizeAfter");    // -1: gone
        QTest::newRow("made empty, exit 1") << 0 << QStringList{"touch", "<out>", "exit", "1"} << false << false
                                            << qint64(-1);
        QTest::newRow("made empty, ended by a signal") << 0 << QStringList{"touch", "<out>", "raise", "11"} << false
                                                       << false << qint64(-1);
        QTest::newRow("made empty, exit 0 but failed") << 0 << QStringList{"touch", "<out>", "text", "Conversion failed!\\n"}
                                                       << false << false << qint64(-1);
        QTest::newRow("copy, made empty, exit 1") << 2 << QStringList{"touch", "<out>", "exit", "1"} << false << false
                                                  << qint64(-1);
        // The script touches a file that was already there and already empty. Afterwards it looks
        // the same as one the run made, so the window has to know from before the start whether it
        // existed.
        QTest::newRow("empty before the run, exit 1") << 0 << QStringList{"touch", "<out>", "exit", "1"} << true << false
                                                      << qint64(0);
        // The scripted partial output is 8 bytes long. Anything with content is kept, since it may
        // hold a usable part of the conversion.
        QTest::newRow("made with something in it, exit 1") << 0 << QStringList{"partial", "<out>", "exit", "1"} << false
                                                           << false << qint64(8);
        // Exit 0, but an empty output: that run failed too.
        QTest::newRow("made empty, exit 0") << 0 << QStringList{"touch", "<out>"} << false << false << qint64(-1);
        QTest::newRow("made empty, stopped") << 0 << QStringList{"touch", "<out>", "ids", "silent", "30"} << false << true
                                             << qint64(0);
        QTest::newRow("nothing made, exit 1") << 0 << QStringList{"exit", "1"} << false << false << qint64(-1);
    }

    void emptyOutputOfAFailedRun()
    {
        QFETCH(int, code);
        QFETCH(QStringList, actions);
        QFETCH(bool, thereBefore);
        QFETCH(bool, stop);
        QFETCH(qint64, sizeAfter);
        const QString output = m_folder->File("out put.mp4");
        // The path contains a blank and replaces the marker inside a single list element, so it
        // reaches the script as one argument.
        actions.replaceInStrings("<out>", output);
        UseConverter(actions);
        Open();
        Input()->setFileName(MakeFile("in.avi", 1234));
        Output()->setFileName(output);
        if (thereBefore)
            MakeFile("out put.mp4", 0);
        AppFixture::StatusRecorder recorder(Conv(), Status());
        bool pressed = false;
        recorder.onProgress = [&] {
            // The script works through its actions in order, so once its ids appear the empty file
            // has been made. A stop before that could end the run with no file to keep.
            if (stop && !pressed && Conv()->CollectedOutput().contains("pgid")) {
                pressed = true;
                QTimer::singleShot(0, Child<QPushButton>("CmdStopConvert"), &QPushButton::click);
            }
        };
        m_desktop.questionAnswers = {true};
        QTest::mouseClick(Child<QPushButton>(code == 0 ? "CmdConvert" : "CmdCopy"), Qt::LeftButton);
        AppFixture::AwaitRuns();
        // The question depends on the file being there before the run; a file that the run makes
        // itself raises none.
        QCOMPARE(m_desktop.questions.size(), thereBefore ? 1 : 0);
        QCOMPARE(recorder.Events().last(), QStringLiteral("converted"));
        if (stop)
            QVERIFY2(m_window->StatusText().startsWith("Clip conversion stopped after  :"), qPrintable(m_window->StatusText()));
        const QFileInfo after(output);
        QCOMPARE(after.exists() ? after.size() : qint64(-1), sizeAfter);
        // The output row follows: Preview only for a file that is there.
        QCOMPARE(Output()->findChild<QPushButton*>("CmdPlay")->isEnabled(), sizeAfter >= 0);
    }

    // A converter that cannot be started: the runner's box, then the status says so.
    void converterThatCannotStart()
    {
        Open();
        AppState::ConverterPath() = m_folder->File("not a program");
        // The file exists, so it passes the check for a missing converter; the failure comes when
        // the system is asked to run plain text. That path ends in a message box, unlike the
        // missing converter further down.
        QVERIFY(m_folder->Write("not a program", "just text\n"));
        AppState::AutoPlayEnabled() = true;
        AppState::PlayerPath() = "/usr/bin/ffplay";
        Input()->setFileName(MakeFile("in.avi", 1234));
        Output()->setFileName(m_folder->File("out.avi"));
        Status()->setText("before");
        QString statusAtTheBox;
        // Notes the status line while the box is up. By then the starting text must already be
        // there, and the text about the failed start follows after the box.
        m_desktop.onMessage = [&](const RecordingDesktop::Message&) { statusAtTheBox = Status()->text(); };
        QTest::mouseClick(Child<QPushButton>("CmdConvert"), Qt::LeftButton);
        AppFixture::AwaitRuns();
        QCOMPARE(m_desktop.messages.size(), 1);
        QCOMPARE(m_desktop.messages.first().text, QStringLiteral("File or command not found"));
        QCOMPARE(statusAtTheBox, QStringLiteral("Starting Conversion... "));
        QCOMPARE(m_window->StatusText(), QStringLiteral("Clip conversion did not start"));
        QVERIFY(m_desktop.startedDetached.isEmpty());
        QVERIFY(!QFileInfo::exists(m_folder->File("out.avi")));
    }

    void fileRowsFollowTheRun()
    {
        // The output appears during the run; the text of its row does not change.
        const QString output = m_folder->File("made_by_the_run.avi");
        const QString input = MakeFile("in.avi", 11);
        UseConverter({"partial", output});
        Open();
        Input()->setFileName(input);
        Output()->setFileName(output);
        QVERIFY(Input()->findChild<QPushButton*>("CmdPlay")->isEnabled());
        // The file does not exist yet, so its row starts with Preview off. Since the row's text
        // never changes, it can turn on later only if the end of the run makes the row look at the
        // disk again.
        QVERIFY(!Output()->findChild<QPushButton*>("CmdPlay")->isEnabled());
        QTest::mouseClick(Child<QPushButton>("CmdConvert"), Qt::LeftButton);
        AppFixture::AwaitRuns();
        QVERIFY(QFileInfo::exists(output));
        QVERIFY(Output()->findChild<QPushButton*>("CmdPlay")->isEnabled());
        QVERIFY(Output()->findChild<QPushButton*>("CmdMediaInfo")->isEnabled());
        QVERIFY(Input()->findChild<QPushButton*>("CmdPlay")->isEnabled());
    }

    void copiedReport()
    {
        // The Copied handler tells the last run, as judged at its end, in the copy's
        // words: first one that worked, 4 s long, its output of 20 bytes.
        UseConverter({});
        Open();
        Input()->setFileName(MakeFile("in.avi", 300));
        Output()->setFileName(MakeFile("out.avi", 20));
        m_desktop.questionAnswers = {true};
        m_desktop.timeOfDay = QTime(8, 0, 0);
        // The connection is kept so that it can be cut later. It stays through both copies and
        // makes each of them 4 seconds long once the clock is back at 8:00:00.
        const auto clock = connect(Conv(), &Converter::StartOperation, this, [this] { m_desktop.timeOfDay = QTime(8, 0, 4); });
        QTest::mouseClick(Child<QPushButton>("CmdCopy"), Qt::LeftButton);
        AppFixture::AwaitRuns();
        // The player is set up after the copy has ended, so the command found below comes from the
        // signal sent by hand and not from the run itself.
        AppState::AutoPlayEnabled() = true;
        AppState::PlayerPath() = "/usr/bin/ffplay";
        m_desktop.startedDetached.clear();
        // Sends the signal directly, because a copy made with the button reports its end as
        // "converted" and would not reach this handler.
        emit Conv()->Copied(QStringLiteral("copy output\r\n"));
        QCOMPARE(m_window->StatusText(),
                 QStringLiteral("Clip copy completed in  :4 secondsSource Full Length: 300 bytes, Clip Size: 20 bytes."));
        // The handler replaces the log with the text it is given and adds no separator line.
        QCOMPARE(Pane()->Text(), QStringLiteral("copy output\r\n"));
        QCOMPARE(m_desktop.startedDetached, QStringList{"/usr/bin/ffplay \"" + m_folder->File("out.avi") + "\""});

        // After a run that failed: no sizes, no player.
        UseConverter({"err", "Unknown encoder 'x'\\n", "exit", "1"});
        // Index 1 is the output row. The new name does not exist, so this copy asks no question
        // and needs no queued answer.
        m_window->SetFormValue(1, m_folder->File("other.avi"));
        m_desktop.timeOfDay = QTime(8, 0, 0);
        QTest::mouseClick(Child<QPushButton>("CmdCopy"), Qt::LeftButton);
        AppFixture::AwaitRuns();
        disconnect(clock);
        m_desktop.startedDetached.clear();
        emit Conv()->Copied(QStringLiteral("copy output\r\n"));
        QCOMPARE(m_window->StatusText(),
                 QStringLiteral("Clip conversion failed after  :4 seconds (ffmpeg exit code 1): Unknown encoder 'x'"));
        QVERIFY(m_desktop.startedDetached.isEmpty());
    }

    // ------------------------------------------------------------ the log pane

    void forDisplay_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("widened CR LF") << "a\r\r\nb\r\r\n" << "a\nb\n";
        QTest::newRow("CR LF") << "a\r\nb" << "a\nb";
        QTest::newRow("LF") << "a\nb\n" << "a\nb\n";
        QTest::newRow("lone CR") << "a\rb" << "a\nb";
        QTest::newRow("progress lines, widened") << "frame=1\r\nframe=2\r\nframe=3"
                                                 << "frame=1\nframe=2\nframe=3";
        QTest::newRow("an empty line stays") << "a\n\nb" << "a\n\nb";
        QTest::newRow("CR at the very end") << "a\r" << "a\n";
        // CR LF followed by LF is taken as one line end cut in two, so it gives one break. Two
        // bare LFs, as two rows above, are a real empty line and give two.
        QTest::newRow("CR LF split between two chunks") << "a\r\n\nb" << "a\nb";
        QTest::newRow("CR LF then an empty line") << "a\r\r\n\nb" << "a\n\nb";
        // A CR with no LF after it is a line end of its own, so three in a row give three breaks;
        // just the pair CR CR LF is folded into one.
        QTest::newRow("lone CRs") << "a\r\r\rb" << "a\n\n\nb";
        QTest::newRow("cut inside a widened end") << "\r\nb" << "\nb";
        QTest::newRow("nothing") << "" << "";
    }

    void forDisplay()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(LogPane::ForDisplay(text), shown);
    }

    void paneHoldsTheLastCharacters()
    {
        // 70000 bytes in one go, then more runs: the pane is the tail of everything.
        UseConverter({"write", "70000", "text", "\\r\\nframe=1\\rframe=2\\r\\n"});
        Open();
        QTest::mouseClick(Child<QPushButton>("CmdConvert"), Qt::LeftButton);
        AppFixture::AwaitRuns();
        const QString collected = Conv()->CollectedOutput() + Separator;
        // More than the limit was written, so the pane's raw text must be exactly as long as the
        // limit. The next check makes sure that it is the end that was kept, separator included.
        QCOMPARE(Pane()->Text().size(), LogPane::Limit);
        QCOMPARE(Pane()->Text(), collected.right(LogPane::Limit));
        // On screen: every line once, no blank lines for widened line ends.
        QCOMPARE(Pane()->toPlainText(), LogPane::ForDisplay(Pane()->Text()));
        // The separator begins with a line end of its own and follows output that already ended
        // one, which makes a blank line. It is cut off so that the search for blank lines covers
        // the converter's output alone.
        const QString shownOutput = LogPane::ForDisplay(Pane()->Text().chopped(Separator.size()));
        QVERIFY(!shownOutput.contains("\n\n"));
        QVERIFY(Pane()->toPlainText().startsWith(shownOutput));
        // The caret is after the last character.
        QCOMPARE(Pane()->textCursor().position(), Pane()->document()->characterCount() - 1);
    }

    void clearLog()
    {
        UseConverter({"text", "first run\\n"});
        Open();
        QTest::mouseClick(Child<QPushButton>("CmdConvert"), Qt::LeftButton);
        AppFixture::AwaitRuns();
        QVERIFY(Pane()->Text().startsWith("first run"));
        QTest::mouseClick(Child<QPushButton>("CmdClear"), Qt::LeftButton);
        // Clearing empties the pane only. The converter keeps its collected output, from which the
        // next run fills the pane again.
        QCOMPARE(Pane()->Text(), QString());
        QCOMPARE(Pane()->toPlainText(), QString());
        QCOMPARE(Pane()->textCursor().position(), 0);
        // The next run fills it again with everything collected, the first run included.
        UseConverter({"text", "second run\\n"});
        QString duringRun;
        // Overwritten at each progress signal, so what remains is the pane as it stood at the last
        // output of the second run.
        connect(Conv(), &Converter::Progress, this, [&] { duringRun = Pane()->Text(); });
        QTest::mouseClick(Child<QPushButton>("CmdConvert"), Qt::LeftButton);
        AppFixture::AwaitRuns();
        QVERIFY(duringRun.startsWith("first run"));
        QVERIFY(duringRun.contains("second run"));
        // The first run's separator went into the pane and not into the collected output, so after
        // a clear it does not come back until a run ends.
        QVERIFY(!duringRun.contains("====="));
        QCOMPARE(Pane()->Text(), Conv()->CollectedOutput() + Separator);
    }

    void paneRendersOnATimerAndAtTheEnd()
    {
        UseConverter({"text", "line one\\n", "sleep", "0.3", "text", "line two\\n"});
        Open();
        QStringList shownAtProgress;
        // The drawn text is noted when output arrives, not the raw text. When "line two" is
        // reported it is not drawn yet, so that snapshot should hold "line one" alone.
        connect(Conv(), &Converter::Progress, this, [&] { shownAtProgress << Pane()->toPlainText(); });
        QTest::mouseClick(Child<QPushButton>("CmdConvert"), Qt::LeftButton);
        AppFixture::AwaitRuns();
        // During the 0.3 s pause the first line was drawn from the timer.
        QVERIFY2(std::any_of(shownAtProgress.begin(), shownAtProgress.end(),
                             [](const QString& s) { return s.startsWith("line one\n") && !s.contains("two"); }),
                 qPrintable(shownAtProgress.join(" | ")));
        // When the run ends the pane is drawn at once.
        QCOMPARE(Pane()->toPlainText(), LogPane::ForDisplay(Conv()->CollectedOutput() + Separator));
    }

    // ------------------------------------------------------------ commands during a run

    void stopEndsTheRun()
    {
        UseConverter({"ids", "silent", "30"});
        Open();
        int pid = -1;
        AppFixture::StatusRecorder recorder(Conv(), Status());
        recorder.onProgress = [&] {
            const QRegularExpressionMatch m = QRegularExpression("pid (\\d+)").match(Conv()->CollectedOutput());
            if (m.hasMatch() && pid < 0) {
                pid = m.captured(1).toInt();
                // The click comes from a timer, outside the progress handler, so the run is not
                // stopped while it is still delivering its own output.
                QTimer::singleShot(50, Child<QPushButton>("CmdStopConvert"), &QPushButton::click);
            }
        };
        QElapsedTimer timer;
        timer.start();
        QTest::mouseClick(Child<QPushButton>("CmdConvert"), Qt::LeftButton);
        AppFixture::AwaitRuns();
        // The script would stay for 30 seconds, so anything under 10 means that the stop ended it
        // and that it did not simply run out.
        QVERIFY2(timer.elapsed() < 10000, "Stop ends the run, long before the child would");
        QVERIFY(pid > 0);
        QVERIFY(ProcessChecks::WaitGroupGone(pid, 1000));
        QCOMPARE(recorder.Events().last(), QStringLiteral("converted"));
        QVERIFY2(QRegularExpression("^Clip conversion stopped after  :\\d+ seconds$").match(m_window->StatusText()).hasMatch(),
                 qPrintable(m_window->StatusText()));
        // The bar says so, rather than freeze where it was, until the next run.
        ProgressFooter* progress = AppFixture::PartsOf(m_window).progress;
        QVERIFY(progress->isVisible() && progress->Bar()->isVisible());
        QCOMPARE(progress->Bar()->text(), QStringLiteral("stopped"));
        const QString output = m_folder->File("next.mp4");
        Output()->setFileName(output);
        // The new script has to write its output file, because a run that leaves none counts as
        // failed. The name is unused, so no question interrupts the start.
        UseConverter({"partial", output, "text", "frame=1\\n"});
        QTest::mouseClick(Child<QPushButton>("CmdConvert"), Qt::LeftButton);
        QTRY_VERIFY2(m_window->StatusText().startsWith("Clip conversion completed"), qPrintable(m_window->StatusText()));
        QVERIFY(progress->Bar()->text() != QStringLiteral("stopped"));
    }

    void secondOperationIsRefused()
    {
        UseConverter({"text", "started\\n", "sleep", "0.5"});
        Open();
        AppFixture::StatusRecorder recorder(Conv(), Status());
        bool enabledDuringRun = true;
        bool pressed = false;
        recorder.onProgress = [&] {
            // The buttons stay enabled during a run: a second operation is turned down when it is
            // asked for, not by greying out. Stop in particular has to remain usable.
            for (const char* name : {"CmdConvert", "CmdCopy", "CmdStopConvert", "Cmdoptions", "cmdManageList"})
                enabledDuringRun = enabledDuringRun && Child<QPushButton>(name)->isEnabled();
            // Set before the click, so further progress signals do not press the button again.
            if (!pressed) {
                pressed = true;
                // Refused at once: nothing to wait for, and no wait inside a handler.
                QTest::mouseClick(Child<QPushButton>("CmdCopy"), Qt::LeftButton);
            }
        };
        QTest::mouseClick(Child<QPushButton>("CmdConvert"), Qt::LeftButton);
        AppFixture::AwaitRuns();
        QVERIFY(pressed);
        QVERIFY(enabledDuringRun);
        int starts = 0;
        for (const auto& entry : recorder.entries)
            starts += entry.event == "start";
        QCOMPARE(starts, 1);
        QCOMPARE(recorder.entries.last().event, QStringLiteral("converted"));
    }

    void closingDuringARun()
    {
        // The script starts a child of its own. Ending just the direct process would leave that
        // one running, so the check further down looks at the whole process group.
        UseConverter({"ids", "grandchild", "30", "silent", "30"});
        Open();
        Input()->setFileName("/media/during run.avi");
        QPointer<frmVideoConvert> window = m_window;
        int pid = -1;
        connect(Conv(), &Converter::Progress, this, [&] {
            const QRegularExpressionMatch m = QRegularExpression("pid (\\d+)").match(Conv()->CollectedOutput());
            if (m.hasMatch() && pid < 0) {
                pid = m.captured(1).toInt();
                // The window is the timer's context object, so the close is dropped if the window
                // has gone by then.
                QTimer::singleShot(50, window, &QWidget::close);
            }
        });
        QElapsedTimer timer;
        timer.start();
        QTest::mouseClick(Child<QPushButton>("CmdConvert"), Qt::LeftButton);
        AppFixture::AwaitRuns();
        QVERIFY2(timer.elapsed() < 10000, "closing ends the run");
        QVERIFY(pid > 0);
        // The child and its grandchild are gone, the values saved, the program ended.
        QVERIFY(ProcessChecks::WaitGroupGone(pid, 1000));
        QCOMPARE(m_desktop.endProcessCalls, 1);
        QVERIFY(m_folder->Read("ConverterSettings.ini")
                    .contains("Converter_Form_Input = \"/media/during run.avi\"\r\n"));
        // Closed, and deleted once the program's end was done.
        QVERIFY(!window || !window->isVisible());
        QTRY_VERIFY(!window);
    }

    void optionsButtonShowsTheDialog()
    {
        Open();
        QRect shown;
        // Registered before the click, because the dialog keeps the click from returning until it
        // is closed. The handler notes its place and accepts it, or the test would hang.
        ModalDriver::WhenModal("FrmOptions", [&](QWidget* w) {
            shown = w->frameGeometry();
            static_cast<QDialog*>(w)->accept();
        });
        QTest::mouseClick(Child<QPushButton>("Cmdoptions"), Qt::LeftButton);
        QCOMPARE(ModalDriver::Fired(), 1);
        const QPoint offset = shown.center() - m_window->frameGeometry().center();
        // One pixel either way is allowed, since the centre of a rectangle is rounded to whole
        // pixels and the two windows can differ in parity.
        QVERIFY(qAbs(offset.x()) <= 1 && qAbs(offset.y()) <= 1);
    }

    // A converter that is not there: nothing starts, and the status line, Frames and
    // Streams say where it was looked for and where to choose another.
    void missingConverterIsNamed_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("converter"); // in the test's folder; "" for none
        QTest::addColumn<QString>("expected");  // %1: the test's folder
        QTest::newRow("Convert") << "CmdConvert" << "gone/ffmpeg"
                                 << "ffmpeg was not found at %1gone/ffmpeg: choose it in Options (Alt+O)";
        // The setting may carry arguments after the program. The message names the path alone,
        // without "-hide_banner".
        QTest::newRow("Copy") << "CmdCopy" << "gone/ffmpeg -hide_banner"
                              << "ffmpeg was not found at %1gone/ffmpeg: choose it in Options (Alt+O)";
        QTest::newRow("input information") << "CmdMediaInfo" << "gone/ffmpeg"
                                           << "ffmpeg was not found at %1gone/ffmpeg: choose it in Options (Alt+O)";
        QTest::newRow("none chosen") << "CmdConvert" << ""
                                     << "No ffmpeg is chosen: choose it in Options (Alt+O)";
    }

    void missingConverterIsNamed()
    {
        QFETCH(QString, button);
        QFETCH(QString, converter);
        QFETCH(QString, expected);
        expected = expected.arg(m_folder->Path());
        Open();
        // An empty entry must stay empty. With the folder put in front it would name an existing
        // directory and test something other than a converter that was never chosen.
        AppState::ConverterPath() = converter.isEmpty() ? QString() : m_folder->Path() + converter;
        Input()->setFileName(MakeFile("in.avi", 1234));
        Output()->setFileName(m_folder->File("out.avi"));
        // Both file rows have a button of this name, so it is looked up inside the input row; a
        // search of the whole window could return the other one.
        QPushButton* pressed = button == "CmdMediaInfo" ? Input()->findChild<QPushButton*>("CmdMediaInfo")
                                                        : Child<QPushButton>(qPrintable(button));
        QVERIFY(pressed && pressed->isEnabled());
        pressed->click();
        AppFixture::AwaitRuns();
        QCOMPARE(m_window->StatusText(), expected);
        // The missing program is found before anything is started, so it is told in the status
        // line and no message box interrupts the user.
        QVERIFY2(m_desktop.messages.isEmpty(), qPrintable(m_desktop.messages.value(0).text));
        QVERIFY(!QFileInfo::exists(m_folder->File("out.avi")));

        // Frames says the same where its pictures would be.
        m_window->Preview()->Present();
        auto* picture = m_window->Preview()->Window()->findChild<FramePicture*>("PicStart");
        QVERIFY(picture);
        // Frames and Streams work in the background and report after a while, so both texts are
        // polled for up to 30 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(picture->NoFrameText(), expected, 30000);
        // So does Streams, once it could not read the input.
        QTRY_COMPARE_WITH_TIMEOUT(m_window->Streams()->Panel()->findChild<QLabel*>("LblStreamsStatus")->text(),
                                  expected, 30000);

        // The key the text names opens Options.
        m_window->activateWindow();
        // A shortcut with Alt is handled for the active window, so the key is held back until the
        // window system has made this one active.
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        // The dialog is rejected so that Options opens and closes without changing the converter
        // setting.
        ModalDriver::WhenModal("FrmOptions", [](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
        QTest::keyClick(m_window, Qt::Key_O, Qt::AltModifier);
        // A mnemonic clicks its button a moment later, as a click would look.
        QTRY_COMPARE(ModalDriver::Fired(), 1);
    }
};

// Supplies main with an application object and runs the class. The include after it brings in the
// generated signal and slot code, which a Q_OBJECT class defined in a source file needs after its
// definition.
QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
