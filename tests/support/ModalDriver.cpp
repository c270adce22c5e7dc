/*
 * Polls for the active modal widget with timers that belong to the application, so an action armed
 * beforehand runs inside the nested event loop of the exec() it is meant for. Two timers take
 * turns for an armed action: a watcher waits for the window and runs the action, then a sweeper
 * closes what is left open. Both go into one file-wide list, which Reset() uses to delete those
 * that still exist.
 */
#include "ModalDriver.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace ModalDriver {
namespace {
int fired = 0;
QList<QPointer<QTimer>> pending;

QTimer* NewTimer()
{
    auto* timer = new QTimer(qApp);
    pending.append(timer);
    return timer;
}

void RejectActiveModal()
{
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        dialog->reject();
}
} // namespace

void Armed::Cancel()
{
    delete m_timer.data();
}

Armed WhenModal(const QString& objectName, std::function<void(QWidget*)> action, int timeoutMs)
{
    QTimer* timer = NewTimer();
    timer->setInterval(10);
    const QDeadlineTimer deadline(timeoutMs);
    QObject::connect(timer, &QTimer::timeout, timer, [=]() mutable {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && (objectName.isEmpty() || modal->objectName() == objectName) && modal->isVisible()) {
            // Stopped before the action, which may run an event loop of its own and would
            // otherwise let this timer fire it again.
            timer->stop();
            timer->deleteLater();
            ++fired;
            QPointer<QWidget> guard(modal);
            if (action)
                action(modal);
            // A dialog the action left open would hang the test: once the time is
            // up, reject whatever is on top (a question it raised first) until it is gone.
            QTimer* sweeper = NewTimer();
            sweeper->setInterval(200);
            QObject::connect(sweeper, &QTimer::timeout, sweeper, [guard, sweeper] {
                if (!guard || !guard->isVisible()) {
                    sweeper->stop();
                    sweeper->deleteLater();
                    return;
                }
                RejectActiveModal();
            });
            // The sweeper is also the context of this single shot, so deleting it during the wait
            // drops the shot.
            QTimer::singleShot(timeoutMs, sweeper, [sweeper] { sweeper->start(); });
            return;
        }
        if (deadline.hasExpired()) {
            timer->stop();
            timer->deleteLater();
            RejectActiveModal();
        }
    });
    timer->start();
    return Armed(timer);
}

int Fired() { return fired; }
void Reset()
{
    fired = 0;
    for (const QPointer<QTimer>& timer : pending)
        delete timer.data();
    pending.clear();
}

} // namespace ModalDriver
