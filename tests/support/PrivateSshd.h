#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// An sshd of the test's own, for logins to this machine as if it were others: on a
// free port of 127.0.0.1, with a host key made for it, and accounts made for the test
// (useradd, then usermod -p '*' so that key login works with UsePAM no), each with a
// key of its own and a Host entry of its name in one client configuration. Clients
// reach it with `ssh -F ConfigPath() ACCOUNT`, GNU parallel through
// `--ssh 'ssh -F CONFIG'` (a login holding "=" would break its parser). On
// destruction sshd is ended by its PID and the accounts are removed with userdel -r.
// Making accounts needs root.
class PrivateSshd {
public:
    PrivateSshd();
    ~PrivateSshd();
    PrivateSshd(const PrivateSshd&) = delete;
    PrivateSshd& operator=(const PrivateSshd&) = delete;

    // A port of 127.0.0.1 that nobody listens on now (0 when none could be had).
    static int FreePort();
    // Why this process cannot have one (not root), or empty.
    static QString Unavailable();

    // A new account with its key; its name (also its Host entry), or empty with Error().
    QString AddAccount();
    // Starts sshd for the accounts made so far and waits until it takes connections.
    bool Start();

    QString ConfigPath() const;
    // "ssh -F CONFIG", for --ssh.
    QString SshCommand() const;
    int Port() const { return m_port; }
    QString Home(const QString& account) const;
    QStringList Accounts() const { return m_accounts; }
    QString Error() const { return m_error; }
    // What sshd logged, for a failure's message.
    QString Log() const;

private:
    bool Fail(const QString& error);
    bool WriteConfig();

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_sshd;
    QStringList m_accounts;
    int m_port = 0;
    QString m_error;
};
