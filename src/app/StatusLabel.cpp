#include "StatusLabel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QToolTip>

#include <algorithm>

namespace {

QStringList Lines(const QString& text)
{
    // A completion report breaks its line with "\r\n"; any line end counts.
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\n|\r"));
    return text.split(lineEnd);
}

} // namespace

StatusLabel::StatusLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
}

void StatusLabel::SetTextWidth(int width)
{
    if (m_textWidth == width)
        return;
    m_textWidth = width;
    update();
}

void StatusLabel::SetObstacle(QWidget* obstacle)
{
    m_obstacle = obstacle;
    update();
}

int StatusLabel::FullTextWidth() const
{
    int own = contentsRect().width() - 2 * margin();
    // A window narrower than the label cuts it off: the text ends where the window does.
    if (parentWidget())
        own = std::min(own, parentWidget()->width() - x() - contentsRect().left() - 2 * margin());
    return m_textWidth > 0 ? std::min(m_textWidth - contentsRect().left() - margin(), own) : own;
}

int StatusLabel::TextWidth() const
{
    int width = FullTextWidth();
    if (m_obstacle && m_obstacle->isVisible() && m_obstacle->parentWidget() == parentWidget())
        width = std::min(width, m_obstacle->x() - x() - contentsRect().left() - margin());
    return width;
}

QStringList StatusLabel::DrawnLines() const
{
    return LinesIn(TextWidth());
}

QStringList StatusLabel::LinesIn(int textWidth) const
{
    const QFontMetrics fm(font());
    const QStringList lines = Lines(text());
    const int height = contentsRect().height() - 2 * margin();
    // Lines below the last one that fits whole are not drawn: the last drawn one ends
    // in "…" as if they followed it on the same line.
    const int fit = std::max<int>(1, (height - fm.height()) / std::max(1, fm.lineSpacing()) + 1);
    QStringList drawn;
    const int width = std::max(0, textWidth);
    for (int i = 0; i < lines.size() && i < fit; ++i) {
        QString line = lines[i];
        if (i == fit - 1 && i + 1 < lines.size())
            line = lines.mid(i).join(u' ');
        drawn << fm.elidedText(line, Qt::ElideRight, width);
    }
    return drawn;
}

QString StatusLabel::TipFor(const QString& text)
{
    // Rich text so that nothing in a cause (a "<b>" in a file name) is taken for markup,
    // and blanks (the two before ":") are kept; one line per line of the text.
    QString html = text.toHtmlEscaped();
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\n|\r"));
    html.replace(lineEnd, QStringLiteral("<br>"));
    return QStringLiteral("<p style='white-space:pre'>") + html + QStringLiteral("</p>");
}

bool StatusLabel::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (text().trimmed().isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), TipFor(text()), this);
        return true;
    }
    return QLabel::event(event);
}

void StatusLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    const QFontMetrics fm(font());
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    int y = area.top();
    if (text() != m_shown) {
        m_shown = text();
        emit TextShown();
    }
    for (const QString& line : DrawnLines()) {
        painter.drawText(QRect(area.left(), y, std::max(0, TextWidth()), fm.height()),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, line);
        y += fm.lineSpacing();
    }
}
