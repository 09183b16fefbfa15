#include "ui/WrappedLabel.h"

#include "ui/PlainLabel.h"

#include "client/DesignFont.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <QStyle>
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

bool WrappedLabel::leftToQLabel() const
{
    return !wordWrap() || textFormat() != Qt::PlainText
        || (textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard));
}

void WrappedLabel::setRuns(const QString &text, const QList<QTextLayout::FormatRange> &formats)
{
    m_formats = formats;
    m_formatsText = text;
    // Laid out anew even when only the formats changed.
    m_formatsChanged = true;
    QLabel::setText(text);
    updateGeometry();
    update();
}

void WrappedLabel::setText(const QString &text)
{
    if (!m_formats.isEmpty()) {
        m_formats.clear();
        m_formatsText.clear();
        // The same text is laid out anew without them.
        m_formatsChanged = true;
        updateGeometry();
        update();
    }
    QLabel::setText(text);
}

void WrappedLabel::syncText() const
{
    if (m_shapedText == text() && m_shapedFont == font() && !m_formatsChanged)
        return;
    m_formatsChanged = false;
    m_shapedText = text();
    m_shapedFont = font();
    // The formats hold for the text they were given with only: once
    // another text is shown they are gone, even if that text comes back.
    if (m_shapedText != m_formatsText) {
        m_formats.clear();
        m_formatsText.clear();
    }
    m_layout.setFormats(m_formats);
    // As QPainter::drawText reads a text QLabel draws: a line feed breaks
    // the line, a carriage return is a space.
    QString shown = m_shapedText;
    shown.replace(QLatin1Char('\r'), QLatin1Char(' '));
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    m_layout.setText(shown);
    m_hardLines = int(shown.count(QChar::LineSeparator)) + 1;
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
    m_laidHeight = std::max<qreal>(height, 0);
    // What any width tells: the longest piece that cannot be broken and
    // the height of the lines where only the text's own breaks break them
    // (each as high as the first).
    m_narrowest = int(std::ceil(m_layout.minimumWidth()));
    const qreal lineHeight =
        m_layout.lineCount() > 0 ? m_layout.lineAt(0).ascent() + m_layout.lineAt(0).descent() : 0;
    qreal unbroken = m_layout.lineCount() > 0 ? -leading : 0;
    for (int i = 0; i < std::min(m_layout.lineCount(), m_hardLines); ++i)
        unbroken = std::ceil(unbroken + leading) + lineHeight;
    m_unbrokenHeight = int(std::ceil(unbroken));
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
    if (leftToQLabel())
        return QLabel::sizeHint();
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
    if (leftToQLabel())
        return QLabel::minimumSizeHint();
    // As narrow as the longest word, as low as one line (or the preferred
    // size, when lower), from the lines already laid out.
    const QSize preferred = sizeHint();
    const QSize least = QSize(m_narrowest, m_unbrokenHeight) + extra();
    return QSize(least.width(), std::min(least.height(), preferred.height())).expandedTo(minimumSize());
}

int WrappedLabel::heightForWidth(int width) const
{
    if (leftToQLabel())
        return QLabel::heightForWidth(width);
    return sizeAround(std::max(width, minimumWidth()) - extra().width()).height();
}

Qt::Alignment WrappedLabel::visualAlignment() const
{
    // As QLabel: the text's own direction turns leading and trailing.
    return QStyle::visualAlignment(text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight, alignment());
}

void WrappedLabel::paintEvent(QPaintEvent *event)
{
    if (leftToQLabel()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    // The lines as sized (the width less what extra() keeps), in the box
    // QLabel draws its text in: within the margins, the indent kept on the
    // aligned sides.
    const int m = margin();
    const QRect area = contentsRect().adjusted(m, m, -m, -m);
    const int textWidth = std::max(width() - extra().width(), 0);
    syncText();
    if (m_laidWidth != textWidth)
        layOut(textWidth);
    const int indent = indentWidth(true);
    const Qt::Alignment align = visualAlignment();
    QRect box = area;
    if (indent > 0) {
        if (align & Qt::AlignLeft)
            box.setLeft(box.left() + indent);
        if (align & Qt::AlignRight)
            box.setRight(box.right() - indent);
        if (align & Qt::AlignTop)
            box.setTop(box.top() + indent);
        if (align & Qt::AlignBottom)
            box.setBottom(box.bottom() - indent);
    }
    // The block placed by its height as laid out, not rounded: where
    // QPainter::drawText puts it.
    qreal top = box.top();
    if (align & Qt::AlignVCenter)
        top += (box.height() - m_laidHeight) / 2;
    else if (align & Qt::AlignBottom)
        top += box.height() - m_laidHeight;
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    // Each line on its own: from the left, centred or at the right of the box.
    for (int i = 0; i < m_layout.lineCount(); ++i) {
        const QTextLine line = m_layout.lineAt(i);
        const qreal free = box.width() - line.horizontalAdvance();
        const qreal offset = align & Qt::AlignRight ? free : align & Qt::AlignHCenter ? free / 2 : 0;
        line.draw(&painter, QPointF(box.left() + offset, top));
    }
}

WrappedLabel *makeWrappedLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new WrappedLabel(parent);
    label->setFont(font);
    label->setText(text);
    setTextColor(label, color);
    return label;
}

WrappedLabel *makeWrappedLabel(const QString &text, qreal points, QFont::Weight weight, const QColor &color,
                               QWidget *parent, const QString &objectName)
{
    WrappedLabel *label = makeWrappedLabel(text, designFont(points, weight), color, parent);
    if (!objectName.isEmpty())
        label->setObjectName(objectName);
    return label;
}
