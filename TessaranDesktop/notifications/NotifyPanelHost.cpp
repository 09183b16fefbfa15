#include "notifications/NotifyPanelHost.h"

#include "client/DSColor.h"
#include "ui/WidgetPaint.h"
#include "notifications/NotifyPanelView.h"
#include "notifications/NotifyRowView.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>

#include <cmath>

namespace {

constexpr int hostInset = 14;
constexpr qreal cardRadius = NotifyPanelView::cardRadius;
// The card's shadow: black at 26 %, 30 soft, 24 down.
constexpr qreal shadowOpacity = 0.26;
constexpr qreal shadowBlur = 30;
constexpr QPointF shadowOffset(0, 24);

// The card's shadow, left out where the card covers every pixel (inside its
// smoothed edge and clear of its corners): the card's opaque fill is painted
// over it, so only the band around the card is drawn, with the pixels of the
// whole shadow once the card is painted.
void paintCardShadow(QPainter &painter, const QRect &card)
{
    const int corner = int(std::ceil(cardRadius)) + 1;
    QRegion band(WidgetPaint::softShadowBounds(QRectF(card), shadowBlur, shadowOffset));
    band -= QRegion(card.adjusted(1, corner, -1, -corner));
    band -= QRegion(card.adjusted(corner, 1, -corner, -1));
    for (const QRect &part : band) {
        WidgetPaint::PainterStateGuard guard(painter);
        painter.setClipRect(part, Qt::IntersectClip);
        WidgetPaint::paintSoftShadow(painter, QRectF(card), cardRadius, DSColor::black(), shadowOpacity, shadowBlur,
                                     shadowOffset);
    }
}

} // namespace

NotifyPanelHost::NotifyPanelHost(NotifyStore &store, int sidebarWidth, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_sidebarWidth(sidebarWidth)
{
    setObjectName(QStringLiteral("notify.host"));
    // It takes the focus as it opens (for Escape), but is no stop of the
    // Tab chain: its rows and buttons are.
    setFocusPolicy(Qt::ClickFocus);
    setAccessibleName(QStringLiteral("通知"));
    setAttribute(Qt::WA_NoSystemBackground);
    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
        // The window's frames, for preparing the card after the first.
        m_window = parent->window();
        if (m_window != parent)
            m_window->installEventFilter(this);
    }
    connect(&m_store, &NotifyStore::isOpenChanged, this, &NotifyPanelHost::onOpenChanged);
    hide();
    onOpenChanged();
}

NotifyPanelHost::~NotifyPanelHost() = default;

NotifyPanelView *NotifyPanelHost::panel() const
{
    return m_store.isOpen() ? m_panel.data() : nullptr;
}

void NotifyPanelHost::setSettingsOpener(SystemSettingsOpener opener)
{
    m_opener = opener;
    if (m_panel)
        m_panel->setSettingsOpener(std::move(opener));
}

NotifyPanelView *NotifyPanelHost::ensurePanel()
{
    if (!m_panel) {
        m_panel = new NotifyPanelView(m_store, this, std::move(m_estimate));
        connect(m_panel, &NotifyPanelView::routeRequested, this, &NotifyPanelHost::routeRequested);
        connect(m_panel, &NotifyPanelView::batchBoardRequested, this, &NotifyPanelHost::batchBoardRequested);
        m_panel->hide();
        if (m_opener)
            m_panel->setSettingsOpener(*m_opener);
        connect(m_panel, &NotifyPanelView::contentChanged, this, &NotifyPanelHost::schedulePlacement);
    }
    return m_panel;
}

// One part of the card's preparation, so that the first opening only fills
// in the list: the first one loading fonts takes a few milliseconds, the
// whole card at once would hold a turn several times as long.
void NotifyPanelHost::prepareNextPart()
{
    if (m_prepared)
        return;
    if (!m_panel) {
        if (!m_estimate)
            m_estimate = std::make_unique<NotifyRowEstimate>(NotifyRowEstimate::Measure::inParts);
        if (!m_estimate->measureNextPart())
            ensurePanel();
    } else {
        m_panel->ensurePolished();
        m_panel->heightFor(height());
        m_prepared = true;
        return;
    }
    schedulePreparation();
}

// The next part on a later turn: after what the event loop has waiting.
void NotifyPanelHost::schedulePreparation()
{
    QTimer::singleShot(0, this, &NotifyPanelHost::prepareNextPart);
}

void NotifyPanelHost::onOpenChanged()
{
    if (!m_store.isOpen()) {
        if (m_panel) {
            // Kept for the next opening, its rows dropped after this turn;
            // the card may be the sender of the change (Escape, a route).
            m_panel->hide();
            m_panel->dropListLater();
        }
        const bool hadFocus = hasFocus();
        hide();
        if (hadFocus && parentWidget())
            parentWidget()->setFocus();
        return;
    }
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    NotifyPanelView *panel = ensurePanel();
    // Each opening starts at the top of the list.
    panel->list()->verticalScrollBar()->setValue(0);
    show();
    raise();
    panel->show();
    // What the store holds now (a closed card does not follow its list),
    // then placed for it.
    panel->refresh();
    placePanel();
    setFocus(Qt::PopupFocusReason);
}

void NotifyPanelHost::schedulePlacement()
{
    if (m_placementScheduled)
        return;
    m_placementScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this]() {
            m_placementScheduled = false;
            placePanel();
        },
        Qt::QueuedConnection);
}

void NotifyPanelHost::placePanel()
{
    if (!m_panel || !m_store.isOpen())
        return;
    const int h = m_panel->heightFor(height());
    const QRect before = m_panel->geometry();
    const QRect after(m_sidebarWidth + hostInset, height() - hostInset - h, NotifyPanelView::cardWidth, h);
    if (after == before)
        return;
    m_panel->setGeometry(after);
    // Moving the card repaints where it was and is; its shadow reaches further.
    update(QRegion(WidgetPaint::softShadowBounds(before, shadowBlur, shadowOffset))
               .united(WidgetPaint::softShadowBounds(after, shadowBlur, shadowOffset)));
}

bool NotifyPanelHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        if (isVisible())
            raise();
    }
    // Once the window has painted a frame (the root painted, or the window
    // repainted while on screen), the card's preparation starts on a later
    // turn.
    const bool painted = (watched == parentWidget() && event->type() == QEvent::Paint)
        || (watched == m_window && event->type() == QEvent::UpdateRequest && m_window->windowHandle()
            && m_window->windowHandle()->isExposed());
    if (painted && !m_panel && !m_preparing) {
        m_preparing = true;
        if (m_window && m_window != parentWidget())
            m_window->removeEventFilter(this);
        schedulePreparation();
    }
    return QWidget::eventFilter(watched, event);
}

void NotifyPanelHost::resizeEvent(QResizeEvent *)
{
    placePanel();
}

void NotifyPanelHost::mousePressEvent(QMouseEvent *event)
{
    // Outside the card: the panel closes and the press reaches nothing else.
    event->accept();
    m_store.close();
}

void NotifyPanelHost::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        m_store.close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void NotifyPanelHost::paintEvent(QPaintEvent *)
{
    if (!panel())
        return;
    QPainter painter(this);
    paintCardShadow(painter, m_panel->geometry());
}
