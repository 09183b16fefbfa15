/*
 * Puts drawn icons and kit-styled menus over the desktop's own style, and hands the rest to that
 * style. install() makes the style the application's. From then on Qt calls the overrides:
 * polish() rounds a menu's corners, drawPrimitive() paints its card, and drawControl() lights a
 * row before the base style draws the row's content. standardIcon() answers the two toolbar
 * extension buttons with an icon engine that paints on request and keeps its pictures by side,
 * scale and disabled state.
 */
#include "shell/ClientStyle.h"

#include "client/DSColor.h"
#include "ui/DrawnOnce.h"
#include "ui/KeyboardFocus.h"
#include "ui/PaintedIcon.h"
#include "ui/PickerFace.h"
#include "ui/PickerList.h"
#include "ui/WidgetPaint.h"

#include <QApplication>
#include <QIconEngine>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QStyleOption>

#include <cmath>

namespace {

// A drawn icon, painted at a size and density when first asked for there
// rather than when the icon is made: the menu bar makes its overflow icon
// with the window, and shows it only once its menus overflow.
class DrawnIconEngine final : public QIconEngine
{
public:
    DrawnIconEngine(IconShape shape, int side, const QColor &normal, const QColor &disabled)
        : m_shape(shape)
        , m_side(side)
        , m_normal(normal)
        , m_disabled(disabled)
    {
    }

    // The copy starts with no pictures of its own and paints them again when asked.
    QIconEngine *clone() const override { return new DrawnIconEngine(m_shape, m_side, m_normal, m_disabled); }
    QString key() const override { return QStringLiteral("ClientStyle.drawn"); }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        // The largest square that fits: 24 by 16 gives 16 by 16. m_side is no upper limit, since
        // any size can be drawn.
        const int side = std::min(size.width(), size.height());
        return QSize(side, side);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return {QSize(m_side, m_side), QSize(m_side, m_side) * 2};
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // size is in device pixels; the picture is of size / scale points.
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        // Back from pixels to points: 32 pixels at scale 2 give a side of 16. The lower bound
        // keeps a scale of 0 from dividing by zero.
        const int side = int(std::lround(std::min(size.width(), size.height()) / std::max(scale, 1e-3)));
        if (side <= 0)
            return QPixmap();
        // Active and Selected share the normal picture, so one bool is enough for the key.
        const bool disabled = mode == QIcon::Disabled;
        return m_painted.made(QSize(side, side), scale, disabled,
                              [&] { return paintedIcon(m_shape, side, disabled ? m_disabled : m_normal, scale); });
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // rect is in points while scaledPixmap() takes pixels: a 16 point rect on a screen of
        // ratio 2 asks for 32 pixels.
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, scaledPixmap(rect.size() * scale, mode, state, scale));
    }

private:
    IconShape m_shape;
    int m_side;
    // Both colours are fixed when the icon is made; a later palette change shows only in a newly
    // requested icon.
    QColor m_normal;
    QColor m_disabled;
    // By side, scale and whether disabled.
    DrawnOnce<bool> m_painted{DrawnOnce<bool>::unboundedPictures};
};

} // namespace

ClientStyle::ClientStyle(const QString &baseStyleName)
    : QProxyStyle(baseStyleName)
{
}

void ClientStyle::install()
{
    // A second call would otherwise stack one proxy on another.
    if (qobject_cast<ClientStyle *>(QApplication::style()))
        return;
    // The base goes in by name, not as the object: setStyle() deletes the application style it
    // replaces, which would leave the proxy with a dangling base.
    QApplication::setStyle(new ClientStyle(QApplication::style()->name()));
}

void ClientStyle::polish(QWidget *widget)
{
    QProxyStyle::polish(widget);
    KeyboardFocus::polish(widget);
    if (qobject_cast<QMenu *>(widget))
        PickerList::cutRound(widget);
}

void ClientStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                const QWidget *widget) const
{
    if (element == PE_FrameFocusRect && KeyboardFocus::drawsRing(widget))
        return;
    // Without a QMenu behind it, a null widget included, the element stays with the base style.
    if ((element == PE_PanelMenu || element == PE_FrameMenu) && qobject_cast<const QMenu *>(widget)) {
        // The card: filled under the rows, its outline drawn again as the frame.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // As the frame the fill is transparent, or it would cover the rows.
        WidgetPaint::paintCard(*painter, QRectF(option->rect), PickerList::cardRadius,
                               element == PE_PanelMenu ? DSColor::white() : QColor(Qt::transparent),
                               PickerFace::outline(), 1.0);
        painter->restore();
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void ClientStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                              const QWidget *widget) const
{
    // Null for a null option too, so the early return also guards the uses of option further down.
    const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    if (!item || element != CE_MenuItem || !qobject_cast<const QMenu *>(widget)
        || item->menuItemType == QStyleOptionMenuItem::Separator) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // The row drawn over the card without a fill of its own; a lit one on
    // the soft brand fill, in the deep brand ink.
    QStyleOptionMenuItem row(*item);
    // Backgrounds the base style fills from these roles would hide the card or the lit fill.
    for (const QPalette::ColorRole role : {QPalette::Button, QPalette::Window, QPalette::Base})
        row.palette.setBrush(role, Qt::transparent);
    // A disabled row under the pointer is selected but not enabled, and gets no brand fill.
    const bool lit = (option->state & State_Selected) && (option->state & State_Enabled);
    if (lit) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // One point off the top and bottom: a row 28 high gets a fill 26 high.
        WidgetPaint::paintCard(*painter,
                               QRectF(option->rect).adjusted(PickerList::rowInset, 1, -PickerList::rowInset, -1),
                               PickerList::rowRadius, DSColor::brandSoft());
        painter->restore();
        // Left set, this would have the base style draw its own highlight over the fill.
        row.state &= ~State_Selected;
        // Styles differ in which of these roles they take a menu row's text from, so all three are
        // set.
        for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
            row.palette.setColor(role, DSColor::brandDeep());
    }
    QProxyStyle::drawControl(element, &row, painter, widget);
}

QIcon ClientStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *option, const QWidget *widget) const
{
    IconShape shape;
    switch (standardIcon) {
    case SP_ToolBarHorizontalExtensionButton:
        shape = IconShape::chevronsRight;
        break;
    case SP_ToolBarVerticalExtensionButton:
        shape = IconShape::chevronsDown;
        break;
    default:
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    }
    // The nearest palette wins: the option's, then the widget's, then the application's.
    const QPalette palette = option ? option->palette : widget ? widget->palette() : QApplication::palette();
    const int side = pixelMetric(PM_SmallIconSize, option, widget);
    return QIcon(new DrawnIconEngine(shape, side, palette.color(QPalette::Active, QPalette::ButtonText),
                                     palette.color(QPalette::Disabled, QPalette::ButtonText)));
}
