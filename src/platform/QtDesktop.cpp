#include "QtDesktop.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QProcess>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

const QString Caption = QStringLiteral("Trelvano");

// Widgets need a QApplication; a tool built on QCoreApplication still gets its text.
bool HaveWidgets()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

QWidget* WindowOf(QWidget* owner)
{
    return owner ? owner->window() : nullptr;
}

// A detached program (the player, a file manager) is no part of any run: while it is
// started, orphans go to init as usual rather than to this program, which adopts
// what a killed watchdog leaves.
template <class Start>
bool WithoutAdopting(Start start)
{
    int adopting = 0;
    ::prctl(PR_GET_CHILD_SUBREAPER, &adopting);
    if (adopting)
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    const bool started = start();
    if (adopting)
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    return started;
}

// A program of its own, a grandchild that init adopts, in a session of its own: stdin,
// stdout and stderr are /dev/null, so a command that prints for ever fills nothing,
// and no other descriptor of this program reaches it (a pipe's write end it held
// would keep that pipe open). False when it could not be started.
bool SpawnDetached(const QString& program, const QStringList& arguments)
{
    const QByteArray path = QFile::encodeName(program);
    std::vector<QByteArray> words{path};
    for (const QString& argument : arguments)
        words.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    // The program's exec error comes back through this pipe; its end means it started.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;
    const int writeEnd = ::fcntl(report[1], F_DUPFD_CLOEXEC, 3);
    ::close(report[1]);
    if (writeEnd < 0) {
        ::close(report[0]);
        return false;
    }
    const pid_t middle = ::fork();
    if (middle == 0) {
        // Only async-signal-safe calls from here on: this program has threads.
        ::setsid();
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD})
            ::signal(number, SIG_DFL);
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0)
            ::_exit(127);
        if (::close_range(3, unsigned(writeEnd) - 1, 0) != 0 || ::close_range(unsigned(writeEnd) + 1, ~0U, 0) != 0)
            ::_exit(127);
        const pid_t child = ::fork();
        if (child == 0) {
            ::execve(argv[0], argv.data(), environ);
            const int error = errno;
            (void)!::write(writeEnd, &error, sizeof error);
            ::_exit(127);
        }
        ::_exit(child < 0 ? 127 : 0);
    }
    ::close(writeEnd);
    if (middle < 0) {
        ::close(report[0]);
        return false;
    }
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
}

void OpenLocal(const QString& path)
{
    WithoutAdopting([&] { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); });
}

bool IsExecutableFile(const QByteArray& path, int* error);

// A folder in the file manager, telling nobodyAnswered when no program took it.
// xdg-open is run here rather than through QDesktopServices, which starts it
// detached and so never learns that it found no program ("no method available").
void OpenFolderWatched(const QString& folder, const Platform::Desktop::NoAnswer& nobodyAnswered)
{
    const QUrl url = QUrl::fromLocalFile(folder);
    const QString opener = QtDesktop::ResolveProgram(QStringLiteral("xdg-open"), nullptr);
    if (opener.isEmpty()) {
        if (!QDesktopServices::openUrl(url) && nobodyAnswered)
            nobodyAnswered();
        return;
    }
    auto* process = new QProcess;
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    // Reported once: a start that fails gives errorOccurred and no finished.
    QObject::connect(process, &QProcess::finished, process,
                     [process, nobodyAnswered](int code, QProcess::ExitStatus status) {
                         if ((status != QProcess::NormalExit || code != 0) && nobodyAnswered)
                             nobodyAnswered();
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, nobodyAnswered](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart)
            return;
        if (nobodyAnswered)
            nobodyAnswered();
        process->deleteLater();
    });
    process->start(opener, {url.toString(QUrl::FullyEncoded)});
}

bool IsExecutableFile(const QByteArray& path, int* error)
{
    struct stat st;
    if (::stat(path.constData(), &st) != 0) {
        *error = errno;
        return false;
    }
    if (!S_ISREG(st.st_mode) || ::access(path.constData(), X_OK) != 0) {
        *error = EACCES;
        return false;
    }
    return true;
}

} // namespace

QString QtDesktop::ResolveProgram(const QString& program, int* error)
{
    int dummy = 0;
    int& err = error ? *error : dummy;
    err = 0;
    if (program.isEmpty()) {
        err = ENOENT;
        return {};
    }
    if (program.contains(u'/')) {
        if (IsExecutableFile(QFile::encodeName(program), &err))
            return program;
        return {};
    }
    QByteArray path = qgetenv("PATH");
    if (path.isNull())
        path = "/usr/local/bin:/usr/bin:/bin";
    // ENOENT unless some directory had an entry of that name that was not runnable.
    int firstError = ENOENT;
    for (const QByteArray& dir : path.split(':')) {
        const QByteArray candidate = (dir.isEmpty() ? QByteArray(".") : dir) + '/' + QFile::encodeName(program);
        int e = 0;
        if (IsExecutableFile(candidate, &e))
            return QFile::decodeName(candidate);
        if (e != ENOENT && e != ENOTDIR && firstError == ENOENT)
            firstError = e;
    }
    err = firstError;
    return {};
}

void QtDesktop::ShowMessage(QWidget* owner, const QString& text, Platform::MessageIcon icon)
{
    if (!HaveWidgets() || TerminationRequested()) {
        std::fprintf(stderr, "Trelvano: %s\n", text.toLocal8Bit().constData());
        return;
    }
    QMessageBox box(icon == Platform::MessageIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                    Caption, text, QMessageBox::Ok, WindowOf(owner));
    box.exec();
}

bool QtDesktop::AskYesNo(QWidget* owner, const QString& text)
{
    // Without widgets nobody can answer: the default, No.
    if (!HaveWidgets())
        return false;
    QMessageBox box(QMessageBox::Question, Caption, text, QMessageBox::Yes | QMessageBox::No, WindowOf(owner));
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void QtDesktop::WriteStandardError(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

QString QtDesktop::InputBox(QWidget* owner, const QString& prompt, const QString& title,
                            const QString& defaultAnswer)
{
    if (!HaveWidgets() || TerminationRequested())
        return {};
    bool ok = false;
    const QString answer = QInputDialog::getText(WindowOf(owner), title.isEmpty() ? Caption : title, prompt,
                                                 QLineEdit::Normal, defaultAnswer, &ok);
    return ok ? answer : QString();
}

int QtDesktop::AskChoice(QWidget* owner, const QString& text, const QStringList& buttons, int defaultButton,
                         int escapeButton)
{
    if (!HaveWidgets() || buttons.isEmpty())
        return escapeButton;
    QMessageBox box(QMessageBox::Question, Caption, text, QMessageBox::NoButton, WindowOf(owner));
    box.setObjectName(QStringLiteral("AskChoice"));
    QList<QAbstractButton*> made;
    for (qsizetype i = 0; i < buttons.size(); ++i)
        made << box.addButton(buttons[i], i == escapeButton ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
    if (defaultButton >= 0 && defaultButton < made.size())
        box.setDefaultButton(qobject_cast<QPushButton*>(made[defaultButton]));
    if (escapeButton >= 0 && escapeButton < made.size())
        box.setEscapeButton(made[escapeButton]);
    box.exec();
    const qsizetype chosen = made.indexOf(box.clickedButton());
    return chosen >= 0 ? int(chosen) : escapeButton;
}

QString QtDesktop::ChooseFolder(QWidget* owner, const QString& caption, const QString& startFolder)
{
    if (!HaveWidgets())
        return {};
    // Qt's own dialog, as for opening files, so that tests can drive it.
    return QFileDialog::getExistingDirectory(WindowOf(owner), caption, startFolder,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
}

void QtDesktop::Yield()
{
    QCoreApplication::processEvents();
}

void QtDesktop::YieldWaiting()
{
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

bool QtDesktop::StartDetached(const QString& commandLine)
{
    QStringList args = Platform::SplitCommandLine(commandLine);
    if (args.isEmpty())
        return false;
    const QString program = ResolveProgram(args.takeFirst(), nullptr);
    if (program.isEmpty())
        return false;
    return WithoutAdopting([&] { return SpawnDetached(program, args); });
}

void QtDesktop::OpenFolder(const QString& folder, const NoAnswer& nobodyAnswered)
{
    OpenFolderWatched(folder, nobodyAnswered);
}

void QtDesktop::SelectInFileManager(QWidget* owner, const QString& path, const NoAnswer& nobodyAnswered)
{
    Q_UNUSED(owner);
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        OpenFolderWatched(folder, nobodyAnswered);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded)} << QString();
    // Asynchronous, so that a file manager being started by the bus never freezes the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [folder, nobodyAnswered](QDBusPendingCallWatcher* w) {
                         if (w->isError())
                             OpenFolderWatched(folder, nobodyAnswered);
                         w->deleteLater();
                     });
}

void QtDesktop::OpenInTextEditor(QWidget* owner, const QString& path)
{
    Q_UNUSED(owner);
    OpenLocal(path);
}

void QtDesktop::Notify(const QString& summary, const QString& body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    call << Caption << uint(0) << QString() << summary << body << QStringList() << QVariantMap() << int(-1);
    // Asynchronous, and its answer (an id, or the error of a bus with no such service)
    // is of no use: the notification is only a courtesy.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, &QObject::deleteLater);
}

QTime QtDesktop::TimeOfDay()
{
    // The local time costs a look at the time zone file (a stat of /etc/localtime)
    // on every call, and the progress report asks once per chunk of output, which
    // comes by the hundred thousand a second in a flood. The answer changes once a
    // second, so it is worked out once per second of the system clock.
    thread_local qint64 cachedSecond = -1;
    thread_local QTime cachedTime;
    const qint64 second = QDateTime::currentMSecsSinceEpoch() / 1000;
    if (second != cachedSecond) {
        cachedSecond = second;
        cachedTime = QDateTime::fromSecsSinceEpoch(second).time();
    }
    return cachedTime;
}

QDate QtDesktop::Today()
{
    return QDate::currentDate();
}

qint64 QtDesktop::SteadyMs()
{
    return QDeadlineTimer::current().deadline();
}

qint64 QtDesktop::FileSize(const QString& path)
{
    struct stat st;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return -1;
    return st.st_size;
}

QString QtDesktop::FindProgram(const QString& name)
{
    if (name.isEmpty() || name.contains(u'/'))
        return {};
    int error = 0;
    const QString onPath = ResolveProgram(name, &error);
    if (!onPath.isEmpty())
        return onPath;
    for (const char* folder : {"/usr/bin/", "/usr/local/bin/"}) {
        const QByteArray candidate = folder + QFile::encodeName(name);
        if (IsExecutableFile(candidate, &error))
            return QFile::decodeName(candidate);
    }
    return {};
}

QString QtDesktop::ExecutableFolder()
{
    QString folder = QCoreApplication::applicationDirPath();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}
