#pragma once

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QString>
#include <QStringView>
#include <QTimer>

#include "CappedText.h"

// The log pane: shows the last Limit characters of an output that only grows, always
// at its end. Updates are noted at once and drawn RenderInterval after the first of
// them, but never sooner than FloodInterval after the last redraw (nor while a costly
// redraw would take most of the time), or at once on request. A redraw edits the
// document at its two ends only: the new text goes on at the end and as much comes
// off its head; the document is never rebuilt while any of it is still shown.
class LogPane : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr qsizetype Limit = 60000;
    static constexpr int RenderInterval = 16; // ms
    // Output that keeps coming is drawn about 15 times a second: more is not read, and
    // every redraw of the whole window of text costs the flood its time.
    static constexpr int FloodInterval = 66; // ms

    explicit LogPane(QWidget* parent = nullptr);

    // The output grows by newText; a trailer goes first.
    void Append(QStringView newText);
    // Text shown after the output (the separator of a finished run) until the next
    // Append, ShowTail or Clear; it is not part of the output.
    void SetTrailer(QStringView trailer);
    // The output becomes sOutput, which does not continue what was shown.
    void ShowTail(const QString& sOutput);
    // Empties the pane.
    void Clear();
    // Redraws the widget now if an update is pending.
    void Flush();

    // The pane's text: exactly the last Limit characters of the output and trailer.
    Q_INVOKABLE QString Text() const;

    // What the screen shows for a text: every "\r\r\n", "\r\n", "\n" and lone "\r" is
    // one line break, and so is "\r\n\n" (a CR LF split between two chunks).
    static QString ForDisplay(QStringView text);

private:
    void Schedule();
    void Render();
    void Redraw();
    void Rebuild(QStringView window, qint64 from);
    QStringView Window(qint64 from, qint64 to);
    qint64 End() const { return m_streamEnd + m_trailer.size(); }

    // Output kept beyond the pane's own characters, so that a trailer taken away can
    // give back the characters it had pushed off the head.
    static constexpr qsizetype Kept = 2 * Limit;
    // The output's latest characters; m_stream.Text()[0] is output character
    // m_streamEnd - m_stream.Size().
    CappedText m_stream{Kept, 2 * Kept};
    qint64 m_streamEnd = 0;
    QString m_trailer;
    QString m_scratch;

    // What the document shows: the display of [m_shownFrom, m_shownTo). Before
    // m_safeEnd its line ends are settled (m_safeCount display characters), having
    // read the text up to m_safeReach; from m_changedFrom on the text may differ
    // from what was drawn.
    qint64 m_shownFrom = 0;
    qint64 m_shownTo = 0;
    qint64 m_safeEnd = 0;
    qint64 m_safeReach = 0;
    qint64 m_safeCount = 0;
    qint64 m_changedFrom = 0;
    bool m_rebuild = false;

    bool m_dirty = false;
    QTimer m_timer;
    QElapsedTimer m_sinceRender;
    qint64 m_renderCost = 0; // ms the last redraw took
};
