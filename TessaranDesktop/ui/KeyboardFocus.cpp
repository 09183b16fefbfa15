#include "ui/KeyboardFocus.h"

#include "client/DSColor.h"
#include "client/Texts.h"
#include "ui/LabelButton.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QFocusFrame>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QTabBar>
#include <QTextEdit>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <optional>
#include <utility>

namespace KeyboardFocus {

namespace {

const char kRingName[] = "focus.ring";
const char kShownProperty[] = "tessaranFocusRing";
const char kRadiusProperty[] = "tessaranFocusRingRadius";
const char kHandedFocusProperty[] = "tessaranTakesHandedFocus";
const char kSafeChoiceProperty[] = "tessaranSafeChoice";
constexpr qreal kDefaultRadius = 6;
// The ring's width: 2 points of brand outside a white line of 1.
constexpr int kRingWidth = 3;

} // namespace

bool takesOwnKey(const QKeyEvent *key)
{
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    switch (key->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        return true;
    default:
        return false;
    }
}

namespace {

// The nearest ancestor of w that cuts what its children draw to what it
// shows (a scroll area's viewport), else w's window.
QWidget *clippingAncestor(QWidget *w)
{
    QWidget *at = w->parentWidget();
    while (!at->isWindow()) {
        const auto *area = qobject_cast<const QAbstractScrollArea *>(at->parentWidget());
        if (area && area->viewport() == at)
            break;
        at = at->parentWidget();
    }
    return at;
}

bool keyboardMovesFocus();
// The stops of root's Tab chain in reading order (see orderByLayouts).
QList<QWidget *> readingOrder(QWidget *root);
// The view w is part of: the nearest widget around it named as a view,
// sheet, panel, layer or page, else its window.
QWidget *viewOf(QWidget *w);

// The ring: a focus frame, so that assistive technology does not list it
// among anyone's children, that takes no clicks. Around a whole control it
// lies outside the control's edge, over nothing the control draws: a child
// of the ancestor that clips the control (or the window), stacked just above
// the branch holding the control, following the control's place. Over a
// part of a control (a cell) it is the control's child, stacked over its
// content, where its owner puts it. Either shows only while the keyboard
// moves the focus.
class Ring final : public QFocusFrame
{
public:
    // Around host, which it follows.
    explicit Ring(QWidget *host)
        : QFocusFrame(clippingAncestor(host))
        , m_host(host)
    {
        setUp();
        for (QWidget *at = host; at != parentWidget(); at = at->parentWidget())
            at->installEventFilter(this);
        place();
    }

    // Over a part of host, hidden, with the part's corner radius.
    Ring(QWidget *host, qreal radius)
        : QFocusFrame(host)
        , m_host(host)
        , m_radius(radius)
    {
        setUp();
        host->installEventFilter(this);
        partRings().insert(this);
        QFocusFrame::setVisible(false);
    }

    ~Ring() override { partRings().remove(this); }

    QWidget *host() const { return m_host; }
    bool isAround() const { return !m_radius; }

    void setVisible(bool visible) override { QFocusFrame::setVisible(visible && keyboardMovesFocus()); }

    // The rings over parts, hidden when the pointer takes over.
    static QSet<Ring *> &partRings()
    {
        static QSet<Ring *> rings;
        return rings;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_radius) {
            switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
                place();
                break;
            case QEvent::ShortcutOverride:
                // The control the keyboard is on takes its keys before a
                // window's shortcut for the same key (the board's space).
                if (watched == m_host && takesOwnKey(static_cast<QKeyEvent *>(event))) {
                    event->accept();
                    return true;
                }
                break;
            default:
                break;
            }
        } else if (watched == m_host && event->type() == QEvent::ChildAdded) {
            raise();
        }
        return false;
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (m_radius)
            paintRing(painter, QRectF(rect()), *m_radius);
        else
            paintRing(painter, QRectF(m_shape.translated(-pos())), ringRadius(m_host) + kRingWidth);
    }

private:
    void setUp()
    {
        setObjectName(QLatin1String(kRingName));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

    // Around the host where it is now, in what its parent shows of it.
    void place()
    {
        QWidget *parent = parentWidget();
        if (!m_host || !m_host->isVisibleTo(parent)) {
            hide();
            return;
        }
        const QRect shape = QRect(m_host->mapTo(parent, QPoint(0, 0)), m_host->size())
                                .adjusted(-kRingWidth, -kRingWidth, kRingWidth, kRingWidth);
        if (shape != m_shape)
            update();
        m_shape = shape;
        setGeometry(shape & parent->rect());
        stackOverHost();
        show();
    }

    // Just above the branch of the parent that holds the host: over the
    // host and its neighbours, under what lies over them.
    void stackOverHost()
    {
        const QWidget *branch = m_host;
        while (branch->parentWidget() != parentWidget())
            branch = branch->parentWidget();
        const QObjectList &siblings = parentWidget()->children();
        for (qsizetype i = siblings.indexOf(branch) + 1; i < siblings.size(); ++i) {
            auto *above = qobject_cast<QWidget *>(siblings.at(i));
            if (above == this)
                return;
            if (above && !above->isWindow()) {
                stackUnder(above);
                return;
            }
        }
        raise();
    }

    QPointer<QWidget> m_host;
    // Set for a ring over a part.
    std::optional<qreal> m_radius;
    // Around the host: the ring's outer edge in the parent.
    QRect m_shape;
};

// Whether a key moves the focus as the keyboard does: Tab and Shift+Tab,
// and the arrows outside a text.
bool movesFocus(const QKeyEvent *key)
{
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    switch (key->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return (modifiers & ~Qt::ShiftModifier) == Qt::NoModifier;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        return modifiers == Qt::NoModifier && !isTextInput(QApplication::focusWidget());
    default:
        return false;
    }
}

// Puts the ring on the control that gets the focus, and takes it off the
// one that loses it, while the keyboard is what moves the focus: from a Tab
// or an arrow that moves it (or the focus moved as by Tab, by the key or by
// the program) until a press of the pointer or a shortcut (a section
// switched by Ctrl+2), which take the ring away and leave the focus where
// it is. It reads the reason of every focus change and watches the
// keys, presses and shortcuts of the whole application.
class Follower final : public QObject
{
public:
    explicit Follower(QApplication *app)
        : QObject(app)
    {
        setObjectName(QStringLiteral("KeyboardFocus.follower"));
        app->installEventFilter(this);
    }

    bool keyboardMoves() const { return m_keyboard; }

    // The next time w gets the focus back (its window made active), it
    // shows the ring.
    void ringComesBackOn(QWidget *w) { m_comesBack = w; }

    QWidget *ringOn(const QWidget *w) const
    {
        return m_ring && m_ring->host() == w && m_ring->isVisible() ? m_ring.data() : nullptr;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (movesFocus(static_cast<QKeyEvent *>(event)))
                setKeyboard(true);
            noteKeyTurn();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            setKeyboard(false);
            m_keyTurn = false;
            break;
        case QEvent::Shortcut:
            setKeyboard(false);
            noteKeyTurn();
            break;
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            if (watched->isWidgetType())
                follow(static_cast<QWidget *>(watched), event->type() == QEvent::FocusIn,
                       static_cast<QFocusEvent *>(event)->reason());
            break;
        default:
            break;
        }
        return false;
    }

private:
    void setKeyboard(bool keyboard)
    {
        if (keyboard == m_keyboard)
            return;
        m_keyboard = keyboard;
        if (keyboard) {
            // The keyboard again: the control it is on shows the ring.
            QWidget *focus = QApplication::focusWidget();
            if (focus && !ringOn(focus))
                ringAround(focus);
            return;
        }
        // The focus stays where it is, without the ring.
        delete m_ring.data();
        m_comesBack = nullptr;
        for (Ring *part : std::as_const(Ring::partRings()))
            part->hide();
    }

    void ringAround(QWidget *w)
    {
        delete m_ring.data();
        if (drawsRing(w))
            m_ring = new Ring(w);
    }

    void follow(QWidget *widget, bool in, Qt::FocusReason reason)
    {
        // A menu or another window takes the focus for a while, and gives
        // it back with one of these reasons.
        const bool forAWhile = reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason;
        if (!in) {
            const bool hadRing = m_ring && m_ring->host() == widget;
            if (hadRing)
                delete m_ring.data();
            if (hadRing || widget == m_comesBack)
                m_comesBack = hadRing && forAWhile ? widget : nullptr;
            noteLost(widget, !forAWhile && m_keyboard);
            return;
        }
        delete m_ring.data();
        // Qt hands the focus on as the control that had it goes: the
        // focus-in right after its focus-out.
        const bool handOver = std::exchange(m_lostGoing, false);
        if (handedOn(reason) && !m_keyboard) {
            // Where the pointer was at work, the focus goes nowhere.
            QTimer::singleShot(0, widget, [this, widget] {
                if (!m_keyboard && widget->hasFocus())
                    widget->clearFocus();
            });
            return;
        }
        if (m_keyboard && handOver && m_place.widget) {
            // From the keyboard it goes to the nearest control of the view
            // once the turn is over (the view may make its rows again).
            m_handedTo = widget;
        } else if (m_keyboard && !m_place.ancestors.isEmpty()) {
            // Placed by the program: it stays.
            m_placeChosen = true;
        } else if (!m_keyboard && m_keyTurn && !forAWhile && reason != Qt::MouseFocusReason) {
            // The program put the focus in answer to a key (a confirmation
            // that a letter opened): the keyboard is what moves it.
            m_keyboard = true;
        }
        // The focus moved as by Tab: by the key, or by the program placing
        // it where the keyboard starts (a sheet's first field).
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
            m_keyboard = true;
        // A window made active puts the ring back only where the keyboard
        // had put it; after a click the pointer says where the user is.
        const bool shown = m_keyboard && reason != Qt::MouseFocusReason && (!forAWhile || widget == m_comesBack);
        if (reason == Qt::MouseFocusReason || widget != m_comesBack)
            m_comesBack = nullptr;
        if (shown) {
            ringAround(widget);
            bringIntoView(widget);
        }
    }

    // A key (or a shortcut it made) is being answered in this turn.
    void noteKeyTurn()
    {
        if (std::exchange(m_keyTurn, true))
            return;
        QTimer::singleShot(0, this, [this] { m_keyTurn = false; });
    }

    // The control that lost the focus, kept until the turn ends. Lost while
    // the keyboard moved the focus, its place in its view is noted too: if it
    // went (hidden, disabled or deleted), the focus goes to the control
    // nearest that place.
    void noteLost(QWidget *widget, bool keyboard)
    {
        m_lost = widget;
        m_lostGoing = !widget->isVisible() || !widget->isEnabled();
        if (keyboard) {
            m_place = notePlace(widget);
            m_handedTo = nullptr;
            m_placeChosen = false;
        }
        if (std::exchange(m_lostThisTurn, true))
            return;
        QTimer::singleShot(0, this, [this] { endTurn(); });
    }

    void endTurn()
    {
        const bool went = m_wentThisTurn || !m_lost || !m_lost->isVisible() || !m_lost->isEnabled();
        const QPointer<QWidget> handedTo = std::exchange(m_handedTo, nullptr);
        const Place place = std::exchange(m_place, Place());
        const bool chosen = std::exchange(m_placeChosen, false);
        m_lostThisTurn = false;
        m_wentThisTurn = false;
        m_lostGoing = false;
        m_lost = nullptr;
        if (!m_keyboard || !went || chosen || place.ancestors.isEmpty())
            return;
        // Handed on by Qt, or gone with the control that had it.
        QWidget *focus = QApplication::focusWidget();
        const bool stays = place.widget && place.widget->isVisible() && place.widget->isEnabled();
        if (focus ? focus != handedTo : stays)
            return;
        QWidget *to = nearestTo(place);
        if (to == focus)
            return;
        if (to)
            to->setFocus(Qt::TabFocusReason);
        else if (focus)
            focus->clearFocus();
    }

    // Where a control stood: the areas around it up to its view, and for
    // each how many of its stops came before the control in reading order.
    struct Place
    {
        QPointer<QWidget> widget;
        QList<QPointer<QWidget>> ancestors;
        QList<qsizetype> before;
    };

    static Place notePlace(QWidget *widget)
    {
        Place place;
        QWidget *view = viewOf(widget);
        if (!view || view == widget)
            return place;
        place.widget = widget;
        const QList<QWidget *> stops = readingOrder(view);
        const qsizetype at = stops.indexOf(widget);
        for (QWidget *area = widget->parentWidget(); area; area = area->parentWidget()) {
            qsizetype before = 0;
            for (qsizetype i = 0; i < (at < 0 ? 0 : at); ++i)
                before += area->isAncestorOf(stops.at(i)) ? 1 : 0;
            place.ancestors.append(area);
            place.before.append(before);
            if (area == view)
                break;
        }
        return place;
    }

    // The control nearest the place in the innermost area still shown that
    // has one the focus may land on: the first after the place in reading
    // order, else the last before it.
    static QWidget *nearestTo(const Place &place)
    {
        for (qsizetype level = 0; level < place.ancestors.size(); ++level) {
            QWidget *area = place.ancestors.at(level);
            if (!area || !area->isVisible())
                continue;
            QList<QWidget *> stops = readingOrder(area);
            stops.removeIf([](const QWidget *w) { return !w->isVisible() || !w->isEnabled(); });
            // The area's safe choice (a layer's default button) first.
            for (QWidget *stop : std::as_const(stops)) {
                if (stop->property(kSafeChoiceProperty).toBool())
                    return stop;
            }
            const qsizetype from = std::min(place.before.at(level), stops.size());
            for (qsizetype i = from; i < stops.size(); ++i) {
                if (takesHandedFocus(stops.at(i)))
                    return stops.at(i);
            }
            for (qsizetype i = from - 1; i >= 0; --i) {
                if (takesHandedFocus(stops.at(i)))
                    return stops.at(i);
            }
        }
        return nullptr;
    }

    // Whether the focus Qt hands on from a control that went may land on
    // w: not where a following Space or Return would do what the user did
    // not ask for there.
    static bool takesHandedFocus(const QWidget *w)
    {
        const QVariant asked = w->property(kHandedFocusProperty);
        if (asked.isValid())
            return asked.toBool();
        // A field would take the key as typing.
        if (isTextInput(w))
            return false;
        // A choice read by its state: a pick of what a charged action sends.
        const QString description = w->accessibleDescription();
        if (description == selectionStateText(true) || description == selectionStateText(false))
            return false;
        if (const auto *button = qobject_cast<const QAbstractButton *>(w)) {
            // A toggle: a switcher of sections, tabs or segments, or a choice.
            if (button->isCheckable())
                return false;
            // Close, cancel, select-all, and a pick of a row (the accounts an
            // add sends).
            static const QStringList acting{QStringLiteral("关闭"), QStringLiteral("取消"), QStringLiteral("全选"),
                                            QStringLiteral("选它"), QStringLiteral("已选中")};
            if (acting.contains(button->accessibleName()) || acting.contains(button->text()))
                return false;
            // The view's main action, filled with the brand colour (a charged
            // action, a start or a save), or a destructive one filled with
            // the danger colour (a delete, a charged retry).
            if (const auto *label = qobject_cast<const LabelButton *>(button)) {
                const QColor fill = label->look().fill;
                if (fill == DSColor::brand() || fill == DSColor::danger())
                    return false;
            }
        }
        return !qobject_cast<const QTabBar *>(w);
    }

    // Whether the focus coming in is handed on by Qt, in a turn where a
    // control that had it went (hidden, disabled or deleted; the page of a
    // stack switched, which then also hands the focus to the new page's
    // first stop): no one chose where it lands.
    bool handedOn(Qt::FocusReason reason)
    {
        if (m_lostThisTurn && (!m_lost || !m_lost->isVisible() || !m_lost->isEnabled()))
            m_wentThisTurn = true;
        const bool passing =
            reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::OtherFocusReason;
        return m_wentThisTurn && passing;
    }

    // A control the keyboard reached is scrolled into view in every scroll
    // area around it, its ring included; once more after the turn, when the
    // layouts it came with have placed it.
    static void bringIntoView(QWidget *w)
    {
        revealIn(w);
        QTimer::singleShot(0, w, [w] {
            if (w->hasFocus())
                revealIn(w);
        });
    }

    static void revealIn(QWidget *w)
    {
        for (QWidget *at = w->parentWidget(); at && !at->isWindow(); at = at->parentWidget()) {
            auto *area = qobject_cast<QScrollArea *>(at);
            if (area && area->widget() && area->widget()->isAncestorOf(w) && w->isVisible())
                area->ensureWidgetVisible(w, 2 * kRingWidth, 2 * kRingWidth);
        }
    }

    QPointer<Ring> m_ring;
    // The control that gets the ring back with the focus.
    QPointer<QWidget> m_comesBack;
    // Whether the keyboard is what moves the focus now.
    bool m_keyboard = true;
    // The control that lost the focus in this turn of the event loop, and
    // whether one that went did.
    QPointer<QWidget> m_lost;
    bool m_lostThisTurn = false;
    bool m_wentThisTurn = false;
    // Where the control the keyboard was on stood, and the control Qt
    // handed the focus to when it went.
    Place m_place;
    QPointer<QWidget> m_handedTo;
    // The control that lost the focus last was going as it lost it; the
    // program chose where the focus is since the keyboard's control went.
    bool m_lostGoing = false;
    bool m_placeChosen = false;
    // A key is answered in this turn.
    bool m_keyTurn = false;
};

Follower *follower()
{
    auto *app = QCoreApplication::instance();
    return app ? static_cast<Follower *>(app->findChild<QObject *>(QStringLiteral("KeyboardFocus.follower"),
                                                                    Qt::FindDirectChildrenOnly))
               : nullptr;
}

bool keyboardMovesFocus()
{
    const Follower *watching = follower();
    return !watching || watching->keyboardMoves();
}

bool isFramingScrollArea(const QWidget *w)
{
    return qobject_cast<const QAbstractScrollArea *>(w) && !qobject_cast<const QAbstractItemView *>(w)
           && !qobject_cast<const QTextEdit *>(w) && !qobject_cast<const QPlainTextEdit *>(w);
}

} // namespace

void install()
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app || follower())
        return;
    new Follower(app);
}

void polish(QWidget *w)
{
    if (isFramingScrollArea(w) && w->focusPolicy() == Qt::StrongFocus)
        w->setFocusPolicy(Qt::ClickFocus);
    QString placeholder;
    if (auto *line = qobject_cast<QLineEdit *>(w)) {
        placeholder = line->placeholderText();
    } else if (auto *text = qobject_cast<QTextEdit *>(w)) {
        text->setTabChangesFocus(true);
        placeholder = text->placeholderText();
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(w)) {
        plain->setTabChangesFocus(true);
        placeholder = plain->placeholderText();
    }
    // A field its owner did not name is read by what it asks for.
    if (!placeholder.isEmpty() && w->accessibleName().isEmpty())
        w->setAccessibleName(placeholder);
}

namespace {

void collectWidget(QWidget *w, QList<QWidget *> &stops, QSet<QWidget *> &seen);

void collectLayout(QLayout *layout, QList<QWidget *> &stops, QSet<QWidget *> &seen)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (QWidget *w = item->widget())
            collectWidget(w, stops, seen);
        else if (QLayout *inner = item->layout())
            collectLayout(inner, stops, seen);
    }
}

// The children of w outside its layout, in reading order of their places
// (rows a list places by hand, made in any order).
void collectPlaced(QWidget *w, QList<QWidget *> &stops, QSet<QWidget *> &seen)
{
    QList<QWidget *> placed;
    for (QWidget *child : w->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!seen.contains(child) && !child->isWindow())
            placed.append(child);
    }
    std::stable_sort(placed.begin(), placed.end(), [](const QWidget *a, const QWidget *b) {
        const QPoint pa = a->pos();
        const QPoint pb = b->pos();
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    for (QWidget *child : std::as_const(placed))
        collectWidget(child, stops, seen);
}

void collectWidget(QWidget *w, QList<QWidget *> &stops, QSet<QWidget *> &seen)
{
    if (w->isWindow() || seen.contains(w))
        return;
    seen.insert(w);
    if (w->focusPolicy() & Qt::TabFocus)
        stops.append(w);
    // A control's own parts (a drop-down list's field) keep their place.
    if (qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractSpinBox *>(w))
        return;
    if (QLayout *layout = w->layout())
        collectLayout(layout, stops, seen);
    collectPlaced(w, stops, seen);
}

QList<QWidget *> readingOrder(QWidget *root)
{
    QList<QWidget *> stops;
    QSet<QWidget *> seen{root};
    if (QLayout *layout = root->layout())
        collectLayout(layout, stops, seen);
    collectPlaced(root, stops, seen);
    return stops;
}

// The program's own classes named as views, sheets, panels, layers or
// pages (Qt's item views aside).
bool isView(const QWidget *w)
{
    const QLatin1StringView name(w->metaObject()->className());
    if (name.startsWith(u'Q'))
        return false;
    for (const char *kind : {"View", "Sheet", "Panel", "Layer", "Page"}) {
        if (name.endsWith(QLatin1StringView(kind)))
            return true;
    }
    return false;
}

QWidget *viewOf(QWidget *w)
{
    for (QWidget *at = w->parentWidget(); at; at = at->parentWidget()) {
        if (at->isWindow() || isView(at))
            return at;
    }
    return nullptr;
}

} // namespace

void orderByLayouts(QWidget *root)
{
    const QList<QWidget *> stops = readingOrder(root);
    for (qsizetype i = 1; i < stops.size(); ++i) {
        if (stops.at(i - 1)->nextInFocusChain() != stops.at(i))
            QWidget::setTabOrder(stops.at(i - 1), stops.at(i));
    }
}

void focusAsFromKeyboard(QWidget *w)
{
    if (Follower *watching = follower())
        watching->ringComesBackOn(w);
    w->setFocus(Qt::TabFocusReason);
}

KeepPlace::KeepPlace(QWidget *area)
    : m_area(area)
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus || !area->isAncestorOf(focus) || focus->objectName().isEmpty() || !ringOn(focus))
        return;
    m_old = focus;
    m_name = focus->objectName();
}

KeepPlace::~KeepPlace()
{
    if (m_name.isEmpty() || !m_area)
        return;
    for (QWidget *made : m_area->findChildren<QWidget *>(m_name)) {
        // Made anew: not shown yet, but not hidden on purpose either.
        const bool hidden = made->isHidden() && made->testAttribute(Qt::WA_WState_ExplicitShowHide);
        if (made != m_old && made->isEnabled() && !hidden) {
            focusAsFromKeyboard(made);
            return;
        }
    }
}

bool isTextInput(const QWidget *w)
{
    if (!w)
        return false;
    if (qobject_cast<const QLineEdit *>(w) || qobject_cast<const QTextEdit *>(w)
        || qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w))
        return true;
    if (const auto *combo = qobject_cast<const QComboBox *>(w))
        return combo->isEditable();
    return false;
}

bool drawsRing(const QWidget *w)
{
    if (!w || w->isWindow())
        return false;
    const QVariant asked = w->property(kShownProperty);
    if (asked.isValid())
        return asked.toBool();
    if (isTextInput(w))
        return false;
    if (qobject_cast<const QAbstractItemView *>(w))
        // The list of an open drop-down shows its current row instead.
        return !(w->window()->windowType() == Qt::Popup);
    return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QComboBox *>(w)
           || qobject_cast<const QTabBar *>(w) || qobject_cast<const QAbstractSlider *>(w);
}

void setRingShown(QWidget *w, bool shown)
{
    w->setProperty(kShownProperty, shown);
}

void setTakesHandedFocus(QWidget *w, bool takes)
{
    w->setProperty(kHandedFocusProperty, takes);
}

void setSafeChoice(QWidget *w, bool safe)
{
    w->setProperty(kSafeChoiceProperty, safe ? QVariant(true) : QVariant());
}

void setRingRadius(QWidget *w, qreal radius)
{
    w->setProperty(kRadiusProperty, radius);
    if (QWidget *ring = ringOn(w))
        ring->update();
}

qreal ringRadius(const QWidget *w)
{
    const QVariant radius = w ? w->property(kRadiusProperty) : QVariant();
    return radius.isValid() ? radius.toReal() : kDefaultRadius;
}

void paintRing(QPainter &painter, const QRectF &rect, qreal radius)
{
    const QPainter::RenderHints hints = painter.renderHints();
    const QPen pen = painter.pen();
    const QBrush brush = painter.brush();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // The outline: 2 points of brand along the edge.
    painter.setPen(QPen(DSColor::brand(), 2));
    const QRectF outer = rect.adjusted(1, 1, -1, -1);
    painter.drawRoundedRect(outer, std::max<qreal>(radius - 1, 0), std::max<qreal>(radius - 1, 0));
    // A white line inside it, so the ring shows on a brand fill too.
    painter.setPen(QPen(DSColor::white(), 1));
    const QRectF inner = rect.adjusted(2.5, 2.5, -2.5, -2.5);
    if (inner.width() > 0 && inner.height() > 0)
        painter.drawRoundedRect(inner, std::max<qreal>(radius - 2.5, 0), std::max<qreal>(radius - 2.5, 0));
    painter.setBrush(brush);
    painter.setPen(pen);
    painter.setRenderHints(hints);
}

QWidget *newRingOver(QWidget *host, qreal radius)
{
    return new Ring(host, radius);
}

QWidget *ringOn(const QWidget *w)
{
    if (!w)
        return nullptr;
    if (const Follower *watching = follower()) {
        if (QWidget *ring = watching->ringOn(w))
            return ring;
    }
    // A ring over a part of w.
    for (QObject *child : w->children()) {
        auto *ring = dynamic_cast<Ring *>(child);
        if (ring && !ring->isAround() && ring->host() == w && ring->isVisible())
            return ring;
    }
    return nullptr;
}

bool keyboardMoves()
{
    return keyboardMovesFocus();
}

} // namespace KeyboardFocus
