#include "ui/LabelButton.h"

#include "client/DesignFont.h"
#include "client/Graphemes.h"
#include "ui/KeyboardFocus.h"
#include "ui/WidgetPaint.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace {

// The focus ring follows the label's corners; a label without a fill's
// corners still gets a softly rounded ring.
qreal ringRadiusOf(const LabelButton::Look &look)
{
    return std::max<qreal>(look.radius, 3);
}

} // namespace

LabelButton::LabelButton(const QString &title, const Look &look, QWidget *parent)
    : QAbstractButton(parent)
    , m_look(look)
{
    setFocusPolicy(Qt::TabFocus);
    KeyboardFocus::setRingRadius(this, ringRadiusOf(look));
    setCursor(Qt::PointingHandCursor);
    setText(title);
    setFont(designFont(look.pointSize, look.weight));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void LabelButton::setLook(const Look &look)
{
    m_look = look;
    KeyboardFocus::setRingRadius(this, ringRadiusOf(look));
    setFont(designFont(look.pointSize, look.weight));
    updateGeometry();
    update();
}

void LabelButton::setDimsWhenDisabled(bool dims)
{
    if (m_look.dimWhenDisabled == dims)
        return;
    m_look.dimWhenDisabled = dims;
    update();
}

void LabelButton::setTitle(const QString &title)
{
    if (title == text())
        return;
    setText(title);
    updateGeometry();
}

QSize LabelButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(shownHead(text(), kMaxLineCharacters)) + 2 * m_look.hPadding,
                 metrics.height() + 2 * m_look.vPadding);
}

QSize LabelButton::minimumSizeHint() const
{
    return sizeHint();
}

void LabelButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(drawnOpacity());
    const QRectF box = QRectF(rect());
    WidgetPaint::paintCard(painter, box, m_look.radius, m_look.fill, m_look.border, 1.0);
    painter.setPen(m_look.text);
    painter.setFont(font());
    const QString &shown = m_shownTitle.elided(text(), font(), width() - 2 * m_look.hPadding + 2);
    if (m_look.textAlignment & Qt::AlignLeft)
        painter.drawText(box.adjusted(m_look.hPadding, 0, -m_look.hPadding, 0),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    else
        painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, shown);
}

void LabelButton::keyPressEvent(QKeyEvent *event)
{
    // Return presses the focused button too, as it does a dialog's buttons.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (!event->isAutoRepeat())
            click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

LabelButton::Look dialogButtonLook(const QColor &fill, const QColor &text, QFont::Weight weight,
                                   std::optional<QColor> border)
{
    LabelButton::Look look;
    look.fill = fill;
    look.text = text;
    look.border = border;
    look.pointSize = 12;
    look.weight = weight;
    look.hPadding = 16;
    look.vPadding = 8;
    look.radius = 9;
    return look;
}
