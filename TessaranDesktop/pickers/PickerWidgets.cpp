/*
 * Provides the widgets the material pickers share: a clickable card that paints its own background
 * under a column of children, the round check mark, the loading row and the look of the add
 * buttons. The card stores its colours and measures, and a change of look only schedules a
 * repaint.
 */
#include "pickers/PickerWidgets.h"

#include "ui/ActivityIndicator.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/PlainLabel.h"
#include "ui/Buttons.h"
#include "ui/WidgetPaint.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

PickerCard::PickerCard(QWidget *parent)
    : KitButton(parent)
    , m_column(new QVBoxLayout(this))
    , m_fill(DSColor::white())
    , m_border(DSColor::hairline())
{
    m_column->setContentsMargins(6, 6, 6, 6);
    m_column->setSpacing(6);
    setCursor(Qt::PointingHandCursor);
    // The card takes focus by Tab only; a click picks it without moving the focus there.
    setFocusPolicy(Qt::TabFocus);
}

void PickerCard::addChild(QWidget *child)
{
    // A widget put into column() directly does not get this attribute and can take the click
    // itself.
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_column->addWidget(child);
}

// Only the painting changes: the column's margins stay at 6, so a wider border does not shift the
// children.
void PickerCard::setLook(const QColor &fill, const QColor &border, qreal borderWidth, qreal radius)
{
    m_fill = fill;
    m_border = border;
    m_borderWidth = borderWidth;
    m_radius = radius;
    update();
}

// The hint comes from the column, so the card's preferred size follows the children added to it.
QSize PickerCard::sizeHint() const
{
    return m_column->sizeHint();
}

void PickerCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    WidgetPaint::paintCard(painter, QRectF(rect()), m_radius, m_fill, m_border, m_borderWidth);
}

namespace {

class CurrentMark final : public QWidget
{
public:
    explicit CurrentMark(QWidget *parent)
        : QWidget(parent)
    {
        // The tick in paintEvent uses coordinates fixed for this 17 by 17 size, so the two must
        // change together.
        setFixedSize(17, 17);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("currentMark"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(DSColor::brand());
        painter.drawEllipse(QRectF(rect()));
        QPen pen(DSColor::white(), 1.8);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        QPainterPath tick;
        tick.moveTo(5, 8.8);
        tick.lineTo(7.5, 11.2);
        tick.lineTo(12, 6);
        // The brand brush is still set here, so the area inside the tick's bend is filled in the
        // circle's own colour and does not show.
        painter.drawPath(tick);
    }
};

} // namespace

LabelButton::Look pickerAddLook(bool enabled)
{
    const Buttons::Size size{11, QFont::Medium, 11, 6, 9};
    LabelButton::Look look = enabled ? Buttons::outlined(size) : Buttons::secondary(size);
    // The fill is replaced in both states but the text colour only when disabled, so an enabled
    // button keeps the text colour of the outlined look.
    look.fill = enabled ? DSColor::white() : DSColor::hairline();
    if (!enabled)
        look.text = DSColor::inkFaint();
    return look;
}

QWidget *makeCurrentMark(QWidget *parent)
{
    return new CurrentMark(parent);
}

QWidget *makePickerLoadingRow(const QString &text, const QString &objectName, int vertical, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(objectName);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, vertical, 0, vertical);
    line->addStretch(1);
    line->addWidget(new ActivityIndicator(14, row));
    line->addWidget(makePlainLabel(text, designFont(12), DSColor::inkTertiary(), row));
    line->addStretch(1);
    return row;
}
