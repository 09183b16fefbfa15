// The copywriting section with 500 accounts: building the view (and laying
// it out and painting it once) must take under 100 ms, and a chip click
// (the selection written, the chip repainted) under 16 ms.

#include "BenchApplication.h"
#include "accounts/AccountsStore.h"
#include "accounts/FakeAccountsService.h"
#include "copywriting/AccountChips.h"
#include "copywriting/CopyBatchStore.h"
#include "copywriting/CopySource.h"
#include "copywriting/CopywritingView.h"
#include "copywriting/LinkInfoStore.h"
#include "credits/BalanceCenter.h"
#include "persona/AccountPrefsStore.h"
#include "review/ReviewStore.h"
#include "scripted/MockCopywritingService.h"
#include "scripted/MockLinkInfoService.h"
#include "scripted/MockVideoService.h"
#include "support/FakeClock.h"
#include "support/TaskWait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kAccounts = 500;
constexpr qint64 kBuildLimitMs = 100;
constexpr double kClickLimitMs = 16.0;

QList<TPAccount> makeAccounts()
{
    QList<TPAccount> list;
    for (int i = 1; i <= kAccounts; ++i) {
        TPAccount a;
        a.id = quint64(i);
        a.nickname = QStringLiteral("测试账号 %1").arg(i);
        a.personaMode = i % 7 == 0 ? std::optional<qint64>() : std::optional<qint64>(i % 3);
        a.childTagName = QStringLiteral("赛道 %1").arg(i % 12);
        list.append(a);
    }
    return list;
}

} // namespace

int main(int argc, char *argv[])
{
    BenchApplication app(argc, argv);
    FakeClock clock;
    BalanceCenter center(&clock);
    auto accountsService = std::make_shared<FakeAccountsService>();
    accountsService->accounts = makeAccounts();
    AccountsStore accounts(accountsService, &clock, QStringList());
    awaitTask(accounts.load());
    auto copy = MockCopywritingService::create();
    CopyBatchStore batch(copy, &center, &clock);
    ReviewStore review(copy);
    MockVideoService::Options options;
    options.clock = &clock;
    AccountPrefsStore prefs(MockVideoService::create(options));
    LinkInfoStore links(std::make_shared<MockLinkInfoService>(), 600, 3, &clock, std::nullopt);
    CopyLaunchState launch;

    CopywritingView::Stores stores{&accounts, &batch, &review, &prefs, &links, &launch, &center};

    QList<qint64> builds;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer timer;
        timer.start();
        auto view = std::make_unique<CopywritingView>(stores, nullptr, nullptr, &clock, std::nullopt);
        view->resize(1280, 800);
        view->show();
        view->grab(); // layout and one full paint
        builds.append(timer.elapsed());
        view.reset();
        QCoreApplication::processEvents();
    }
    std::sort(builds.begin(), builds.end());
    const qint64 buildMs = builds.at(builds.size() / 2);

    auto view = std::make_unique<CopywritingView>(stores, nullptr, nullptr, &clock, std::nullopt);
    view->resize(1280, 800);
    view->show();
    view->grab();
    auto *chips = view->findChild<AccountChipsView *>(QStringLiteral("copy.chips"));
    QList<double> clicks;
    for (int i = 0; i < 40; ++i) {
        const int row = (i * 37) % kAccounts;
        const QPoint at = chips->chipRect(row).center();
        QElapsedTimer timer;
        timer.start();
        QMouseEvent release(QEvent::MouseButtonRelease, at, chips->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(chips, &release);
        // The updates the click posted (the chip, the texts that follow the
        // selection) are painted.
        QCoreApplication::processEvents();
        clicks.append(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(clicks.begin(), clicks.end());
    const double clickMs = clicks.at(clicks.size() * 9 / 10);

    std::printf("copywriting tab, %d accounts: build %lld ms (limit %lld), chip click p90 %.2f ms (limit %.0f), "
                "selected %lld\n",
                kAccounts, static_cast<long long>(buildMs), static_cast<long long>(kBuildLimitMs), clickMs, kClickLimitMs,
                static_cast<long long>(launch.selected().size()));
    const bool ok = buildMs < kBuildLimitMs && clickMs < kClickLimitMs;
    view.reset();
    QCoreApplication::processEvents();
    return ok ? 0 : 1;
}
