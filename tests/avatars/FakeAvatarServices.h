#pragma once

#include "client/APIError.h"
#include "client/CancelToken.h"
#include "client/Spawn.h"
#include "support/Settle.h"
#include "support/TestUtils.h"
#include "videoservice/VideoService.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

// Fakes of the sets and outfits services. Every call is logged, suspends at
// least once, and while `hold` is on waits until released (or its token is
// cancelled, which ends it as cancelled). Answers are read when a call is
// released, so a test may change them while calls wait.
namespace AvatarsTest {

class Gates
{
public:
    bool hold = false;
    int inFlight = 0;
    int peak = 0;

    int heldCount() const { return int(m_held.size()); }
    // Releases the held calls (oldest first), or the one at index.
    void releaseAll()
    {
        auto held = std::move(m_held);
        m_held.clear();
        for (auto &entry : held)
            entry.second();
    }
    void release(int index)
    {
        auto entry = m_held.takeAt(index);
        entry.second();
    }

    // Suspends until released; throws cancelled when the token is cancelled.
    QCoro::Task<void> pass(CancelToken cancel)
    {
        ++inFlight;
        peak = std::max(peak, inFlight);
        struct Finish
        {
            int &count;
            ~Finish() { --count; }
        } finish{inFlight};
        if (!hold) {
            co_await yieldToEventLoop();
        } else {
            auto cancelled = std::make_shared<bool>(false);
            const quint64 key = ++m_next;
            CancelToken::CallbackId callbackId = 0;
            auto start = [this, key, cancel, cancelled, &callbackId](std::function<void()> done) {
                auto once = std::make_shared<std::function<void()>>(std::move(done));
                auto fire = [once] {
                    if (*once) {
                        auto f = std::move(*once);
                        *once = nullptr;
                        f();
                    }
                };
                m_held.append({key, fire});
                callbackId = cancel.onCancel([this, key, cancelled, fire] {
                    *cancelled = true;
                    m_held.removeIf([key](const auto &entry) { return entry.first == key; });
                    QMetaObject::invokeMethod(QCoreApplication::instance(), fire, Qt::QueuedConnection);
                });
            };
            co_await awaitCallback(start);
            cancel.removeOnCancel(callbackId);
            if (*cancelled)
                throw APIError::cancelled();
        }
        if (cancel.isCancelled())
            throw APIError::cancelled();
    }

private:
    QList<std::pair<quint64, std::function<void()>>> m_held;
    quint64 m_next = 0;
};

inline TriviewSet triview(quint64 id, bool isDefault = false, const QString &createdAt = QString(),
                          const QString &front = QStringLiteral("f"))
{
    TriviewSet set;
    set.id = id;
    set.triviewURL = QStringLiteral("https://cdn.example/t%1.jpg").arg(id);
    set.frontURL = front.isEmpty() ? QString() : QStringLiteral("https://cdn.example/%1%2.jpg").arg(front).arg(id);
    set.isDefault = isDefault;
    set.createdAt = createdAt;
    return set;
}

class FakeSets final : public AvatarSetsServing
{
public:
    Gates gates;
    QHash<quint64, QList<TriviewSet>> lists; // missing: the list fails
    std::optional<APIError> listError;       // every list fails with it
    std::optional<APIError> actionError;     // set-default and delete fail with it
    QStringList calls;                       // "list 1", "default 5", "delete 5"

    QCoro::Task<QList<TriviewSet>> listSets(quint64 avatarId, CancelToken cancel = CancelToken()) override
    {
        calls.append(QStringLiteral("list %1").arg(avatarId));
        co_await gates.pass(cancel);
        if (listError)
            throw *listError;
        if (!lists.contains(avatarId))
            throw APIError::network(QStringLiteral("offline"));
        co_return lists.value(avatarId);
    }
    QCoro::Task<quint64> setDefaultSet(quint64 id, CancelToken cancel = CancelToken()) override
    {
        calls.append(QStringLiteral("default %1").arg(id));
        co_await gates.pass(cancel);
        if (actionError)
            throw *actionError;
        co_return id;
    }
    QCoro::Task<quint64> deleteSet(quint64 id, CancelToken cancel = CancelToken()) override
    {
        calls.append(QStringLiteral("delete %1").arg(id));
        co_await gates.pass(cancel);
        if (actionError)
            throw *actionError;
        co_return quint64(0);
    }
};

inline AvatarOutfit outfit(quint64 id, bool isDefault = false)
{
    AvatarOutfit o;
    o.id = id;
    o.name = QStringLiteral("o%1").arg(id);
    o.fullbodyURL = QStringLiteral("https://cdn.example/o%1.jpg").arg(id);
    o.isDefault = isDefault;
    return o;
}

class FakeOutfits final : public AvatarOutfitsServing
{
public:
    Gates gates;
    QHash<quint64, QList<AvatarOutfit>> lists; // missing: the list fails
    std::optional<APIError> actionError;       // add, set-default and delete fail with it
    QStringList calls; // "list 1", "add 1 /p name", "default 1 5", "delete 1 5"

    QCoro::Task<QList<AvatarOutfit>> listOutfits(quint64 avatarId, CancelToken cancel = CancelToken()) override
    {
        calls.append(QStringLiteral("list %1").arg(avatarId));
        co_await gates.pass(cancel);
        if (!lists.contains(avatarId))
            throw APIError::network(QStringLiteral("offline"));
        co_return lists.value(avatarId);
    }
    QCoro::Task<AvatarOutfitUploadResult> addOutfit(quint64 avatarId, QString filePath, QString name,
                                                    CancelToken cancel = CancelToken()) override
    {
        calls.append(QStringLiteral("add %1 %2 %3").arg(avatarId).arg(filePath, name));
        co_await gates.pass(cancel);
        if (actionError)
            throw *actionError;
        co_return AvatarOutfitUploadResult{};
    }
    QCoro::Task<quint64> setDefaultOutfit(quint64 avatarId, quint64 outfitId, CancelToken cancel = CancelToken()) override
    {
        calls.append(QStringLiteral("default %1 %2").arg(avatarId).arg(outfitId));
        co_await gates.pass(cancel);
        if (actionError)
            throw *actionError;
        co_return outfitId;
    }
    QCoro::Task<quint64> deleteOutfit(quint64 avatarId, quint64 outfitId, CancelToken cancel = CancelToken()) override
    {
        calls.append(QStringLiteral("delete %1 %2").arg(avatarId).arg(outfitId));
        co_await gates.pass(cancel);
        if (actionError)
            throw *actionError;
        co_return quint64(0);
    }
};

// Loads avatar 1 into store, starts change with the owner's reload held and
// destroys the store while that reload waits (busyRow busy); then ends the
// reload: the change touches nothing and nothing is left running.
template<class Store>
void destroyWhileTheOwnerReloads(std::unique_ptr<Store> store, std::function<QCoro::Task<void>(Store &)> change,
                                 quint64 busyRow)
{
    auto owner = std::make_shared<Gates>();
    owner->hold = true;
    await(store->load(1));
    store->setOnAvatarsShouldReload([owner]() -> QCoro::Task<void> { co_await owner->pass(CancelToken()); });
    spawn(change(*store), "test.change");
    QTRY_COMPARE(owner->heldCount(), 1);
    QCOMPARE(store->busyRow(), std::optional<quint64>(busyRow));
    store.reset();
    owner->releaseAll();
    Settle::runPending();
    QCOMPARE(owner->inFlight, 0);
    QCOMPARE(liveSpawnedTasks(), 0);
}

} // namespace AvatarsTest
