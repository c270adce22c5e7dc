#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QStringView>
#include <QTimer>

#include "CappedText.h"

// The log pane: the last Limit characters of everything the runs collected, always
// at its end. It is fed the new output of every chunk and keeps its own tail of it;
// the widget is redrawn at most every RenderInterval (longer when a redraw is
// costly), or at once on request.
class LogPane : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr qsizetype Limit = 60000;
    static constexpr int RenderInterval = 16; // ms

    explicit LogPane(QWidget* parent = nullptr);

    // The collection grew by newOutput: the pane shows the tail of all of it.
    void Append(QStringView newOutput);
    // Shows the last Limit characters of a report's text (a finished run's collection
    // and its separator line) until the next Append.
    void ShowReport(const QString& sOutput);
    // Empties the pane; the next Append or report brings back the tail of the whole
    // collection, earlier runs included.
    void Clear();
    // Redraws the widget now if an update is pending.
    void Flush();

    // The pane's text: the last Limit characters of what it shows.
    Q_INVOKABLE QString Text() const;

    // What the screen shows for a text: every "\r\r\n", "\r\n", "\n" and lone "\r" is
    // one line break, and so is "\r\n\n" (a CR LF split between two chunks).
    static QString ForDisplay(QStringView text);

private:
    void Schedule();
    void Render();

    // Trimmed rarely: moving the kept part costs as much as the text that came since.
    CappedText m_collected{Limit, 8 * Limit};
    QString m_report;
    bool m_showingReport = false;
    bool m_cleared = false;
    bool m_dirty = false;
    QTimer m_timer;
    qint64 m_renderCost = 0; // ms the last redraw took
};
