#pragma once

#include <QProxyStyle>

// The program's style: the desktop's own, except for the icons the stock
// style would read from image files that are drawn here instead, the
// focus, which the kit's ring shows (ui/KeyboardFocus.h), and the menus,
// which look as the kit's drop-down list does (ui/PickerList.h): a white
// card with rounded corners and a faint outline, the row under the pointer
// or the keyboard on the soft brand fill in the deep brand ink. Reading the
// first such file looks through every image-format plugin, and the menu
// bar asks for one (its overflow button) while the window is being made.
class ClientStyle final : public QProxyStyle
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClientStyle)

public:
    // A new instance of the style named baseStyleName (as QStyleFactory
    // knows it) under the drawn icons.
    explicit ClientStyle(const QString &baseStyleName);

    // Puts a ClientStyle over the application's style unless one is there.
    static void install();

    // Every widget: the keyboard path's rules (KeyboardFocus::polish); a
    // menu: its corners cut round.
    void polish(QWidget *widget) override;
    using QProxyStyle::polish;
    // No focus rectangle of the desktop's style where the kit draws its ring.
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    // A menu's lit row on the soft brand fill.
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
};
