/*
 * Starts an X server for the lifetime of the object and drives windows on it by running xdotool
 * once per action. The constructor does not throw: it leaves a text in m_error and m_name empty,
 * so a test must look at Error() before using the rest. Programs under test join the display
 * through Environment(), and FindWindow gives the window id that MoveTo and Click take.
 */
#include "XDisplay.h"

#include <QStandardPaths>

namespace {
constexpr int StartMs = 20000;
constexpr int ToolMs = 10000;
} // namespace

XDisplay::XDisplay()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    // xdotool is looked for here too, so that its absence shows at once and not at the first
    // click.
    if (xvfb.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        m_error = QStringLiteral("Xvfb and xdotool are needed (./scripts/deps installs them)");
        return;
    }
    // -displayfd: the server picks a free display and writes its number once it listens.
    m_server.setProgram(xvfb);
    m_server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                           QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                           QStringLiteral("tcp")});
    // The display number arrives on stdout, so stderr is kept apart and dropped.
    m_server.setProcessChannelMode(QProcess::SeparateChannels);
    m_server.setStandardErrorFile(QProcess::nullDevice());
    m_server.start();
    if (!m_server.waitForStarted(StartMs)) {
        m_error = QStringLiteral("Xvfb did not start");
        return;
    }
    QByteArray number;
    // The number may come in pieces; the newline marks its end. The wait also fails when the
    // server exits.
    while (!number.contains('\n') && m_server.waitForReadyRead(StartMs))
        number += m_server.readAllStandardOutput();
    number = number.trimmed();
    if (number.isEmpty()) {
        m_error = QStringLiteral("Xvfb gave no display number");
        return;
    }
    // "99" and a newline become ":99".
    m_name = u':' + QString::fromLatin1(number);
}

XDisplay::~XDisplay()
{
    if (m_server.state() != QProcess::NotRunning) {
        // Asked to end first, so that the server can remove its lock file and socket.
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }
}

QProcessEnvironment XDisplay::Environment(QProcessEnvironment base) const
{
    base.insert(QStringLiteral("DISPLAY"), m_name);
    base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Keeps a Wayland session of the desktop running the tests out of the program's sight.
    base.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return base;
}

bool XDisplay::Xdotool(const QStringList& arguments, QString* output) const
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_name);
    tool.setProcessEnvironment(environment);
    tool.setStandardErrorFile(QProcess::nullDevice());
    tool.start(QStringLiteral("xdotool"), arguments);
    // This is also false when xdotool could not be started.
    if (!tool.waitForFinished(ToolMs)) {
        tool.kill();
        tool.waitForFinished();
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(tool.readAllStandardOutput());
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

QString XDisplay::FindWindow(const QString& titlePattern) const
{
    QString found;
    if (!Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), titlePattern},
                 &found))
        return {};
    // xdotool prints one window id per line; value(0) is empty when there is none.
    return found.split(u'\n', Qt::SkipEmptyParts).value(0).trimmed();
}

bool XDisplay::MoveTo(const QString& window, int x, int y) const
{
    return Xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                    QString::number(x), QString::number(y)});
}

bool XDisplay::Click(const QString& window, int x, int y) const
{
    // When the move fails there is no click, which would otherwise land wherever the pointer was.
    return MoveTo(window, x, y) && Xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

bool XDisplay::Key(const QString& key) const
{
    return Xdotool({QStringLiteral("key"), key});
}
