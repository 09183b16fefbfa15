#pragma once

#include "accounts/AccountsStore.h"
#include "accounts/FakeAccountsService.h"
#include "accounts/TPAccount.h"
#include "copywriting/CopywritingStores.h"
#include "copywriting/LinkInfoStore.h"
#include "credits/BalanceCenter.h"
#include "persona/AccountPrefsStore.h"
#include "scripted/MockLinkInfoService.h"
#include "scripted/MockVideoService.h"
#include "support/FakeClock.h"
#include "support/TaskWait.h"

#include <QList>
#include <QStringList>

#include <memory>

// `count` accounts "测试账号 1"…; with `varied`, persona modes and tracks
// that differ from account to account.
inline QList<TPAccount> benchAccounts(int count, bool varied)
{
    QList<TPAccount> list;
    for (int i = 1; i <= count; ++i) {
        TPAccount a;
        a.id = quint64(i);
        a.nickname = QStringLiteral("测试账号 %1").arg(i);
        if (varied) {
            a.personaMode = i % 7 == 0 ? std::optional<qint64>() : std::optional<qint64>(i % 3);
            a.childTagName = QStringLiteral("赛道 %1").arg(i % 12);
        }
        list.append(a);
    }
    return list;
}

// The stores around the copywriting section that its benchmarks do not
// measure, on a fake clock: the accounts (loaded), the account preferences
// and the link information over the scripted back-ends, the balance.
struct CopywritingBenchStores
{
    explicit CopywritingBenchStores(const QList<TPAccount> &list)
    {
        accountsService->accounts = list;
        awaitTask(accounts.load());
    }

    FakeClock clock;
    BalanceCenter center{&clock};
    std::shared_ptr<FakeAccountsService> accountsService = std::make_shared<FakeAccountsService>();
    AccountsStore accounts{accountsService, &clock, QStringList()};
    AccountPrefsStore prefs{MockVideoService::create(videoOptions(&clock))};
    LinkInfoStore links{std::make_shared<MockLinkInfoService>(), 600, 3, &clock, std::nullopt};

    // The stores a copywriting view reads: these, with the benchmark's own
    // batch, review desk and launch state.
    CopywritingStores viewStores(CopyBatchStore *batch, ReviewStore *review, CopyLaunchState *launch)
    {
        CopywritingStores stores;
        stores.accounts = &accounts;
        stores.batch = batch;
        stores.review = review;
        stores.accountPrefs = &prefs;
        stores.linkInfo = &links;
        stores.launch = launch;
        stores.balance = &center;
        stores.scriptedMode = false;
        return stores;
    }

private:
    static MockVideoService::Options videoOptions(Clock *clock)
    {
        MockVideoService::Options options;
        options.clock = clock;
        return options;
    }
};
