/*
 * Drives a shown window with real Tab and Space key events and notes where its keyboard handling
 * falls short. Both entry points begin with walkStart, which clears the window's focus, and then
 * call pressTab until the focus leaves the window or comes back to a stop already met.
 * checkKeyboard judges a stop as it is reached and afterwards holds the collected stops against
 * the buttons a mouse can press. The walk relies on the application's focus widget, so the window
 * has to be active first, unless it is a popup.
 */
#include "support/KeyboardCheck.h"

#include "ui/DimmedOverlay.h"
#include "ui/KeyboardFocus.h"
#include "ui/KitButton.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace {

bool shown(const QWidget *w, const QWidget *top)
{
    // isVisible and isEnabled take the ancestors into account, so a button on a hidden page or in
    // a disabled panel fails here too. The window test drops children that are windows of their
    // own, which findChildren also returns.
    return w->window() == top && w->isVisible() && w->isEnabled() && w->width() > 0 && w->height() > 0;
}

// The confirm layers up over the window: while one is, the rest lies under
// its backdrop.
QList<const DimmedOverlay *> layersUp(const QWidget *top)
{
    QList<const DimmedOverlay *> layers;
    for (const DimmedOverlay *layer : top->findChildren<DimmedOverlay *>()) {
        if (shown(layer, top))
            layers.append(layer);
    }
    return layers;
}

// The buttons a mouse can press in the window now.
QList<QAbstractButton *> pressableButtons(QWidget *top)
{
    const QList<const DimmedOverlay *> layers = layersUp(top);
    QList<QAbstractButton *> buttons;
    for (QAbstractButton *button : top->findChildren<QAbstractButton *>()) {
        if (!shown(button, top) || button->testAttribute(Qt::WA_TransparentForMouseEvents))
            continue;
        // With several layers up, a button on whichever of them counts.
        const bool onLayer = std::any_of(layers.cbegin(), layers.cend(),
                                         [button](const DimmedOverlay *layer) { return layer->isAncestorOf(button); });
        if (!layers.isEmpty() && !onLayer)
            continue;
        buttons.append(button);
    }
    return buttons;
}

bool showsRing(const QWidget *w)
{
    if (KeyboardFocus::ringOn(w))
        return true;
    // findChildren searches the whole subtree, so a ring on an inner part counts as well; a ring
    // that exists but is hidden does not.
    const QList<QWidget *> rings = w->findChildren<QWidget *>(QStringLiteral("focus.ring"));
    return std::any_of(rings.cbegin(), rings.cend(), [](const QWidget *ring) { return ring->isVisible(); });
}

bool readAsButton(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::ButtonDropGrid:
    case QAccessible::PageTab:
        return true;
    default:
        return false;
    }
}

// The child of `ancestor` on the way down to w (w itself when it is one).
const QWidget *branchOf(const QWidget *w, const QWidget *ancestor)
{
    const QWidget *at = w;
    // Runs out to null when `ancestor` is not above w. readsBefore passes a common parent, so it
    // gets a widget back.
    while (at && at->parentWidget() != ancestor)
        at = at->parentWidget();
    return at;
}

const QWidget *commonParent(const QWidget *a, const QWidget *b)
{
    // Climbs from a's parent, so the first widget that also holds b is the nearest one. Null when
    // the two share no parent within a window.
    for (const QWidget *at = a->parentWidget(); at; at = at->parentWidget()) {
        if (at->isAncestorOf(b))
            return at;
    }
    return nullptr;
}

// Whether b comes before a in reading order.
bool readsBefore(const QWidget *b, const QWidget *a)
{
    if (a->isAncestorOf(b) || b->isAncestorOf(a))
        return false;
    const QWidget *parent = commonParent(a, b);
    if (!parent)
        return false;
    // Both branches are children of the same parent, so their geometries share one coordinate
    // system and can be compared directly.
    const QRect ra = branchOf(a, parent)->geometry();
    const QRect rb = branchOf(b, parent)->geometry();
    // Overlapping vertical spans make a row: tops 0 and 30 with heights of 40 give 30 < 39 and 0 <
    // 69, so left and right decide. Branches that also overlap sideways have no order, and the
    // result is false.
    const bool sideBySide = rb.top() < ra.bottom() && ra.top() < rb.bottom();
    if (sideBySide)
        return rb.right() <= ra.left();
    return rb.bottom() <= ra.top();
}

bool isPopup(const QWidget *top)
{
    return top->windowType() == Qt::Popup;
}

// The window active, with no focus in it: the next Tab reaches its first
// stop.
bool walkStart(QWidget *top)
{
    if (!isPopup(top)) {
        top->activateWindow();
        QApplication::setActiveWindow(top);
        // Waits up to two seconds. On failure checkKeyboard reports a problem, while tabChain
        // returns an empty list.
        if (!QTest::qWaitForWindowActive(top, 2000))
            return false;
    }
    // A window remembers its focus widget even while inactive; left in place, it would make the
    // walk start from the middle of the chain.
    if (QWidget *focus = top->focusWidget())
        focus->clearFocus();
    return true;
}

// Presses Tab where the focus is (the window when nowhere) and returns where
// it went.
QWidget *pressTab(QWidget *top)
{
    QWidget *at = QApplication::focusWidget();
    QTest::keyClick(at && at->window() == top ? at : top, Qt::Key_Tab);
    QWidget *now = QApplication::focusWidget();
    return now && now->window() == top ? now : nullptr;
}

} // namespace

QList<QWidget *> tabChain(QWidget *top)
{
    QList<QWidget *> stops;
    if (!walkStart(top))
        return stops;
    // The walk normally ends when a stop comes round again; the limit keeps a chain that goes on
    // making new widgets from running forever.
    for (int i = 0; i < 1000; ++i) {
        QWidget *now = pressTab(top);
        if (!now || stops.contains(now))
            break;
        stops.append(now);
    }
    if (QWidget *focus = QApplication::focusWidget())
        focus->clearFocus();
    return stops;
}

QList<LayoutProblem> checkKeyboard(QWidget *top)
{
    QList<LayoutProblem> problems;
    // A menu is passed over without a problem: its items are actions, not widgets that Tab could
    // stop at.
    if (qobject_cast<QMenu *>(top))
        return problems;
    if (!walkStart(top)) {
        problems.append(layoutProblem(top, top, QStringLiteral("could not be made the active window")));
        return problems;
    }
    const auto add = [&](const QWidget *w, const QString &what) { problems.append(layoutProblem(w, top, what)); };

    // Pressing a button may delete widgets met earlier. A QPointer turns null then, so later
    // comparisons do not touch a dead stop.
    QList<QPointer<QWidget>> stops;
    QPointer<QWidget> previous;
    for (int i = 0; i < 1000; ++i) {
        QWidget *now = pressTab(top);
        if (!now) {
            // When the very first Tab finds nothing there is no stop to blame; the buttons left
            // out are reported after the walk.
            if (previous)
                add(previous, QStringLiteral("Tab from it leads nowhere"));
            break;
        }
        // Has to come before the stops.contains test: `previous` is among the stops too, and that
        // test ends the walk without a report.
        if (now == previous) {
            // A window with a single stop keeps it; any other stop that
            // keeps Tab takes it as input.
            if (stops.size() > 1 || KeyboardFocus::isTextInput(now))
                add(now, QStringLiteral("keeps Tab: the chain stops at it"));
            break;
        }
        if (stops.contains(now))
            break;
        // Compares neighbours in the chain. The step from the last stop back to the first runs
        // against reading order by nature, and the break above ends the walk before it is judged.
        if (previous && readsBefore(now, previous))
            add(now, QStringLiteral("is reached by Tab after %1, which comes later in reading order")
                         .arg(layoutProblem(previous, top, QString()).path));
        stops.append(now);
        previous = now;

        const bool field = KeyboardFocus::isTextInput(now);
        if (!field && !showsRing(now))
            add(now, QStringLiteral("is a stop of the Tab chain that shows no focus ring"));
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(now);
        if (!read || read->text(QAccessible::Name).trimmed().isEmpty())
            add(now, QStringLiteral("is read by assistive technology without a name"));
        auto *button = qobject_cast<QAbstractButton *>(now);
        if (!button)
            continue;
        if (read && !readAsButton(read->role()))
            add(now, QStringLiteral("is not read as a button (role %1)").arg(int(read->role())));
        // Return presses it as Space does: Qt's own buttons as Qt has them,
        // the program's painted ones as kit buttons.
        const bool qtOwn = button->inherits("QPushButton") || button->inherits("QCheckBox")
            || button->inherits("QRadioButton") || button->inherits("QToolButton");
        // Return itself is not sent here; KitKeys answers for it.
        if (!qtOwn && !KitKeys::isPressedByReturn(button))
            add(now, QStringLiteral("is a painted button Return does not press (%1 is no kit button)")
                         .arg(QString::fromLatin1(button->metaObject()->className())));
        // Space presses it; a menu it opens on the press is closed again.
        QSignalSpy pressed(button, &QAbstractButton::pressed);
        QPointer<QWidget> popupSeen;
        QTimer closer;
        closer.setSingleShot(true);
        QObject::connect(&closer, &QTimer::timeout, &closer, [&popupSeen] {
            if (QWidget *popup = QApplication::activePopupWidget()) {
                popupSeen = popup;
                popup->close();
            }
        });
        // Started before the press, because a menu run in its own event loop keeps keyPress from
        // returning. The timer fires inside that loop and closes the menu.
        closer.start(0);
        QTest::keyPress(button, Qt::Key_Space);
        closer.stop();
        // The menu gone, the focus is back on the button.
        if (popupSeen || QApplication::focusWidget() != button) {
            if (!isPopup(top))
                QApplication::setActiveWindow(top);
            // pressTab sends the key to the focus widget, so without this the walk would go on
            // from wherever the press left the focus.
            button->setFocus(Qt::PopupFocusReason);
        }
        // One sign of a press is enough: the signal, the button being down, or a popup seen by the
        // timer.
        if (pressed.count() == 0 && !button->isDown() && !popupSeen)
            add(now, QStringLiteral("is not pressed by Space"));
    }
    // Collected after the walk, so the layers count as they stand once the buttons have been
    // pressed.
    for (QAbstractButton *button : pressableButtons(top)) {
        if (!stops.contains(button))
            add(button, QStringLiteral("can be clicked but no Tab reaches it"));
    }
    if (QWidget *focus = QApplication::focusWidget())
        focus->clearFocus();
    return problems;
}
