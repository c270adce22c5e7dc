/*
 * Normalises, checks and stores the logins of a machine run. NormalLogin comes first nearly
 * everywhere: it gives this machine one spelling and keeps a leading "N/", so that the checks, the
 * comparison of hosts and the methods of Machine work on the same form. Problem is the gate to
 * pass before a run, since loading a list does not vouch for its entries.
 */
#include "MachineList.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

#include "ModCommonRoutine.h"
#include "SettingKeys.h"

namespace MachineList {

const QString ThisLogin = QStringLiteral(":");
const QString ThisName = QStringLiteral("this machine");

namespace {

const QString Section = QStringLiteral("Machines");

// The longest host name DNS allows, the longest user name of the usual systems, and
// how much of a refused login a sentence shows.
constexpr qsizetype MaxHost = 253;
constexpr qsizetype MaxUser = 32;
constexpr qsizetype MaxShown = 60;

// "N/" in front: jobs at once on that login.
const QRegularExpression& Slots()
{
    // N is 1 to 9999 without a leading zero. "0/box" or "10000/box" does not match, so its slash
    // stays in the login and the host pattern of LoginProblem refuses it.
    static const QRegularExpression re(QStringLiteral("^([1-9][0-9]{0,3})/"));
    return re;
}

QString WithoutSlots(const QString& login)
{
    const QRegularExpressionMatch m = Slots().match(login);
    return m.hasMatch() ? login.mid(m.capturedLength()) : login;
}

} // namespace

QString HostOf(const QString& login)
{
    return WithoutSlots(NormalLogin(login));
}

// Blanks go twice, around the whole and after the slash: " 2/ This Machine " gives the prefix "2/"
// and the rest "This Machine", and so "2/:".
QString NormalLogin(const QString& login)
{
    const QString trimmed = login.trimmed();
    const QRegularExpressionMatch m = Slots().match(trimmed);
    const QString prefix = m.hasMatch() ? m.captured(0) : QString();
    const QString rest = trimmed.mid(prefix.size()).trimmed();
    if (rest.compare(ThisName, Qt::CaseInsensitive) == 0)
        return prefix + ThisLogin;
    return prefix + rest;
}

QString LoginProblem(const QString& login)
{
    // Neither part may begin with '-' or '.', and commas, blanks, slashes and colons match
    // nowhere. ":" itself is therefore let through before this pattern is asked.
    static const QRegularExpression host(
        QStringLiteral("^([A-Za-z0-9_][A-Za-z0-9._-]*@)?[A-Za-z0-9_][A-Za-z0-9._-]*$"));
    const QString normal = NormalLogin(login);
    const QString rest = WithoutSlots(normal);
    // A long one is shown by its start: the sentence must stay a sentence.
    const QString shown = login.size() > MaxShown ? login.left(MaxShown) + QStringLiteral("…") : login;
    if (rest == ThisLogin)
        return {};
    if (host.match(rest).hasMatch()) {
        // Without '@', at is -1, so at + 1 is 0 and the whole rest counts as the host. For
        // "user@box" at is 4: the user has 4 characters, the host 8 - 5 = 3.
        const qsizetype at = rest.indexOf(u'@');
        const qsizetype user = at < 0 ? 0 : at;
        const qsizetype hostName = rest.size() - (at + 1);
        if (user <= MaxUser && hostName <= MaxHost)
            return {};
        return QStringLiteral("“%1” cannot be a login: it has %2 characters, and a login is a host name of at most "
                              "%3 characters, with a user name of at most %4 in front (user@host).")
            .arg(shown)
            .arg(login.size())
            .arg(MaxHost)
            .arg(MaxUser);
    }
    return QStringLiteral("“%1” cannot be a login: a login is [N/][user@]host, made of letters, digits, '.', '_' "
                          "and '-' (as GNU parallel's --sshlogin takes it), or “this machine”. Ports and options "
                          "go into ~/.ssh/config under a Host name of their own.")
        .arg(shown);
}

QString PathProblem(const QString& path)
{
    // The path becomes part of the job's shell command, which is one field of a tab-separated list
    // with a job per line; a tab or a line feed would split it there.
    if (path.contains(u'\n') || path.contains(u'\r') || path.contains(u'\t') || path.contains(QChar(0)))
        return QStringLiteral("An ffmpeg path cannot hold a tab or a line break.");
    return {};
}

QString Problem(const QList<Machine>& machines)
{
    if (machines.isEmpty())
        return QStringLiteral("No machine is listed: add a login, or “this machine”, in Machines…");
    QSet<QString> hosts;
    for (const Machine& machine : machines) {
        QString problem = LoginProblem(machine.login);
        if (problem.isEmpty())
            problem = PathProblem(machine.ffmpeg);
        if (!problem.isEmpty())
            return problem;
        // Compared without "N/": "2/box" and "4/box" are the same machine twice. Each login has
        // passed its own check by now, so the first problem in list order is the one told.
        if (hosts.contains(machine.Host()))
            return QStringLiteral("“%1” is listed twice.").arg(machine.Display());
        hosts.insert(machine.Host());
    }
    return {};
}

QList<Machine> Load()
{
    QList<Machine> machines;
    // A count that is not a number reads as 0 and gives an empty list. The loop's bound of 1000
    // keeps a huge count in the settings from causing endless reads.
    const int count = ModCommonRoutine::ReadSetting(SettingKeys::App, Section, QStringLiteral("Count"), QStringLiteral("0"))
                          .toInt();
    for (int i = 1; i <= count && i <= 1000; ++i) {
        Machine machine;
        machine.login = NormalLogin(
            ModCommonRoutine::ReadSetting(SettingKeys::App, Section, QStringLiteral("Login%1").arg(i), QString()));
        machine.ffmpeg =
            ModCommonRoutine::ReadSetting(SettingKeys::App, Section, QStringLiteral("Ffmpeg%1").arg(i), QString());
        // A hand edit that --sshlogin would misread stays in the list, and Problem says
        // why before anything runs.
        if (!machine.login.isEmpty())
            machines.append(machine);
    }
    return machines;
}

void Save(const QList<Machine>& machines)
{
    // The old count must be read before the new one is written over it. It tells how far the loop
    // has to go to blank entries of a longer list: going from 5 machines to 3 writes 4 and 5 as
    // empty.
    const int before =
        ModCommonRoutine::ReadSetting(SettingKeys::App, Section, QStringLiteral("Count"), QStringLiteral("0")).toInt();
    ModCommonRoutine::WriteSetting(SettingKeys::App, Section, QStringLiteral("Count"), QString::number(machines.size()));
    for (int i = 1; i <= std::max<int>(before, int(machines.size())) && i <= 1000; ++i) {
        const bool kept = i <= machines.size();
        ModCommonRoutine::WriteSetting(SettingKeys::App, Section, QStringLiteral("Login%1").arg(i),
                                       kept ? machines[i - 1].login : QString());
        ModCommonRoutine::WriteSetting(SettingKeys::App, Section, QStringLiteral("Ffmpeg%1").arg(i),
                                       kept ? machines[i - 1].ffmpeg : QString());
    }
}

} // namespace MachineList

bool Machine::IsThisMachine() const
{
    return Host() == MachineList::ThisLogin;
}

QString Machine::Host() const
{
    return MachineList::HostOf(login);
}

QString Machine::Display() const
{
    const QString normal = MachineList::NormalLogin(login);
    if (!IsThisMachine())
        return normal;
    // Only the ":" at the end is exchanged, so a slot count stays visible: "3/:" is shown as
    // "3/this machine".
    return normal.left(normal.size() - MachineList::ThisLogin.size()) + MachineList::ThisName;
}
