// session_driver: the program itself, started the way main() starts it, with the real
// desktop, taking commands on its standard input so that a test can play a user
// session in a real process (several at once, or as another user). Copy it into a
// program folder of its own and start it under QT_QPA_PLATFORM=offscreen.
//
// Commands, one a line; each is answered on stdout by "done <command>" once it is over:
//   set N TEXT        the window's persisted value N (0 input ... 11) becomes TEXT
//   answer TEXT       the next input box is answered with TEXT
//   reply yes|no      the next yes/no question is answered so
//   saveas            the clip menu's Save As
//   clips             prints "clips <name>|<name>..." as the clip list holds them
//   queue-add         the queue window's "Add to queue"
//   queue-remove      removes the queue's first job
//   queue             prints "queue <elsewhere 0|1>|<outputs joined by ;>|<status line>"
//   preset N          applies the clip menu's preset N (from 0)
//   jobs-at-once      chooses another "Jobs at once" entry in the queue window (the
//                     last, or the first when the last is shown), as a click does,
//                     and prints "jobs <its value>"
//   show              prints "values <the twelve values joined by tabs>" and
//                     "jobs <the queue window's Jobs at once value>"
//   close             closes the main window: the normal shutdown, the process ends
//   signal-close      the same, as the exit on a signal does it
// Every message box or question that comes up is printed as "box <text>" (line breaks
// as "\n") and closed: OK, or the queued reply (No when none is queued).
// The options window, when it comes up, is printed as "options <converter box>\t<player
// box>\t<its sentence>" and closed by Enter in the converter box.
// It prints "ready <pid>" once the main window is up.

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

#include "AppFixture.h"
#include "AppState.h"
#include "ModStart.h"
#include "NameValueCollection.h"
#include "QueueModel.h"
#include "QueueWindow.h"
#include "frmVideoConvert.h"

namespace {

QStringList answers;
QStringList replies;

void Say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Answers whatever modal window is up.
void HandleModal()
{
    QWidget* modal = QApplication::activeModalWidget();
    static QPointer<QWidget> optionsSeen;
    if (modal && modal->objectName() == QLatin1String("FrmOptions") && optionsSeen != modal) {
        optionsSeen = modal;
        auto* converter = modal->findChild<QLineEdit*>(QStringLiteral("TxtConverter"));
        auto* player = modal->findChild<QLineEdit*>(QStringLiteral("TxtPlayer"));
        auto* ask = modal->findChild<QLabel*>(QStringLiteral("LblAsk"));
        Say(QStringLiteral("options %1\t%2\t%3")
                .arg(converter ? converter->text() : QString(), player ? player->text() : QString(),
                     ask ? ask->text() : QString()));
        if (converter) {
            converter->setFocus();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(converter, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(converter, &release);
        }
        return;
    }
    if (auto* input = qobject_cast<QInputDialog*>(modal)) {
        input->setTextValue(answers.isEmpty() ? QString() : answers.takeFirst());
        input->accept();
    } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        Say(QStringLiteral("box ") + box->text().replace(u'\n', QStringLiteral("\\n")));
        if (box->button(QMessageBox::Yes)) {
            const bool yes = !replies.isEmpty() && replies.takeFirst() == QLatin1String("yes");
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        } else {
            box->accept();
        }
    }
}

void Run(const QString& line)
{
    frmVideoConvert* window = AppFixture::MainWindow();
    const QString command = line.section(u' ', 0, 0);
    const QString rest = line.section(u' ', 1);
    if (command == QLatin1String("set") && window) {
        window->SetFormValue(rest.section(u' ', 0, 0).toInt(), rest.section(u' ', 1));
    } else if (command == QLatin1String("answer")) {
        answers.append(rest);
    } else if (command == QLatin1String("reply")) {
        replies.append(rest);
    } else if (command == QLatin1String("saveas") && window) {
        window->mnuSaveAs_Click();
    } else if (command == QLatin1String("clips")) {
        Say(QStringLiteral("clips ") + AppState::ClipList().Keys().join(u'|'));
    } else if (command == QLatin1String("queue-add") && window) {
        window->Queue()->AddCurrent();
    } else if (command == QLatin1String("queue-remove") && window) {
        window->Queue()->Model()->removeRows(0, 1);
    } else if (command == QLatin1String("queue") && window) {
        QStringList outputs;
        for (const QueueJob& job : window->Queue()->Model()->List().Jobs())
            outputs << job.Output();
        Say(QStringLiteral("queue %1|%2|%3")
                .arg(window->Queue()->Model()->InUseElsewhere() ? 1 : 0)
                .arg(outputs.join(u';'), window->Queue()->StatusText()));
    } else if (command == QLatin1String("preset") && window) {
        window->ApplyPreset(rest.toInt());
    } else if (command == QLatin1String("jobs-at-once") && window) {
        QComboBox* box = window->Queue()->JobsAtOnceBox();
        // Another entry than the one shown: the last, or the first when that is shown.
        const int chosen = box->currentIndex() == box->count() - 1 ? 0 : box->count() - 1;
        box->setCurrentIndex(chosen);
        emit box->activated(chosen);
        Say(QStringLiteral("jobs ") + box->currentData().toString());
    } else if (command == QLatin1String("show") && window) {
        QStringList values;
        for (int i = 0; i < 12; ++i)
            values << window->FormValue(i);
        Say(QStringLiteral("values ") + values.join(u'\t'));
        Say(QStringLiteral("jobs ") + window->Queue()->JobsAtOnceBox()->currentData().toString());
    } else if ((command == QLatin1String("close") || command == QLatin1String("signal-close")) && window) {
        ModStart::SetExitFromSignal(command == QLatin1String("signal-close"));
        Say(QStringLiteral("closing"));
        window->close(); // ends the process
    } else {
        Say(QStringLiteral("unknown ") + line);
        return;
    }
    Say(QStringLiteral("done ") + command);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // Before the start: the options window may come up within it.
    auto* modal = new QTimer(&app);
    QObject::connect(modal, &QTimer::timeout, &app, HandleModal);
    modal->start(20);
    ModStart::Main();

    QByteArray pending;
    auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
    QObject::connect(input, &QSocketNotifier::activated, &app, [&pending, input] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            input->setEnabled(false);
            return;
        }
        pending.append(buffer, got);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            Run(line);
        }
    });
    QTimer::singleShot(0, &app, [] {
        if (AppFixture::MainWindow())
            Say(QStringLiteral("ready ") + QString::number(::getpid()));
    });
    return app.exec();
}
