/*
 * Runs a real sshd on the loopback address, with throwaway accounts whose keys are kept in one
 * temporary folder. AddAccount() comes first, because Start() writes the accounts known at that
 * moment into both the server and the client configuration. Start() then picks a port, launches
 * the server and probes it until it answers. Failing steps leave their text in m_error, and the
 * destructor stops the server before it removes the accounts.
 */
#include "PrivateSshd.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "FileBytes.h"
#include "RunProgram.h"

namespace {

const QString Sshd = QStringLiteral("/usr/sbin/sshd");


// Tries a real TCP connection and closes it at once. True means that something accepts on the
// port, not that it is this sshd, so Start() checks the process state as well.
bool Listening(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

} // namespace

// Port 0 in the zeroed address lets the kernel choose, and getsockname() tells which one it chose.
// The socket is closed before returning, so the port is not reserved: another process can take it
// before sshd binds, which is why Start() tries more than once.
int PrivateSshd::FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

PrivateSshd::PrivateSshd() = default;

// Asks sshd to end and waits up to 10 seconds, then kills it and waits up to 5 more. The accounts
// are removed after that, including those whose setup failed half way.
PrivateSshd::~PrivateSshd()
{
    if (m_sshd && m_sshd->state() != QProcess::NotRunning) {
        m_sshd->terminate();
        if (!m_sshd->waitForFinished(10000)) {
            m_sshd->kill();
            m_sshd->waitForFinished(5000);
        }
    }
    // Forced: a session still ending must not leave the account behind.
    for (const QString& account : m_accounts)
        RunProgram(QStringLiteral("userdel"), {QStringLiteral("-r"), QStringLiteral("-f"), account});
}

QString PrivateSshd::Unavailable()
{
    if (::geteuid() != 0)
        return QStringLiteral("needs root: it makes accounts with useradd and runs an sshd of its own");
    return {};
}

// Returns false so that bool methods can return it directly; AddAccount() calls it for the message
// alone and returns an empty name.
bool PrivateSshd::Fail(const QString& error)
{
    m_error = error;
    return false;
}

QString PrivateSshd::ConfigPath() const
{
    return m_dir.filePath(QStringLiteral("ssh_config"));
}

QString PrivateSshd::SshCommand() const
{
    return QStringLiteral("ssh -F ") + ConfigPath();
}

QString PrivateSshd::Home(const QString& account) const
{
    return QStringLiteral("/home/") + account;
}

QString PrivateSshd::Log() const
{
    return QString::fromUtf8(FileBytes::ReadAll(m_dir.filePath(QStringLiteral("sshd.log"))));
}

QString PrivateSshd::AddAccount()
{
    if (!m_dir.isValid()) {
        Fail(QStringLiteral("no temporary folder"));
        return {};
    }
    // A number below 2^30 takes at most six digits in base 36, so the name is "trv" and up to six
    // lower-case letters or digits; 46655 gives "trvzzz".
    const QString account = QStringLiteral("trv%1").arg(QRandomGenerator::global()->bounded(1u << 30), 0, 36);
    QString output;
    if (RunProgram(QStringLiteral("useradd"), {"-m", "-d", Home(account), "-s", "/bin/sh", account}, &output) != 0) {
        Fail("useradd " + account + ": " + output);
        return {};
    }
    // Recorded as soon as the account exists, so the destructor also removes it when a later step
    // fails.
    m_accounts << account;
    // useradd leaves the password locked ("!"), and sshd without PAM refuses every
    // login, keys included, to a locked account; "*" matches no password and is not a lock.
    if (RunProgram(QStringLiteral("usermod"), {"-p", "*", account}, &output) != 0) {
        Fail("usermod " + account + ": " + output);
        return {};
    }
    const QString key = m_dir.filePath("id_" + account);
    if (RunProgram(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-C", account, "-f", key}, &output)
        != 0) {
        Fail("ssh-keygen: " + output);
        return {};
    }
    const QString ssh = Home(account) + "/.ssh";
    const QString keys = ssh + "/authorized_keys";
    QDir().mkpath(ssh);
    FileBytes::WriteAll(keys, FileBytes::ReadAll(key + ".pub"));
    if (!QFileInfo(keys).isFile()) {
        Fail("cannot write " + keys);
        return {};
    }
    // StrictModes is on, so sshd refuses the key if the folder or file belongs to another ordinary
    // user or can be written by others. Both were made by this process, not by the account, hence
    // the modes here and the chown below.
    QFile::setPermissions(ssh, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(keys, QFile::ReadOwner | QFile::WriteOwner);
    if (RunProgram(QStringLiteral("chown"), {"-R", account + ":", ssh}, &output) != 0) {
        Fail("chown: " + output);
        return {};
    }
    return account;
}

bool PrivateSshd::WriteConfig()
{
    QString output;
    const QString hostKey = m_dir.filePath(QStringLiteral("host_ed25519"));
    // Start() may come here three times; the host key is made once, since ssh-keygen asks before
    // it overwrites a file.
    if (!QFile::exists(hostKey)
        && RunProgram(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-f", hostKey}, &output) != 0)
        return Fail("ssh-keygen (host key): " + output);
    m_port = FreePort();
    if (m_port == 0)
        return Fail(QStringLiteral("no free port"));
    const QByteArray server = QStringLiteral("Port %1\n"
                                             "ListenAddress 127.0.0.1\n"
                                             "HostKey %2\n"
                                             "PidFile %3\n"
                                             "AllowUsers %4\n"
                                             "UsePAM no\n"
                                             "PubkeyAuthentication yes\n"
                                             "PasswordAuthentication no\n"
                                             "KbdInteractiveAuthentication no\n"
                                             "PermitRootLogin no\n"
                                             "StrictModes yes\n"
                                             "AuthorizedKeysFile .ssh/authorized_keys\n"
                                             "MaxStartups 100\n"
                                             "MaxSessions 100\n"
                                             "LogLevel VERBOSE\n")
                                  .arg(m_port)
                                  .arg(hostKey, m_dir.filePath(QStringLiteral("sshd.pid")), m_accounts.join(u' '))
                                  .toUtf8();
    FileBytes::WriteAll(m_dir.filePath(QStringLiteral("sshd_config")), server);
    const QByteArray publicKey = FileBytes::ReadAll(hostKey + ".pub").trimmed();
    // known_hosts writes a port other than 22 as [host]:port. Cutting at the last blank drops the
    // key's comment and leaves its type and the key.
    const QByteArray known = QStringLiteral("[127.0.0.1]:%1 ").arg(m_port).toUtf8() + publicKey.left(publicKey.lastIndexOf(' ')) + '\n';
    FileBytes::WriteAll(m_dir.filePath(QStringLiteral("known_hosts")), known);
    QByteArray client;
    for (const QString& account : m_accounts) {
        client += QStringLiteral("Host %1\n"
                                 "    HostName 127.0.0.1\n"
                                 "    Port %2\n"
                                 "    User %1\n"
                                 "    IdentityFile %3\n"
                                 "    IdentitiesOnly yes\n"
                                 "    UserKnownHostsFile %4\n"
                                 "    StrictHostKeyChecking yes\n"
                                 "    BatchMode yes\n"
                                 "    LogLevel ERROR\n")
                      .arg(account)
                      .arg(m_port)
                      .arg(m_dir.filePath("id_" + account), m_dir.filePath(QStringLiteral("known_hosts")))
                      .toUtf8();
    }
    FileBytes::WriteAll(ConfigPath(), client);
    return true;
}

bool PrivateSshd::Start()
{
    if (m_accounts.isEmpty())
        return Fail(QStringLiteral("no account to log in to"));
    if (!QFileInfo(Sshd).isExecutable())
        return Fail(Sshd + " is missing (openssh-server)");
    // sshd wants its privilege separation folder, which a system without a running
    // sshd may not have.
    QDir().mkpath(QStringLiteral("/run/sshd"));
    // A new round gets a new port, and both configurations are written again to match.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!WriteConfig())
            return false;
        m_sshd = std::make_unique<QProcess>();
        m_sshd->setProcessChannelMode(QProcess::ForwardedChannels);
        m_sshd->setStandardInputFile(QProcess::nullDevice());
        // -D keeps sshd in the foreground, so this QProcess is the server itself and the
        // destructor can end it.
        m_sshd->start(Sshd, {"-D", "-f", m_dir.filePath(QStringLiteral("sshd_config")), "-E",
                             m_dir.filePath(QStringLiteral("sshd.log"))});
        if (!m_sshd->waitForStarted(10000))
            return Fail(QStringLiteral("sshd did not start: ") + m_sshd->errorString());
        const QDeadlineTimer deadline(15000);
        // Leaves early when sshd exits, for example because its port was taken; otherwise polls
        // every 20 ms for up to 15 seconds.
        while (!deadline.hasExpired() && m_sshd->state() == QProcess::Running && !Listening(m_port))
            QThread::msleep(20);
        if (m_sshd->state() == QProcess::Running && Listening(m_port))
            return true;
        // Someone took the port in between: another one.
        m_sshd->kill();
        m_sshd->waitForFinished(5000);
    }
    return Fail(QStringLiteral("sshd does not listen: ") + Log());
}
