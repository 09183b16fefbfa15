/*
 * Makes the small styled parts that the review desk and its sheets are put together from. The
 * widgets are created under the parent passed in, which owns them by Qt's rule.
 * InitialCircle::setText and restyle compare before they act, so frequent refreshes with unchanged
 * values cause no repaint or layout.
 */
#include "review/ReviewWidgets.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/PlainLabel.h"
#include "ui/RoundCloseButton.h"
#include "ui/Sheet.h"
#include "ui/WidgetPaint.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>


namespace ReviewWidgets {

WrapLabel *wrapLabel(const QString &text, qreal points, QFont::Weight weight, const QColor &color, QWidget *parent)
{
    auto *l = new WrapLabel(parent);
    l->setFont(designFont(points, weight));
    setTextColor(l, color);
    l->setText(text);
    return l;
}

InitialCircle::InitialCircle(QString text, int side, qreal textPoints, QColor from, QColor to, QWidget *parent)
    : QWidget(parent)
    , m_text(std::move(text))
    , m_textPoints(textPoints)
    , m_from(std::move(from))
    , m_to(std::move(to))
{
    setFixedSize(side, side);
}

void InitialCircle::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    update();
}

void InitialCircle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Runs from the top left to the bottom right corner; the same colour given twice makes a plain
    // fill.
    QLinearGradient gradient(QPointF(0, 0), QPointF(width(), height()));
    gradient.setColorAt(0, m_from);
    gradient.setColorAt(1, m_to);
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawEllipse(QRectF(rect()));
    p.setPen(DSColor::white());
    p.setFont(designFont(m_textPoints, QFont::Bold));
    p.drawText(rect(), Qt::AlignCenter, m_text);
}

LabelButton::Look unpadded(LabelButton::Look look)
{
    // The look came by value, so the caller's own keeps its padding.
    look.hPadding = 0;
    look.vPadding = 0;
    return look;
}

void restyle(LabelButton *button, const LabelButton::Look &look)
{
    const LabelButton::Look &now = button->look();
    // Compares field by field. A field added to the look has to be added here too, or a change in
    // it alone would never reach the button.
    if (now.fill == look.fill && now.text == look.text && now.border == look.border && now.pointSize == look.pointSize
        && now.weight == look.weight && now.hPadding == look.hPadding && now.vPadding == look.vPadding
        && now.radius == look.radius && now.dimWhenDisabled == look.dimWhenDisabled
        && now.textAlignment == look.textAlignment)
        return;
    button->setLook(look);
}

QHBoxLayout *sheetHeader(QDialog *sheet, const QString &title, QLabel *subtitle, const QString &closeId)
{
    // Has no parent yet: the caller adds it to the sheet's layout. The subtitle is the caller's
    // label, so its text can be changed later.
    auto *header = new QHBoxLayout();
    header->setContentsMargins(20, 16, 20, 0);
    header->setSpacing(9);
    header->addWidget(makeLabel(title, 15, QFont::Bold, DSColor::ink(), sheet));
    header->addWidget(subtitle);
    header->addStretch(1);
    QAbstractButton *close = roundCloseButton(closeId, sheet);
    QObject::connect(close, &QAbstractButton::clicked, sheet, &QDialog::reject);
    header->addWidget(close);
    return header;
}

} // namespace ReviewWidgets
