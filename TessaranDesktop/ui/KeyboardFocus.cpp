#include "ui/KeyboardFocus.h"

#include "client/DSColor.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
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
#include <QSet>
#include <QTabBar>
#include <QTextEdit>
#include <QVariant>

#include <algorithm>
#include <optional>

namespace KeyboardFocus {

namespace {

const char kRingName[] = "focus.ring";
const char kShownProperty[] = "tessaranFocusRing";
const char kRadiusProperty[] = "tessaranFocusRingRadius";
constexpr qreal kDefaultRadius = 6;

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

// The ring over one control: a child stacked over the control's content that
// takes no clicks and follows the control's size, or lies over one part of
// it (a cell) where its owner puts it. A focus frame, so that assistive
// technology does not list it among the control's children.
class Ring final : public QFocusFrame
{
public:
    Ring(QWidget *host, std::optional<qreal> radius)
        : QFocusFrame(host)
        , m_radius(radius)
    {
        setObjectName(QLatin1String(kRingName));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        if (!m_radius)
            setGeometry(host->rect());
        host->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget()) {
            if (event->type() == QEvent::Resize && !m_radius)
                setGeometry(parentWidget()->rect());
            else if (event->type() == QEvent::ChildAdded)
                raise();
            else if (event->type() == QEvent::ShortcutOverride && !m_radius
                     && takesOwnKey(static_cast<QKeyEvent *>(event))) {
                // The control the keyboard is on takes its keys before a
                // window's shortcut for the same key (the board's space).
                event->accept();
                return true;
            }
        }
        return false;
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintRing(painter, QRectF(rect()), m_radius.value_or(ringRadius(parentWidget())));
    }

private:
    // Set for a ring over a part; a ring over the whole host takes the host's.
    std::optional<qreal> m_radius;
};

// Puts the ring on the control that gets the focus, and takes it off the
// one that loses it. It reads the reason of every focus change, so it
// watches the application's events (the focus events only).
class Follower final : public QObject
{
public:
    explicit Follower(QApplication *app)
        : QObject(app)
    {
        setObjectName(QStringLiteral("KeyboardFocus.follower"));
        app->installEventFilter(this);
    }

    // The next time w gets the focus back (its window made active), it
    // shows the ring.
    void ringComesBackOn(QWidget *w) { m_comesBack = w; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if ((type != QEvent::FocusIn && type != QEvent::FocusOut) || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        // A menu or another window takes the focus for a while, and gives
        // it back with one of these reasons.
        const bool forAWhile = reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason;
        if (type == QEvent::FocusOut) {
            const bool hadRing = m_ring && m_ring->parentWidget() == widget;
            if (hadRing)
                delete m_ring.data();
            if (hadRing || widget == m_comesBack)
                m_comesBack = hadRing && forAWhile ? widget : nullptr;
            return false;
        }
        delete m_ring.data();
        // After a click the pointer says where the user is; a window made
        // active puts the ring back only where the keyboard had put it.
        const bool shown = reason != Qt::MouseFocusReason && (!forAWhile || widget == m_comesBack);
        if (reason == Qt::MouseFocusReason || widget != m_comesBack)
            m_comesBack = nullptr;
        if (shown && drawsRing(widget)) {
            m_ring = new Ring(widget, std::nullopt);
            m_ring->show();
            m_ring->raise();
        }
        return false;
    }

private:
    QPointer<Ring> m_ring;
    // The control that gets the ring back with the focus.
    QPointer<QWidget> m_comesBack;
};

Follower *follower()
{
    auto *app = QCoreApplication::instance();
    return app ? static_cast<Follower *>(app->findChild<QObject *>(QStringLiteral("KeyboardFocus.follower"),
                                                                    Qt::FindDirectChildrenOnly))
               : nullptr;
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

} // namespace

void orderByLayouts(QWidget *root)
{
    QList<QWidget *> stops;
    QSet<QWidget *> seen{root};
    if (QLayout *layout = root->layout())
        collectLayout(layout, stops, seen);
    collectPlaced(root, stops, seen);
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
    auto *ring = new Ring(host, radius);
    ring->hide();
    return ring;
}

QWidget *ringOn(const QWidget *w)
{
    if (!w)
        return nullptr;
    auto *ring = w->findChild<QWidget *>(QLatin1String(kRingName), Qt::FindDirectChildrenOnly);
    return ring && ring->isVisible() ? ring : nullptr;
}

} // namespace KeyboardFocus
