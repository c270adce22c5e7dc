#pragma once

#include <QLabel>
#include <QPointer>

// The status line. Its text stays what the program wrote; what does not fit in front
// of the footer's buttons, or below the label's last full line, is drawn as "…", and
// the whole text shows as the label's tooltip, so that a long cause is always readable.
class StatusLabel : public QLabel {
    Q_OBJECT
public:
    explicit StatusLabel(const QString& text, QWidget* parent = nullptr);

    // How far from the label's left edge its text may be drawn (the next button's
    // left edge, less a gap); 0 or less: the label's own width.
    void SetTextWidth(int width);
    int TextWidth() const;

    // A sibling drawn over the label (the progress bar): while it is shown, the text
    // stops short of its left edge.
    void SetObstacle(QWidget* obstacle);
    // The width the text may take with no obstacle: where the obstacle may go.
    int FullTextWidth() const;

    // The lines as drawn, each at most TextWidth() wide.
    QStringList DrawnLines() const;
    // The lines as they would be drawn in that width.
    QStringList LinesIn(int width) const;

    // The tooltip for a status text: the same text, shown literally.
    static QString TipFor(const QString& text);

signals:
    // The text drawn is not the one drawn before.
    void TextShown();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int m_textWidth = 0;
    QPointer<QWidget> m_obstacle;
    QString m_shown;
};
