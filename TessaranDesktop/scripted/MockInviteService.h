#pragma once

#include "client/AsyncQueue.h"
#include "invites/InviteService.h"

// The scripted invite back-end of "-uiTestMockLogin": starts with the three
// sample rows, puts every created code in front, lists codes without their
// picture and link, expires a revoked code and reveals only usable ones.
// Calls run one at a time, never sleep and ignore their tokens; failures are
// business errors with code 400. Create it with std::make_shared: calls keep
// it alive.
class MockInviteService final : public InviteService, public std::enable_shared_from_this<MockInviteService>
{
public:
    // The https base of every scripted link.
    static inline const QString linkBase = QStringLiteral("https://invite.example.com/mock");

    MockInviteService();

    QCoro::Task<QList<InviteItem>> create(qint64 count, quint64 tpaId, QStringList labels,
                                          CancelToken cancel = CancelToken()) override;
    QCoro::Task<InviteListPayload> list(bool onlyActive, CancelToken cancel = CancelToken()) override;
    QCoro::Task<void> revoke(QString token, CancelToken cancel = CancelToken()) override;
    QCoro::Task<InviteCodePayload> reveal(QString token, CancelToken cancel = CancelToken()) override;

    const QList<InviteItem> &rows() const { return m_rows; }
    qint64 seq() const { return m_seq; }

    // The token of a created code: a seven-letter prefix and the counter
    // zero-padded to 25 digits.
    static QString createdToken(qint64 seq);

private:
    InviteItem *find(const QString &token);

    QList<InviteItem> m_rows;
    qint64 m_seq = 0;
    AsyncQueue m_queue;
};
