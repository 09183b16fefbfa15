/*
 * Draws a button from a Look value and sizes it from the same numbers: contentSize() measures text
 * and checkmark, sizeHint() pads that, and paintEvent() centres it, so a change to one has to fit
 * the others. The setters compare before they act, and ask for a new layout only when the measured
 * content may change. The functions at the end build ready looks for the constructor or setLook().
 */
#include "square/SquareButton.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
constexpr qreal kCheckWidth = 8;
constexpr qreal kCheckSpacing = 4;
} // namespace

SquareButton::SquareButton(const QString &id, const QString &text, SquareButtonLabel label, Look look,
                           QWidget *parent)
    : KitButton(parent)
    , m_label(label)
    , m_look(std::move(look))
{
    setObjectName(id);
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // minHeight also decides the width: a button with one stretches, one without stays at its
    // hint.
    setSizePolicy(m_label.minHeight ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SquareButton::setLook(const Look &look)
{
    if (m_look == look)
        return;
    // Font and checkmark are the parts of a look that contentSize() reads; colours, stroke and
    // radius need a repaint alone.
    const bool resize = look.font != m_look.font || look.checkmark != m_look.checkmark;
    m_look = look;
    if (resize)
        updateGeometry();
    update();
}

void SquareButton::setLabelText(const QString &text)
{
    if (text == this->text())
        return;
    setText(text);
    updateGeometry();
}

QSizeF SquareButton::contentSize() const
{
    const QFontMetricsF metrics(m_look.font);
    QSizeF size = metrics.size(0, text());
    if (m_look.checkmark)
        size.rwidth() += kCheckWidth + kCheckSpacing;
    return size;
}

QSize SquareButton::sizeHint() const
{
    const QSizeF content = contentSize();
    // Text 15 high with padV 3 gives 21; a minHeight of 30 raises that to 30.
    qreal h = content.height() + 2 * m_label.padV;
    if (m_label.minHeight)
        h = std::max(h, *m_label.minHeight);
    return QSize(int(std::ceil(content.width() + 2 * m_label.padH)), int(std::ceil(h)));
}

void SquareButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen runs centred on the path, so a 1.5 stroke moves the shape in by 0.75 and its outer
    // edge meets the widget's.
    const qreal inset = m_look.stroke ? m_look.strokeWidth / 2 : 0;
    const QRectF shape = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // Below 0 the ends are half circles: a shape 24 high gets radius 12.
    const qreal radius = m_look.radius < 0 ? shape.height() / 2 : m_look.radius;
    QPainterPath path;
    path.addRoundedRect(shape, radius, radius);
    p.fillPath(path, m_look.fill);
    if (m_look.stroke) {
        QPen pen(*m_look.stroke);
        pen.setWidthF(m_look.strokeWidth);
        p.strokePath(path, pen);
    }
    const QSizeF content = contentSize();
    QRectF area(QPointF((width() - content.width()) / 2, (height() - content.height()) / 2), content);
    if (m_look.checkmark) {
        const QRectF box(area.left(), area.center().y() - kCheckWidth / 2, kCheckWidth, kCheckWidth);
        QPainterPath check;
        check.moveTo(box.left(), box.top() + box.height() * 0.55);
        check.lineTo(box.left() + box.width() * 0.38, box.bottom() - box.height() * 0.1);
        check.lineTo(box.right(), box.top() + box.height() * 0.1);
        QPen pen(m_look.checkColor);
        pen.setWidthF(1.8);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.strokePath(check, pen);
        // What is left after the 12 of mark and gap is the text's own width.
        area.setLeft(area.left() + kCheckWidth + kCheckSpacing);
    }
    p.setFont(m_look.font);
    p.setPen(m_look.textColor);
    p.drawText(area, Qt::AlignCenter, text());
}

SquareButton::Look squareChipLook(bool ticked, bool emphasized, bool filled)
{
    // filled picks the colours ahead of ticked, while the checkmark follows ticked alone.
    SquareButton::Look look;
    look.font = designFont(12, emphasized ? QFont::DemiBold : QFont::Normal);
    look.checkmark = ticked;
    look.checkColor = DSColor::brandDeep();
    if (filled) {
        look.fill = DSColor::brand();
        look.textColor = DSColor::white();
    } else if (ticked) {
        look.fill = DSColor::brandSoft();
        look.stroke = DSColor::brand();
        look.strokeWidth = 1.5;
        look.textColor = DSColor::brandDeep();
    } else {
        look.fill = DSColor::white();
        look.stroke = DSColor::stroke();
        look.textColor = DSColor::inkSecondary();
    }
    return look;
}

SquareButton::Look squareMoreLook()
{
    SquareButton::Look look;
    look.font = designFont(12);
    look.fill = DSColor::white();
    look.stroke = DSColor::stroke();
    look.textColor = DSColor::inkSecondary();
    return look;
}
