#include "ui/DimmedOverlay.h"

#include "client/DSColor.h"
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
        hide();
        if (m_shade)
            m_shade->hide();
        if (going)
            tell(QAccessible::DialogEnd);
    }
}

void DimmedOverlay::setDefaultButton(QAbstractButton *button)
{
    m_defaultButton = button;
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
    QAccessible::updateAccessibility(&told);
}

QList<QWidget *> DimmedOverlay::stops() const
{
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
    const qsizetype at = controls.indexOf(QApplication::focusWidget());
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
        answer([this] { backdropClicked(); });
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
