#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>

class QWidget;

// Drives modal windows from inside their own event loop: a test arms an action,
// then calls the code that runs exec(); the action runs once the window named
// objectName (any window, for an empty name) is the active modal widget.
namespace ModalDriver {

// One armed action, until it has run its course.
class Armed {
public:
    explicit Armed(QTimer* timer = nullptr) : m_timer(timer) {}
    // Disarms it, safety net included, when it has not fired yet.
    void Cancel();

private:
    QPointer<QTimer> m_timer;
};

// Arms the action; returns at once. If no such window appears within timeoutMs,
// nothing runs and Fired() stays false. If the window is still up timeoutMs after
// the action ran (or after it never ran), the active modal window is rejected so
// that a faulty test cannot hang.
Armed WhenModal(const QString& objectName, std::function<void(QWidget*)> action, int timeoutMs = 10000);

// How many armed actions have run since the last Reset().
int Fired();
// Disarms every pending action and safety net, and sets Fired() back to 0.
void Reset();

} // namespace ModalDriver
