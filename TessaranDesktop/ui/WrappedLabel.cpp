#include "ui/WrappedLabel.h"

#include "ui/PlainLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <QTextOption>

#include <algorithm>
#include <cmath>

WrappedLabel::WrappedLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    m_layout.setTextOption(option);
    m_layout.setCacheEnabled(true);
}

void WrappedLabel::syncText() const
{
    if (m_shapedText == text() && m_shapedFont == font())
        return;
    m_shapedText = text();
    m_shapedFont = font();
    m_layout.setText(m_shapedText);
    m_layout.setFont(m_shapedFont);
    m_laidWidth = -1;
    m_sizes.clear();
}

QSize WrappedLabel::layOut(int textWidth) const
{
    // Each layout shapes the text again (beginLayout drops the shaping): a
    // width is laid out once and its size kept. Lines as QPainter::drawText
    // places them: a leading apart, each starting on a whole pixel.
    const qreal leading = QFontMetricsF(m_shapedFont).leading();
    qreal height = -leading;
    qreal width = 0;
    ++m_layoutsMade;
    m_layout.beginLayout();
    for (QTextLine line = m_layout.createLine(); line.isValid(); line = m_layout.createLine()) {
        line.setLineWidth(textWidth);
        height = std::ceil(height + leading);
        line.setPosition(QPointF(0, height));
        height += line.ascent() + line.descent();
        width = std::max(width, line.naturalTextWidth());
    }
    m_layout.endLayout();
    m_laidWidth = textWidth;
    // What any width tells: the longest piece that cannot be broken and
    // the first line's height.
    m_narrowest = int(std::ceil(m_layout.minimumWidth()));
    m_lineHeight = m_layout.lineCount() > 0
        ? int(std::ceil(m_layout.lineAt(0).ascent() + m_layout.lineAt(0).descent()))
        : 0;
    const QSize size(int(std::ceil(width)), int(std::ceil(std::max<qreal>(height, 0))));
    if (m_sizes.size() >= 8)
        m_sizes.clear();
    m_sizes.insert(textWidth, size);
    return size;
}

QSize WrappedLabel::linesSize(int textWidth) const
{
    syncText();
    textWidth = std::max(textWidth, 0);
    const auto known = m_sizes.constFind(textWidth);
    return known != m_sizes.constEnd() ? *known : layOut(textWidth);
}

int WrappedLabel::indentWidth(bool painting) const
{
    // As QLabel: without an indent of its own, a label with a frame (a
    // style's border or padding) keeps the width of an "x" from its text on
    // the aligned side when sized, half of it when painted.
    const int own = indent();
    if (own >= 0)
        return own;
    if (!frameWidth())
        return 0;
    const int x = fontMetrics().horizontalAdvance(QLatin1Char('x'));
    return std::max(painting ? x / 2 - margin() : x - 2 * margin(), 0);
}

QSize WrappedLabel::extra() const
{
    const int m = 2 * margin();
    const int indent = indentWidth(false);
    const Qt::Alignment align = alignment();
    return size() - contentsRect().size() + QSize(m, m)
        + QSize(align & (Qt::AlignLeft | Qt::AlignRight) ? indent : 0,
                align & (Qt::AlignTop | Qt::AlignBottom) ? indent : 0);
}

QSize WrappedLabel::sizeAround(int textWidth) const
{
    return (linesSize(textWidth) + extra()).expandedTo(minimumSize());
}

QSize WrappedLabel::sizeHint() const
{
    // As QLabel: 80 average characters at most, half or a quarter of that
    // while the text stays within four or two lines.
    const int hextra = extra().width();
    const int lineSpacing = fontMetrics().lineSpacing();
    const int w = std::min(fontMetrics().averageCharWidth() * 80, maximumSize().width()) - hextra;
    QSize lines = linesSize(w);
    if (lines.height() < 4 * lineSpacing && lines.width() > w / 2)
        lines = linesSize(w / 2);
    if (lines.height() < 2 * lineSpacing && lines.width() > w / 4)
        lines = linesSize(w / 4);
    return (lines + extra()).expandedTo(minimumSize());
}

QSize WrappedLabel::minimumSizeHint() const
{
    // As narrow as the longest word, as low as one line (or the preferred
    // size, when lower), from the lines already laid out.
    const QSize preferred = sizeHint();
    const QSize least = QSize(m_narrowest, m_lineHeight) + extra();
    return QSize(least.width(), std::min(least.height(), preferred.height())).expandedTo(minimumSize());
}

int WrappedLabel::heightForWidth(int width) const
{
    return sizeAround(std::max(width, minimumWidth()) - extra().width()).height();
}

void WrappedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(&painter);
    // The lines as sized (the width less what extra() keeps), from the
    // indent QLabel paints at.
    const int m = margin();
    const QRect area = contentsRect().adjusted(m, m, -m, -m);
    const int textWidth = std::max(width() - extra().width(), 0);
    const QSize lines = linesSize(textWidth);
    if (m_laidWidth != textWidth)
        layOut(textWidth);
    const int indent = indentWidth(true);
    qreal left = area.left();
    if (alignment() & Qt::AlignLeft)
        left += indent;
    qreal top = area.top();
    if (alignment() & Qt::AlignTop)
        top += indent;
    if (alignment() & Qt::AlignVCenter)
        top += (area.height() - lines.height()) / 2.0;
    else if (alignment() & Qt::AlignBottom)
        top += area.height() - lines.height() - indent;
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    m_layout.draw(&painter, QPointF(left, std::floor(top)));
}

WrappedLabel *makeWrappedLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new WrappedLabel(parent);
    label->setFont(font);
    label->setText(text);
    setTextColor(label, color);
    return label;
}
