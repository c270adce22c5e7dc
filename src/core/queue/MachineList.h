#pragma once

#include <QList>
#include <QString>

// The "Machines…" setting: the logins a machine run may use, each as GNU parallel's
// --sshlogin takes it ("N/user@host": at most N jobs at once there), "this machine"
// as an entry of its own, and for each an optional ffmpeg path (empty: "ffmpeg" from
// that machine's PATH; for this machine, the program's own ffmpeg).
struct Machine {
    QString login;    // "[N/][user@]host", or ThisMachine's login
    QString ffmpeg;   // empty: the default

    bool IsThisMachine() const;
    // The login without its "N/": what GNU parallel tells a job it runs on.
    QString Host() const;
    // As the list shows it: "this machine" in place of ":".
    QString Display() const;
    bool operator==(const Machine&) const = default;
};

namespace MachineList {

// This machine's login for GNU parallel, and the name the window gives it.
extern const QString ThisLogin;   // ":"
extern const QString ThisName;    // "this machine"

// Why login cannot be used, or empty. Only "[N/][user@]host" of letters, digits, '.',
// '_' and '-' (no leading '-'), or "this machine" / ":" with an optional "N/", is taken:
// anything else could be read by --sshlogin as a list, an ssh command or an option.
// The host is at most 253 characters (a host name's length), the user at most 32.
QString LoginProblem(const QString& login);
// Why path cannot be an ffmpeg path, or empty (a line break or a tab).
QString PathProblem(const QString& path);
// "this machine" (any case, with its "N/") becomes ":"; blanks around go.
QString NormalLogin(const QString& login);

// The login without "N/", normalised.
QString HostOf(const QString& login);

// The whole list's problem: each entry's, and an empty list or a login twice.
QString Problem(const QList<Machine>& machines);

// Kept in the program's settings, section "Machines"; Load gives every login it finds,
// those Problem refuses included.
QList<Machine> Load();
void Save(const QList<Machine>& machines);

} // namespace MachineList
