#pragma once

#include "notifications/NotificationService.h"

#include <QAbstractButton>
#include <QDateTime>

#include <functional>

class ElidedLabel;
class NotifyButton;
class NotifySymbolTile;
class QLabel;

// Kind pictogram of a row: the symbol's name, tile and symbol colours.
struct NotifyRowIcon
{
    QString symbol;
    QColor tile;
    QColor ink;
};
NotifyRowIcon notifyRowIcon(const NotificationItem &item);
// "打开成片下载 ›", "查看消费记录 ›", "去充值 ›", "去续费 ›"; empty without a link.
QString notifyActionText(std::optional<NotificationLink> link);

// One notification in the panel's list ("notify.row.<id>", value "未读" or
// "已读"): kind tile, title with the unread dot and the time, the body, and
// the action link ("notify.row.<id>.action") when the item has one. A click
// on the row runs onOpen; a click on the link runs only onAction. Texts are
// plain. The panel keeps one row per id and hands it each new version.
class NotifyRowView final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotifyRowView)

public:
    NotifyRowView(const NotificationItem &item, const QDateTime &now, std::function<void()> onOpen,
                  std::function<void()> onAction, QWidget *parent = nullptr);

    void setItem(const NotificationItem &item, const QDateTime &now);
    const NotificationItem &item() const { return m_item; }

    QString timeText() const;
    const NotifySymbolTile *tile() const { return m_tile; }
    QWidget *dot() const { return m_dot; }
    ElidedLabel *titleLabel() const { return m_title; }
    QLabel *bodyLabel() const { return m_body; }
    // None without a link.
    NotifyButton *actionLink() const { return m_action; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void apply(const QDateTime &now, bool force);

    NotificationItem m_item;
    std::function<void()> m_onOpen;
    std::function<void()> m_onAction;
    NotifySymbolTile *m_tile = nullptr;
    ElidedLabel *m_title = nullptr;
    QWidget *m_dot = nullptr;
    QLabel *m_time = nullptr;
    QLabel *m_body = nullptr;
    QWidget *m_actionGap = nullptr;
    NotifyButton *m_action = nullptr;
};
