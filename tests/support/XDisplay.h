#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// A private X server (Xvfb) for tests that run the real program as a user does,
// and xdotool to press its buttons. Input goes where the pointer is, so one test
// program drives one window at a time.
class XDisplay {
public:
    XDisplay();
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // Empty when the server runs; else what is missing or went wrong.
    QString Error() const { return m_error; }
    // ":N"
    QString Name() const { return m_name; }
    // base with DISPLAY set to this server and Qt told to use it.
    QProcessEnvironment Environment(QProcessEnvironment base) const;

    // The first visible window whose title matches the regular expression, or empty.
    QString FindWindow(const QString& titlePattern) const;
    // Moves the pointer to x, y of the window (logical pixels from its top left) and clicks.
    bool Click(const QString& window, int x, int y) const;
    bool MoveTo(const QString& window, int x, int y) const;
    // A key as xdotool names it ("Escape", "ctrl+a") to the window under the pointer.
    bool Key(const QString& key) const;

private:
    bool Xdotool(const QStringList& arguments, QString* output = nullptr) const;

    QProcess m_server;
    QString m_name;
    QString m_error;
};
