#include "notifications/NotifyRowView.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "client/PlainLabel.h"
#include "client/WidgetPaint.h"
#include "notifications/NotifyStore.h"
#include "notifications/NotifyWidgets.h"
#include "shell/SidebarWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The unread dot: a 6 x 6 circle in the danger colour.
class UnreadDot final : public QWidget
{
public:
    explicit UnreadDot(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(6, 6);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(DSColor::danger());
        painter.drawEllipse(QRectF(rect()));
    }
};

} // namespace

NotifyRowIcon notifyRowIcon(const NotificationItem &item)
{
    switch (item.kind) {
    case NotificationKind::BatchDone:
        return {QStringLiteral("shippingbox"), DSColor::brandSoft(), DSColor::brandDeep()};
    case NotificationKind::CompositeDone:
        return {QStringLiteral("video.badge.checkmark"), DSColor::successTint(), DSColor::successDeep()};
    case NotificationKind::TaskFailedRefunded:
        return {QStringLiteral("exclamationmark.circle"), DSColor::dangerTint(), DSColor::danger()};
    case NotificationKind::InsufficientBalance:
        return {item.title == QStringLiteral("余额不足 · 成片已暂存") ? QStringLiteral("lock") : QStringLiteral("creditcard"),
                DSColor::warningTint(), DSColor::warning()};
    case NotificationKind::SubscriptionExpired:
        return {QStringLiteral("calendar"), DSColor::warningTint(), DSColor::warning()};
    case NotificationKind::Unknown:
        break;
    }
    return {QStringLiteral("bell"), NotifyColors::tileNeutral(), DSColor::inkFaint()};
}

QString notifyActionText(std::optional<NotificationLink> link)
{
    if (!link)
        return QString();
    switch (*link) {
    case NotificationLink::Downloads:
        return QStringLiteral("打开成片下载 ›");
    case NotificationLink::Bill:
        return QStringLiteral("查看消费记录 ›");
    case NotificationLink::Recharge:
        return QStringLiteral("去充值 ›");
    case NotificationLink::Renew:
        return QStringLiteral("去续费 ›");
    }
    return QString();
}

NotifyRowView::NotifyRowView(const NotificationItem &item, const QDateTime &now, std::function<void()> onOpen,
                             std::function<void()> onAction, QWidget *parent)
    : QAbstractButton(parent)
    , m_item(item)
    , m_onOpen(std::move(onOpen))
    , m_onAction(std::move(onAction))
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(this, &QAbstractButton::clicked, this, [this]() {
        if (m_onOpen)
            m_onOpen();
    });

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 9, 8, 9);
    row->setSpacing(10);
    m_tile = new NotifySymbolTile(28, 8, this);
    row->addWidget(m_tile, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    m_title = new ElidedLabel(Qt::ElideRight, this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titleLine->addWidget(m_title, 1);
    m_dot = new UnreadDot(this);
    titleLine->addWidget(m_dot, 0, Qt::AlignVCenter);
    titleLine->addSpacing(6);
    m_time = makePlainLabel(QString(), designFont(10), DSColor::inkFaint(), this);
    m_time->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_time->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    titleLine->addWidget(m_time, 0, Qt::AlignVCenter);
    column->addLayout(titleLine);
    column->addSpacing(2);
    m_body = makePlainLabel(QString(), designFont(11), DSColor::inkSecondary(), this);
    m_body->setWordWrap(true);
    m_body->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_body->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(m_body);
    row->addLayout(column, 1);

    apply(now, true);
}

void NotifyRowView::setItem(const NotificationItem &item, const QDateTime &now)
{
    const bool same = item == m_item;
    m_item = item;
    apply(now, !same);
}

QString NotifyRowView::timeText() const
{
    return m_time->text();
}

void NotifyRowView::apply(const QDateTime &now, bool force)
{
    const QString time = m_item.createdAt ? relativeTimeText(*m_item.createdAt, now) : m_item.createdAtRaw;
    if (m_time->text() != time)
        m_time->setText(time);
    if (!force)
        return;
    const QString id = QString::number(m_item.id);
    setObjectName(QStringLiteral("notify.row.") + id);
    const bool unread = !m_item.isRead;
    setAccessibleName(m_item.title);
    setAccessibleDescription(unread ? QStringLiteral("未读") : QStringLiteral("已读"));

    const NotifyRowIcon icon = notifyRowIcon(m_item);
    m_tile->setSymbol(icon.symbol, icon.tile, icon.ink);

    m_title->setFont(designFont(12, unread ? QFont::Bold : QFont::DemiBold));
    setForeground(m_title, unread ? DSColor::ink() : DSColor::inkTertiary());
    m_title->setFullText(m_item.title);
    m_dot->setVisible(unread);
    m_body->setText(m_item.body);
    setTextColor(m_body, unread ? DSColor::inkSecondary() : DSColor::inkMuted());

    const QString actionText = notifyActionText(m_item.link);
    if (actionText.isEmpty()) {
        delete m_action;
        m_action = nullptr;
        delete m_actionGap;
        m_actionGap = nullptr;
    } else {
        if (!m_action) {
            auto *column = static_cast<QVBoxLayout *>(layout()->itemAt(1)->layout());
            m_actionGap = new QWidget(this);
            m_actionGap->setFixedHeight(4);
            m_actionGap->setAttribute(Qt::WA_TransparentForMouseEvents);
            column->addWidget(m_actionGap);
            m_action = new NotifyButton(actionText, designFont(10.5, QFont::DemiBold), DSColor::brand(), 16, 0, this);
            connect(m_action, &QAbstractButton::clicked, this, [this]() {
                if (m_onAction)
                    m_onAction();
            });
            column->addWidget(m_action, 0, Qt::AlignLeft);
        }
        m_action->setText(actionText);
        m_action->setAccessibleName(actionText);
        m_action->setAccessibleDescription(actionText);
        m_action->updateGeometry();
    }
    if (m_action)
        m_action->setObjectName(QStringLiteral("notify.row.") + id + QStringLiteral(".action"));
    update();
}

void NotifyRowView::paintEvent(QPaintEvent *)
{
    if (m_item.isRead)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    WidgetPaint::paintCard(painter, QRectF(rect()), 10, DSColor::brandWash());
}
