#include "ui/ElidedLabel.h"

#include "ui/PlainLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QtMath>

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget *parent)
    : QLabel(parent)
    , m_mode(mode)
    , m_line(mode)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString &text)
{
    m_fullText = text;
    m_hintWidth = -1;
    setAccessibleName(text);
    updateShown();
    // The width it asks for follows the full text, not the one shown.
    updateGeometry();
}

QSize ElidedLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    if (m_hintWidth < 0 || m_hintFont != font()) {
        // Rounded up: a width rounded down would cut the text it was asked for.
        m_hintWidth = qCeil(QFontMetricsF(font()).horizontalAdvance(m_line.bounded(m_fullText)));
        m_hintFont = font();
    }
    const int width = m_hintWidth + margins.left() + margins.right() + 2 * margin();
    return QSize(width, QLabel::sizeHint().height());
}

QSize ElidedLabel::minimumSizeHint() const
{
    return QSize(0, QLabel::minimumSizeHint().height());
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    updateShown();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateShown();
}

void ElidedLabel::updateShown()
{
    // Until a layout has given it a size there is no width to cut to.
    if (!testAttribute(Qt::WA_Resized)) {
        setText(m_line.bounded(m_fullText));
        return;
    }
    const int width = qMax(0, contentsRect().width() - 2 * margin());
    setText(m_line.elided(m_fullText, font(), width));
}

ElidedLabel *makeElidedLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new ElidedLabel(Qt::ElideRight, parent);
    label->setFont(font);
    setTextColor(label, color);
    label->setFullText(text);
    return label;
}
