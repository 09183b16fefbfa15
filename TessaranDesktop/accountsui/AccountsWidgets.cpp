/*
 * Holds small pieces for the accounts screens: an accessibility value kept on a widget, labels and
 * chips, and a painted tick box. SelectAllCheck builds on them: setState() stores the state,
 * publishes it through setAccessibilityValue() and asks for a repaint, and paintEvent() then draws
 * the box from the stored state.
 */
#include "accountsui/AccountsWidgets.h"

#include "accountsui/AccountsTexts.h"
#include "ui/Chip.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/Sheet.h"
#include "ui/WidgetPaint.h"

#include <QDialog>
#include <QLabel>
#include <QPainter>
#include <QVariant>

namespace AccountsWidgets {

void setAccessibilityValue(QWidget *widget, const QString &value)
{
    widget->setProperty("accessibilityValue", value);
    // The description gives assistive technology the same text; the property is the copy
    // accessibilityValue() reads back.
    widget->setAccessibleDescription(value);
}

QString accessibilityValue(const QWidget *widget)
{
    return widget ? widget->property("accessibilityValue").toString() : QString();
}

QLabel *valued(QLabel *label, const QString &id)
{
    label->setObjectName(id);
    // Taken from the label's text as it is now: after a later setText() the value has to be set
    // again.
    setAccessibilityValue(label, label->text());
    return label;
}

QWidget *chip(const ChipLook &look, QWidget *parent)
{
    return new Chip(look.text, look.fg, look.bg, parent);
}

void paintSelectionBox(QPainter &painter, const QRectF &rect, bool on, const QString &symbol)
{
    WidgetPaint::PainterStateGuard guard(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    // In the 20 x 20 SelectAllCheck the centre is 10, so the box runs from 2.5 to 17.5.
    const QRectF box(rect.center().x() - 7.5, rect.center().y() - 7.5, 15, 15);
    const QColor outline = on ? DSColor::brand() : DSColor::inkFaint();
    painter.setPen(QPen(outline, 1.5));
    painter.setBrush(on ? DSColor::brand() : QColor(Qt::transparent));
    // Inset by half the 1.5 pen, so the stroke stays inside the 15 x 15 box.
    painter.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
    if (on && !symbol.isEmpty()) {
        painter.setPen(DSColor::white());
        painter.setFont(designFont(9, QFont::Bold));
        painter.drawText(box, Qt::AlignCenter, symbol);
    }
}

} // namespace AccountsWidgets

SelectAllCheck::SelectAllCheck(QWidget *parent)
    : KitButton(parent)
{
    setObjectName(QStringLiteral("accounts.checkall"));
    setAccessibleName(QStringLiteral("全选"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(20, 20);
    setState(0);
}

void SelectAllCheck::setState(int state)
{
    m_state = state;
    static const QString values[] = {QStringLiteral("未选"), QStringLiteral("半选"), QStringLiteral("全选")};
    // Clamped so that the index stays within the three texts.
    AccountsWidgets::setAccessibilityValue(this, values[std::clamp(state, 0, 2)]);
    update();
}

QSize SelectAllCheck::sizeHint() const
{
    return QSize(20, 20);
}

void SelectAllCheck::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!isEnabled())
        painter.setOpacity(DSColor::Opacity::unavailable);
    AccountsWidgets::paintSelectionBox(painter, QRectF(rect()), m_state != 0,
                                       m_state == 1 ? QStringLiteral("−") : QStringLiteral("✓"));
}
