#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QTimer>

// The log pane: holds the last Limit characters of the latest output it was given,
// always at its end. The converter hands over its whole collection for every chunk
// of child output, so an update only notes which text is the latest; the widget is
// redrawn from it at most every RenderInterval (longer when a redraw is costly), or
// at once on request.
class LogPane : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr qsizetype Limit = 60000;
    static constexpr int RenderInterval = 16; // ms

    explicit LogPane(QWidget* parent = nullptr);

    // The pane becomes the last Limit characters of sOutput. The text is copied.
    void ShowTail(const QString& sOutput);
    // The same for a text that stays alive and unchanged until the next update or
    // Detach(); only a reference to it is kept.
    void FollowTail(const QString* lasting);
    // Stops referring to the followed text, keeping what the pane shows.
    void Detach();
    // Empties the pane.
    void Clear();
    // Redraws the widget now if an update is pending.
    void Flush();

    // The pane's text: exactly the last Limit characters of the latest update.
    Q_INVOKABLE QString Text() const;

    // What the screen shows for a text: every "\r\r\n", "\r\n", "\n" and lone "\r" is
    // one line break, and so is "\r\n\n" (a CR LF split between two chunks).
    static QString ForDisplay(QStringView text);

private:
    void Schedule();
    void Render();

    const QString* m_followed = nullptr;
    QString m_owned;
    bool m_dirty = false;
    QTimer m_timer;
    qint64 m_renderCost = 0; // ms the last redraw took
};
