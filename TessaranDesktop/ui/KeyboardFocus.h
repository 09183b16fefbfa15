#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QKeyEvent;
class QPainter;
class QRectF;
class QWidget;

// The keyboard path through the program's windows: which widgets are stops
// of the Tab chain and the one focus ring drawn around the control that has
// the keyboard focus.
//
// The ring is a brand-coloured outline with a white line inside it, lying
// just outside the focused control's edge (3 points wide, so it covers
// nothing the control draws, its text least of all) and following its shape
// (its corner radius). It shows while the keyboard is what moves the focus:
// from a Tab, a Shift+Tab or an arrow that moves it, or the program placing
// the focus as the keyboard would (a sheet's first field or default button,
// focusAsFromKeyboard, or in answer to a key: a confirmation a letter
// opened), until a press of the pointer or a shortcut (Ctrl+1…5), which take
// it away and leave the focus where it is. A control the keyboard reaches is
// scrolled into view in the scroll areas around it.
//
// While the pointer is in use, the focus Qt passes on from a control that
// goes (hidden, disabled or deleted under a click, its page of a stack
// switched) goes to no one: a click moves the focus to no other control.
// From the keyboard it goes, once the turn is over and unless the program
// placed it meanwhile, to the control nearest the place of the one that
// went, in its view (the nearest widget around it named as a view, sheet,
// panel, layer or page, else its window): in the innermost area around
// that place still shown that has one, the first such control after the
// place in reading order, else the last before it; none: to no one. An
// area's safe choice (setSafeChoice: a layer's default button) is where the
// focus handed on inside that area goes first. It never lands where a
// following Space or Return would do what was not asked there: a text
// field, a switcher of sections, tabs or segments, a close, cancel or
// select-all (read as 关闭, 取消, 全选), a control that changes what a
// charged action will send (a toggle, a pick read as 选它 or 已选中, a
// control whose state is read as 已选 / 未选), the view's main action filled
// with the brand colour (a charged action, a start, a save) or a
// destructive one filled with the danger colour, or a widget that says so
// (setTakesHandedFocus).
//
// The ring is drawn for buttons, drop-down lists, tab bars, sliders, item
// views and any widget that asks for it (setRingShown); never for text
// fields, whose caret says they have the focus, nor for a widget that turns
// it off. It is a child of the ancestor that clips the control (a scroll
// area's viewport, or the window) stacked over the control ("focus.ring"),
// hidden from assistive technology.
namespace KeyboardFocus {

// Follows the application's keyboard focus from now on (once per process:
// the program's setup calls it).
void install();

// What the program's style does to every widget it polishes: a scroll area
// that only frames other widgets (not a list, not a text) is no stop of the
// Tab chain, as its content is (Tab scrolls it to the control it reaches);
// a text box passes Tab on instead of typing it; a text field its owner did
// not name is read by its placeholder.
void polish(QWidget *w);

// Gives w the focus as the keyboard would (the ring shows on it, and the
// keyboard moves the focus from then on), also where its window becomes
// active only later (a sheet opening).
void focusAsFromKeyboard(QWidget *w);

// Puts the stops of root's Tab chain in the order of root's layouts (each
// layout's items in order, a widget's own layout inside it, widgets placed
// by hand after their parent's laid-out ones, by their places): the reading
// order, also for rows a view made again after the controls below them.
// The windows call it before each Tab (Sheet, the root view).
void orderByLayouts(QWidget *root);

// Keeps the keyboard's place while a view makes its rows again: made before
// the rows go, it notes the control in area that the keyboard put the focus
// on (one with the ring, by its object name); at its end the control of that
// name made anew takes the focus back, with its ring.
class KeepPlace
{
public:
    explicit KeepPlace(QWidget *area);
    ~KeepPlace();
    KeepPlace(const KeepPlace &) = delete;
    KeepPlace &operator=(const KeepPlace &) = delete;

private:
    QPointer<QWidget> m_area;
    QPointer<QWidget> m_old;
    QString m_name;
};

// Whether w takes typed text (a line edit, a text box, a spin box, an
// editable drop-down list).
bool isTextInput(const QWidget *w);

// Whether a key is one a focused control takes before a window's shortcut
// for it: Space, Return and the arrows, without modifiers.
bool takesOwnKey(const QKeyEvent *key);

// Whether w, focused, shows the ring.
bool drawsRing(const QWidget *w);
// Asks for the ring on a widget the rule above leaves out (a painted
// control of a view), or turns it off.
void setRingShown(QWidget *w, bool shown);

// Whether the focus handed on from a control that went may land on w (see
// above), where its kind does not say it.
void setTakesHandedFocus(QWidget *w, bool takes);

// Makes w the safe choice of the areas around it (or no longer): the focus
// handed on from a control that went, inside an area holding w, goes to w
// while it is shown and enabled, before any nearer control.
void setSafeChoice(QWidget *w, bool safe);

// The corner radius of w's shape: 6 unless set; half the side for a circle.
void setRingRadius(QWidget *w, qreal radius);
qreal ringRadius(const QWidget *w);

// The ring painted inside a rectangle: what a view that draws its own items
// (a table's current cell) paints around the item that has the focus.
void paintRing(QPainter &painter, const QRectF &rect, qreal radius);

// A ring over a part of host (a cell of a view), hidden, for its owner to
// place and show: a child of host stacked over its content, drawn inside
// its rectangle; shown only while the keyboard moves the focus.
QWidget *newRingOver(QWidget *host, qreal radius);

// The ring shown on w now (around it, or over a part of it), if any.
QWidget *ringOn(const QWidget *w);

// Whether the keyboard is what moves the focus now (the ring shows).
bool keyboardMoves();

} // namespace KeyboardFocus
