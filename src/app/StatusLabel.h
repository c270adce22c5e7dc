#pragma once

#include <QLabel>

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

    // The lines as drawn, each at most TextWidth() wide.
    QStringList DrawnLines() const;
    // The tooltip for a status text: the same text, shown literally.
    static QString TipFor(const QString& text);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int m_textWidth = 0;
};
