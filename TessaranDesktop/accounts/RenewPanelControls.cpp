/*
 * Supplies the small widgets the renewal panels are built from: labels, toned buttons, a badge,
 * painted marks, a height-limited row list and a section notice. Most of the work lies in sizing
 * and styling, so that layouts give each part the room it needs. The widgets hold only display
 * state; what a button does is connected by its user. The row list depends on order: its rows must
 * be in the layout and shown before its height is worked out.
 */
#include "accounts/RenewPanelControls.h"

#include "ui/BareLayout.h"
#include "ui/Buttons.h"
#include "ui/CapsuleLabel.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/PlainLabel.h"
#include "ui/WidgetPaint.h"
#include "ui/WrappedLabel.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

// ---- helpers ----

QColor RenewUi::textColor(const QWidget *widget)
{
    return widget->palette().color(QPalette::WindowText);
}

QLabel *RenewUi::label(const QString &objectName, qreal pointSize, QFont::Weight weight, const QColor &color,
                       bool wrap, QWidget *parent)
{
    QLabel *l = wrap ? makeWrappedLabel(QString(), pointSize, weight, color, parent, objectName)
                     : makeLabel(QString(), pointSize, weight, color, parent, objectName);
    // With the Minimum policy the height hint is a floor, so a tight layout cannot squeeze wrapped
    // lines out of sight.
    if (wrap)
        l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return l;
}

// ---- buttons ----

RenewActionButton::RenewActionButton(const QString &title, RenewButtonTone tone, const QString &identifier,
                                     QWidget *parent)
    : LabelButton(title, lookFor(tone), parent)
    , m_tone(tone)
{
    setObjectName(identifier);
}

// Starts from the primary look: brand keeps it, danger and warning change just the fill, and
// outline replaces it whole with a lighter weight, a white fill and a border.
LabelButton::Look RenewActionButton::lookFor(RenewButtonTone tone)
{
    const Buttons::Size size{10.5, QFont::Bold, 12, 6, 7};
    Look look = Buttons::primary(size);
    switch (tone) {
    case RenewButtonTone::brand: break;
    case RenewButtonTone::danger: look.fill = DSColor::danger(); break;
    case RenewButtonTone::warning: look.fill = DSColor::warning(); break;
    case RenewButtonTone::outline:
        look = Buttons::outlined({10.5, QFont::DemiBold, 12, 6, 7});
        look.fill = DSColor::white();
        look.border = DSColor::stroke();
        break;
    }
    return look;
}

void RenewActionButton::setTone(RenewButtonTone tone)
{
    // m_tone always matches the look in use, so an unchanged tone needs no restyling.
    if (tone == m_tone)
        return;
    m_tone = tone;
    setLook(lookFor(tone));
}

// Escape then clicks this button, through the same signal as the mouse.
void RenewActionButton::setCancelShortcut()
{
    setShortcut(QKeySequence(Qt::Key_Escape));
}

// ---- capsules ----

CapsuleLabel *renewReplayedBadge(QWidget *parent)
{
    CapsuleLabel *badge = makeCapsuleLabel(QStringLiteral("已确认过,未重复扣费"), designFont(10, QFont::DemiBold),
                                           DSColor::brandDeep(), DSColor::brandSoft(), 7, 1, parent);
    badge->setObjectName(QStringLiteral("accounts.renewResult.replayed"));
    badge->setAccessibleName(badge->text());
    return badge;
}

// ---- marks ----

RenewMark::RenewMark(Shape shape, const QColor &color, int side, qreal lineWidth, QWidget *parent)
    : QWidget(parent)
    , m_shape(shape)
    , m_color(color)
    , m_side(side)
    , m_lineWidth(lineWidth)
{
    setFixedSize(side, side);
}

void RenewMark::set(Shape shape, const QColor &color, int side, qreal lineWidth)
{
    m_shape = shape;
    m_color = color;
    m_side = side;
    m_lineWidth = lineWidth;
    // Resizing repaints only when the side really changes, so the update() after it is needed for
    // a new shape, colour or line width at the same size.
    setFixedSize(side, side);
    update();
}

QSize RenewMark::sizeHint() const
{
    return QSize(m_side, m_side);
}

void RenewMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_color, m_lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A pen draws half its width on either side of the path, so without the inset the outer half
    // would be clipped. In a 16-pixel square with a line of 2, the box runs from 1 to 15.
    const qreal inset = m_lineWidth / 2.0;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    switch (m_shape) {
    // Qt counts arc angles in sixteenths of a degree, counterclockwise when positive: the start is
    // 1440 (90 degrees, the top) and the span is -4032, which is 252 degrees clockwise.
    case Shape::arc:
        // From the top, clockwise, 70 % of the way round.
        painter.drawArc(box, 90 * 16, -qRound(0.7 * 360 * 16));
        break;
    case Shape::circle:
        painter.drawEllipse(box);
        break;
    case Shape::check: {
        // The corners are fractions of the box, so the tick scales with the mark. In a box of 10
        // by 10 it runs from (1.2, 5.5) down to (4, 8.2) and up to (9, 2).
        QPainterPath path;
        path.moveTo(box.left() + box.width() * 0.12, box.top() + box.height() * 0.55);
        path.lineTo(box.left() + box.width() * 0.4, box.top() + box.height() * 0.82);
        path.lineTo(box.left() + box.width() * 0.9, box.top() + box.height() * 0.2);
        painter.drawPath(path);
        break;
    }
    }
}

// ---- elided label ----

// ---- scroll list ----

RenewScrollList::RenewScrollList(int width, int maxHeight, int spacing, QWidget *parent)
    : QScrollArea(parent)
    , m_content(new QWidget)
    , m_width(width)
    , m_maxHeight(maxHeight)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setMaximumHeight(maxHeight);
    // The Fixed vertical policy makes the layout take sizeHint() as the exact height, so the list
    // grows and shrinks with its rows.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_layout = bareColumn(m_content, spacing);
    m_layout->addStretch(1);
    setWidget(m_content);
    // The card shows through.
    m_content->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
}

// Deletes the layout items, not the widgets they hold. A row left out of the new list remains a
// child of the content widget, so removing or hiding it is up to the caller.
void RenewScrollList::setRows(const QList<QWidget *> &rows)
{
    // Take every item out, then put the rows back in order.
    while (QLayoutItem *item = m_layout->takeAt(0))
        delete item;
    // Rows are shown before the list measures them: a layout leaves hidden
    // widgets out, and the list's height follows its rows.
    for (QWidget *row : rows) {
        m_layout->addWidget(row);
        row->show();
    }
    // The stretch was taken out with the rows, so it is added anew; it must come last to keep a
    // short list at the top.
    m_layout->addStretch(1);
    m_content->adjustSize();
    // Makes the surrounding layout ask for sizeHint() again; otherwise the list would keep the
    // height of its former rows.
    updateGeometry();
}

// The height is the larger of the content's height for the width and its minimum, capped at
// m_maxHeight. With 180 for the width and a minimum of 200, a cap of 300 gives 200 and a cap of
// 160 gives 160, and the rest scrolls.
QSize RenewScrollList::sizeHint() const
{
    const QLayout *layout = m_content->layout();
    // The content never lays out below its rows' minimum heights, whatever
    // their height for the width says.
    const int content = std::max(layout->hasHeightForWidth() ? layout->totalHeightForWidth(m_width)
                                                             : layout->totalSizeHint().height(),
                                 layout->totalMinimumSize().height());
    return QSize(m_width, std::min(content, m_maxHeight));
}

// ---- section notice ----

NoticeBand *renewSectionNotice(NoticeBand::Kind kind, const QString &identifier, const QColor &messageInk,
                               QWidget *first, QWidget *second, QWidget *parent)
{
    // Starts from the in-card style and overrides what the panel needs; the message takes the
    // caller's colour while the heading keeps the standard ink.
    NoticeBand::Style style = NoticeBand::Style::inCard();
    style.controlsBelow = true;
    style.points = NoticeBand::smallTextPoints;
    style.ink = messageInk;
    style.headingInk = DSColor::ink();
    auto *notice = new NoticeBand(kind, identifier, style, parent);
    notice->setHeading(QString());
    // Bold, as the panel's other titles.
    notice->headingLabel()->setFont(designFont(NoticeBand::headingPoints, QFont::Bold));
    // The label names derive from the identifier, so "x" gives "x.title" and "x.detail"; changing
    // the suffixes breaks lookups by object name.
    notice->headingLabel()->setObjectName(identifier + QStringLiteral(".title"));
    notice->textLabel()->setObjectName(identifier + QStringLiteral(".detail"));
    notice->addControl(first);
    notice->addControl(second);
    return notice;
}
