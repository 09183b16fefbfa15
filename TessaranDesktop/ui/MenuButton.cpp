/*
 * Shows a value on a tool button that opens a menu, drawn either as a framed picker or as plain
 * text with a chevron. setValue keeps the full value for assistive technology and the shown text
 * for the face, and sizeHint and paintEvent both work from the shown text. A click opens the menu
 * through the InstantPopup mode, the keys through keyPressEvent.
 */
#include "ui/MenuButton.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "client/Texts.h"
#include "ui/KeyboardFocus.h"
#include "ui/PaintedIcon.h"
#include "ui/PickerFace.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>

#include <cmath>

namespace {

// The text kind: the title, a gap and the chevron, 2 points of padding.
constexpr int kTextPadding = 2;
constexpr int kTextGap = 4;
constexpr int kTextChevron = 8;

} // namespace

MenuButton::MenuButton(Kind kind, const QString &objectName, qreal pointSize, QWidget *parent, QMenu *menu)
    : QToolButton(parent)
    , m_kind(kind)
    , m_textColor(kind == Kind::framed ? DSColor::ink() : DSColor::brand())
{
    setObjectName(objectName);
    setFont(designFont(pointSize));
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    KeyboardFocus::setRingRadius(this, kind == Kind::framed ? PickerFace::radius : 3);
    // A menu made here belongs to the button as its child; one passed in stays with its owner,
    // since setMenu does not take ownership.
    setMenu(menu ? menu : new QMenu(this));
}

void MenuButton::setValue(const QString &value)
{
    setValue(value, value);
}

void MenuButton::setValue(const QString &value, const QString &shown)
{
    // Two values can share one shown text, and the accessible description still has to follow, so
    // both are compared.
    if (m_value == value && m_shown == shown)
        return;
    m_value = value;
    m_shown = shown;
    // Only the base class gets the mnemonicSafe form; measuring and painting use m_shown as it was
    // given.
    setText(mnemonicSafe(shown));
    setAccessibleDescription(value);
    updateGeometry();
    update();
}

void MenuButton::setTextColor(const QColor &color)
{
    m_textColor = color;
    update();
}

QSize MenuButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The text's whole advance, rounded up: the face never cuts its value.
    const int text = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_shown))) + 1;
    if (m_kind == Kind::framed)
        return PickerFace::sizeFor(metrics, text);
    // An advance of 40.3 counts as 42, giving a width of 42 + 4 + 8 + 4 = 58; paintEvent takes 16
    // off again and has the same 42 for the text.
    return QSize(text + kTextGap + kTextChevron + 2 * kTextPadding, metrics.height() + 2 * kTextPadding);
}

QSize MenuButton::minimumSizeHint() const
{
    return sizeHint();
}

void MenuButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = isEnabled() ? m_textColor : DSColor::inkFaint();
    painter.setFont(font());
    painter.setPen(ink);
    if (m_kind == Kind::framed) {
        PickerFace::paint(painter, rect(), isEnabled());
        const QRect text = PickerFace::textRect(rect());
        painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                         fontMetrics().elidedText(m_shown, Qt::ElideRight, text.width()));
        return;
    }
    const QRect text = rect().adjusted(kTextPadding, 0, -(kTextPadding + kTextGap + kTextChevron), 0);
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     fontMetrics().elidedText(m_shown, Qt::ElideRight, text.width()));
    const QRectF mark(width() - kTextPadding - kTextChevron, (height() - kTextChevron) / 2.0, kTextChevron,
                      kTextChevron);
    paintIcon(painter, IconShape::chevronDown, mark, ink);
}

void MenuButton::keyPressEvent(QKeyEvent *event)
{
    // The down arrow opens the menu too, as it does a drop-down list, and
    // Return and Enter, as they press every kit button.
    const int key = event->key();
    const bool opens = key == Qt::Key_Down || key == Qt::Key_Return || key == Qt::Key_Enter;
    if (opens && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // showMenu returns only after the menu has closed, so code added after it must not count
        // on the state from before.
        showMenu();
        return;
    }
    QToolButton::keyPressEvent(event);
}
