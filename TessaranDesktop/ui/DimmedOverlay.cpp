#include "ui/DimmedOverlay.h"

#include "client/DSColor.h"
#include "ui/AccessibleTell.h"
#include "ui/KeyboardFocus.h"
#include "ui/WidgetPaint.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

#include <functional>
#include <utility>

OverlayCard::OverlayCard(const QString &identifier, int width, qreal shadowOpacity, QWidget *parent)
    : QFrame(parent)
    , m_shadowOpacity(shadowOpacity)
{
    setObjectName(identifier);
    setFixedWidth(width);
    setAttribute(Qt::WA_NoMousePropagation);
}

bool OverlayCard::event(QEvent *event)
{
    // The shadow reaches beyond the card: the layer under it repaints where
    // the card was and where it is.
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        if (parentWidget())
            parentWidget()->update();
        break;
    default:
        break;
    }
    return QFrame::event(event);
}

void OverlayCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    WidgetPaint::paintCard(painter, QRectF(rect()), radius, DSColor::white());
}

namespace {

QColor backdrop()
{
    return DSColor::scrim();
}

// What assistive technology reads of a layer: a modal dialog, named by its
// question and described by its warning (the layer's accessible name and
// description), where Qt would read an unnamed filler.
class LayerReading final : public QAccessibleWidget
{
public:
    explicit LayerReading(QWidget *layer)
        : QAccessibleWidget(layer, QAccessible::Dialog)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.modal = true;
        return state;
    }
};

QAccessibleInterface *readLayer(const QString &className, QObject *object)
{
    if (className != QLatin1String("DimmedOverlay") || !object->isWidgetType())
        return nullptr;
    return new LayerReading(static_cast<QWidget *>(object));
}

// The part of the backdrop outside the host: the window less the host's
// rectangle, dimmed and taking clicks.
class WindowShade final : public QWidget
{
public:
    WindowShade(QWidget *window, std::function<void()> onClick)
        : QWidget(window)
        , m_onClick(std::move(onClick))
    {
        setObjectName(QStringLiteral("dimmed.windowshade"));
        setAttribute(Qt::WA_NoMousePropagation);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), backdrop());
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        m_pressed = event->button() == Qt::LeftButton;
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        event->accept();
        const bool wasPressed = m_pressed;
        m_pressed = false;
        if (wasPressed && event->button() == Qt::LeftButton && m_onClick)
            m_onClick();
    }

private:
    std::function<void()> m_onClick;
    bool m_pressed = false;
};

// The layers up now, in the order they came up.
QList<QPointer<DimmedOverlay>> &presentLayers()
{
    static QList<QPointer<DimmedOverlay>> layers;
    return layers;
}

// The layer up last in window, if any.
DimmedOverlay *topmostLayerIn(const QWidget *window)
{
    const QList<QPointer<DimmedOverlay>> &layers = presentLayers();
    for (qsizetype i = layers.size() - 1; i >= 0; --i) {
        DimmedOverlay *layer = layers.at(i);
        if (layer && layer->isVisible() && layer->window() == window)
            return layer;
    }
    return nullptr;
}

// The keys a layer answers as a dialog: Tab and Shift+Tab, Escape, Return
// and Enter.
bool isLayerKey(const QKeyEvent *key)
{
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    switch (key->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return (modifiers & ~Qt::ShiftModifier) == Qt::NoModifier;
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return modifiers == Qt::NoModifier;
    default:
        return false;
    }
}

// While a layer is up, the keys it answers go to it wherever they are sent
// in its window (the window itself while nothing has the focus, a control
// left under the backdrop): Tab never reaches what lies under the backdrop,
// and Escape or Return never the window or sheet under the layer. The
// topmost layer of the window takes them.
class LayerKeys final : public QObject
{
public:
    explicit LayerKeys(QCoreApplication *app)
        : QObject(app)
    {
        setObjectName(QStringLiteral("DimmedOverlay.keys"));
        app->installEventFilter(this);
    }

    static void install()
    {
        QCoreApplication *app = QCoreApplication::instance();
        if (app && !app->findChild<QObject *>(QStringLiteral("DimmedOverlay.keys"), Qt::FindDirectChildrenOnly))
            new LayerKeys(app);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || presentLayers().isEmpty() || !watched->isWidgetType())
            return false;
        if (!isLayerKey(static_cast<QKeyEvent *>(event)))
            return false;
        auto *receiver = static_cast<QWidget *>(watched);
        // Only as the key arrives (at the focus, or the window where nothing
        // in it has the focus), not as it goes up to the parents of a
        // control that let it pass: a Return that a field took and that
        // brought the layer up is not the layer's.
        QWidget *focus = QApplication::focusWidget();
        const bool arriving = receiver == focus || (receiver->isWindow() && (!focus || focus->window() != receiver));
        if (!arriving)
            return false;
        DimmedOverlay *layer = topmostLayerIn(receiver->window());
        if (!layer || layer == receiver || layer->isAncestorOf(receiver))
            return false;
        QCoreApplication::sendEvent(layer, event);
        return true;
    }
};

} // namespace

DimmedOverlay::DimmedOverlay(QWidget *host)
    : QWidget(host)
{
    // Asked before Qt's own readings (made after the application).
    static const bool readingInstalled = [] {
        QAccessible::installFactory(readLayer);
        return true;
    }();
    Q_UNUSED(readingInstalled);
    setAttribute(Qt::WA_NoMousePropagation);
    if (host) {
        host->installEventFilter(this);
        setGeometry(host->rect());
    }
    hide();
}

DimmedOverlay::~DimmedOverlay()
{
    presentLayers().removeAll(this);
    delete m_shade.data();
}

QWidget *DimmedOverlay::windowShade() const
{
    return m_shade && m_shade->isVisible() ? m_shade.data() : nullptr;
}

void DimmedOverlay::placeShade()
{
    QWidget *host = parentWidget();
    if (!host || !isVisible() || host->isWindow()) {
        if (m_shade)
            m_shade->hide();
        return;
    }
    QWidget *window = host->window();
    if (!m_shade || m_shade->parentWidget() != window) {
        delete m_shade.data();
        m_shade = new WindowShade(window, [this] { answer([this] { backdropClicked(); }); });
        window->installEventFilter(this);
    }
    const QRect whole = window->rect();
    const QRect hostArea(host->mapTo(window, QPoint(0, 0)), host->size());
    m_shade->setGeometry(whole);
    m_shade->setMask(QRegion(whole).subtracted(QRegion(hostArea)));
    m_shade->show();
    m_shade->raise();
}

void DimmedOverlay::setPresent(bool present)
{
    if (present) {
        const bool coming = isHidden();
        if (parentWidget())
            setGeometry(parentWidget()->rect());
        show();
        raise();
        placeShade();
        if (coming) {
            LayerKeys::install();
            presentLayers().removeAll(this);
            presentLayers().append(this);
            // Told before the focus moves in, so the focus is read inside
            // the dialog, after its question.
            tell(QAccessible::DialogStart);
            takeFocus();
        }
    } else {
        m_pressed = false;
        const bool going = !isHidden();
        if (going)
            giveFocusBack(m_answering > 0);
        presentLayers().removeAll(this);
        hide();
        if (m_shade)
            m_shade->hide();
        if (going)
            tell(QAccessible::DialogEnd);
    }
}

void DimmedOverlay::setDefaultButton(QAbstractButton *button)
{
    if (m_defaultButton == button)
        return;
    if (m_defaultButton)
        KeyboardFocus::setSafeChoice(m_defaultButton, false);
    m_defaultButton = button;
    // The focus handed on inside the layer goes to its safe choice.
    if (button)
        KeyboardFocus::setSafeChoice(button, true);
}

void DimmedOverlay::showCard(QWidget *card)
{
    if (!card || card->parentWidget() != this)
        return;
    QList<QWidget *> others;
    for (OverlayCard *other : findChildren<OverlayCard *>(Qt::FindDirectChildrenOnly)) {
        if (other != card && !other->isHidden())
            others.append(other);
    }
    const bool replacing = card->isHidden() || !others.isEmpty();
    card->show();
    const bool up = !isHidden();
    // The new card is told as the dialog's before the focus moves into it.
    if (up && replacing)
        tell(QAccessible::DialogStart);
    // The focus in a card that goes is handed on to the safe choice (see
    // focusNextPrevChild).
    for (QWidget *other : std::as_const(others))
        other->hide();
    if (!up || !replacing)
        return;
    QWidget *focus = QApplication::focusWidget();
    const bool nowhere = focus ? focus->window() == window() && !(isAncestorOf(focus) && focus->isVisible())
                               : window()->isActiveWindow();
    if (nowhere)
        focusSafeChoice();
}

void DimmedOverlay::setSafeFocus(QWidget *control)
{
    m_safeFocus = control;
}

void DimmedOverlay::setQuestion(const QString &question, const QString &warning)
{
    // Qt tells assistive technology of a change itself.
    if (accessibleName() != question)
        setAccessibleName(question);
    if (accessibleDescription() != warning)
        setAccessibleDescription(warning);
}

void DimmedOverlay::tell(QAccessible::Event event)
{
    QAccessibleEvent told(this, event);
    AccessibleTell::send(told);
}

QList<QWidget *> DimmedOverlay::stops() const
{
    // In reading order, also for rows made after the controls below them.
    KeyboardFocus::orderByLayouts(const_cast<DimmedOverlay *>(this));
    QList<QWidget *> out;
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (!isAncestorOf(w))
            continue;
        if (w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            out.append(w);
    }
    return out;
}

void DimmedOverlay::takeFocus()
{
    QWidget *focus = QApplication::focusWidget();
    if (focus && !isAncestorOf(focus))
        m_focusBefore = focus;
    if (focus && isAncestorOf(focus))
        return;
    focusSafeChoice();
}

void DimmedOverlay::focusSafeChoice()
{
    QWidget *first = m_defaultButton && m_defaultButton->isVisibleTo(this) && m_defaultButton->isEnabled()
                         ? m_defaultButton.data()
                         : nullptr;
    if (!first) {
        const QList<QWidget *> controls = stops();
        first = controls.isEmpty() ? nullptr : controls.first();
    }
    if (first)
        first->setFocus(Qt::OtherFocusReason);
}

void DimmedOverlay::giveFocusBack(bool answered)
{
    QWidget *focus = QApplication::focusWidget();
    const QPointer<QWidget> before = std::exchange(m_focusBefore, nullptr);
    if (!focus || !isAncestorOf(focus))
        return;
    const auto usable = [this](const QWidget *w) {
        return w && w != this && !isAncestorOf(w) && w->isVisible() && w->isEnabled();
    };
    QWidget *to = nullptr;
    if (answered && !m_openerMayCharge && usable(before))
        to = before;
    else if (usable(m_safeFocus))
        to = m_safeFocus;
    else if (usable(parentWidget()))
        to = parentWidget(); // no control: Return there presses nothing
    if (to)
        to->setFocus(Qt::OtherFocusReason);
    else
        focus->clearFocus();
}

bool DimmedOverlay::focusNextPrevChild(bool next)
{
    // Tab goes round the layer's own controls: what lies under the backdrop
    // is out of reach, as it is for the pointer.
    const QList<QWidget *> controls = stops();
    if (controls.isEmpty())
        return true;
    QWidget *focus = QApplication::focusWidget();
    const qsizetype at = controls.indexOf(focus);
    if (at < 0 && focus && isAncestorOf(focus) && (!focus->isVisible() || !focus->isEnabled())) {
        // Qt hands on the focus of a control that goes (its card replaced
        // or hidden): to the safe choice, never the next control in line.
        focusSafeChoice();
        return true;
    }
    qsizetype to = 0;
    if (at < 0)
        to = next ? 0 : controls.size() - 1;
    else
        to = (at + (next ? 1 : controls.size() - 1)) % controls.size();
    controls.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void DimmedOverlay::keyPressEvent(QKeyEvent *event)
{
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && event->key() == Qt::Key_Escape) {
        event->accept();
        answer([this] { escapePressed(); });
        return;
    }
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->accept();
        if (m_defaultButton && m_defaultButton->isVisible() && m_defaultButton->isEnabled() && !event->isAutoRepeat())
            answer([this] { m_defaultButton->click(); });
        return;
    }
    QWidget::keyPressEvent(event);
}

bool DimmedOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget()) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Show:
            setGeometry(parentWidget()->rect());
            if (isVisible())
                raise();
            placeShade();
            break;
        case QEvent::Move:
            placeShade();
            break;
        case QEvent::Hide:
            if (m_shade)
                m_shade->hide();
            break;
        case QEvent::ChildAdded:
            // A child added later must not cover the layer.
            if (isVisible())
                raise();
            break;
        default:
            break;
        }
    }
    if (m_shade && watched == m_shade->parentWidget()) {
        if (event->type() == QEvent::Resize)
            placeShade();
        else if (event->type() == QEvent::ChildAdded && m_shade->isVisible())
            m_shade->raise();
    }
    return QWidget::eventFilter(watched, event);
}

void DimmedOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), backdrop());
    for (const OverlayCard *card : findChildren<OverlayCard *>(Qt::FindDirectChildrenOnly)) {
        if (card->isVisible())
            WidgetPaint::paintSoftShadow(painter, QRectF(card->geometry()), OverlayCard::radius, DSColor::black(),
                                         card->shadowOpacity(), OverlayCard::shadowBlur,
                                         QPointF(0, OverlayCard::shadowDrop));
    }
}

void DimmedOverlay::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void DimmedOverlay::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    const bool wasPressed = m_pressed;
    m_pressed = false;
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        answer([this] { backdropClicked(); });
}
