#include "outputs/OutputTextLine.h"

#include "client/PlainLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

OutputTextLine::OutputTextLine(const QFont &font, const QColor &color, int maxLines, qreal lineSpacing,
                               QWidget *parent)
    : QWidget(parent)
    , m_color(color)
    , m_maxLines(std::max(1, maxLines))
    , m_lineSpacing(lineSpacing)
{
    setFont(font);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
}

void OutputTextLine::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_linesWidth = -1;
    setAccessibleName(text);
    update();
}

QStringList OutputTextLine::shownLines() const
{
    const int w = std::max(1, width());
    if (m_linesWidth == w)
        return m_lines;
    m_lines.clear();
    m_linesWidth = w;
    if (m_text.isEmpty())
        return m_lines;
    const QFontMetricsF metrics(font());
    QString flat = m_text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QTextLayout layout(flat, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (m_lines.size() < m_maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(w);
        if (m_lines.size() == m_maxLines - 1) {
            m_lines.append(metrics.elidedText(flat.mid(line.textStart()), Qt::ElideRight, w));
            break;
        }
        m_lines.append(flat.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    return m_lines;
}

QSize OutputTextLine::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const qreal height = metrics.height() * m_maxLines + m_lineSpacing * (m_maxLines - 1);
    return QSize(40, int(std::ceil(height)));
}

QSize OutputTextLine::minimumSizeHint() const
{
    return QSize(0, sizeHint().height());
}

void OutputTextLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(m_color);
    painter.setFont(font());
    const QFontMetricsF metrics(font());
    qreal y = 0;
    for (const QString &line : shownLines()) {
        painter.drawText(QPointF(0, y + metrics.ascent()), line);
        y += metrics.height() + m_lineSpacing;
    }
}

void OutputTextLine::resizeEvent(QResizeEvent *event)
{
    m_linesWidth = -1;
    QWidget::resizeEvent(event);
}
