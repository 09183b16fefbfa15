#pragma once

#include "client/AsyncQueue.h"
#include "client/Clock.h"
#include "notifications/NotificationService.h"

#include <QSet>

// The scripted notification back-end of "-uiTestMockLogin": seven fixed
// notifications, two of them unread at the start; the only state is the set
// of ids marked read, which only grows. Ages are fixed minutes or worked out
// from today's and yesterday's clock times at every call. Every call sleeps
// the scripted delay on the caller's token (a cancellation before or during
// it throws APIError::cancelled()), then runs serialized.
// Create it with std::make_shared: calls keep it alive.
class MockNotificationService final : public NotificationServing,
                                      public std::enable_shared_from_this<MockNotificationService>
{
public:
    // delayMs < 0 takes the process's scripted delay.
    explicit MockNotificationService(Clock *clock, qint64 delayMs = -1);

    // The seven samples as of now, newest first, before any is marked read.
    static QList<NotificationItem> seeds(const QDateTime &now);
    // Every notification as of now, read ids applied.
    QList<NotificationItem> allItems() const;

    QCoro::Task<NotificationPage> list(int index, int size, bool unreadOnly, CancelToken cancel = CancelToken()) override;
    QCoro::Task<qint64> unreadCount(CancelToken cancel = CancelToken()) override;
    QCoro::Task<NotificationWire::ReadEnvelope> markRead(quint64 id, CancelToken cancel = CancelToken()) override;
    QCoro::Task<NotificationWire::ReadEnvelope> readAll(CancelToken cancel = CancelToken()) override;

private:
    qint64 unreadNow() const;

    Clock *m_clock;
    QSet<quint64> m_readIds;
    AsyncQueue m_queue;
};
