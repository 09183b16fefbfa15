// The accounts section over 5,000 accounts, offscreen: each keystroke's
// local filter with the rows model's update and the turn that follows it
// (the table's relayout and paint), a repaint of the window, and a tag
// change and check-all (each until repainted). Targets: keystroke under 5 ms,
// repaint under 16 ms, tag change and check-all under 16 ms each.

#include "AccountsRoster.h"
#include "BenchApplication.h"
#include "accountsui/AccountRowsModel.h"
#include "accountsui/AccountsView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kAccounts = 5000;

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    BenchApplication app(argc, argv);
    AccountsRoster roster(kAccounts, {QStringLiteral("美食探店"), QStringLiteral("知识副业"), QStringLiteral("数码测评")});
    AccountsStore &store = roster.store;

    AccountsView view(&store, nullptr, nullptr, AccountsView::Callbacks());
    view.resize(1200, 780);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return 1;
    // The load goes on to read every account's subscription status, ten at
    // a time; the keystrokes are timed once those reads are done, so their
    // replies are not counted as a keystroke's work.
    bool statusesRead = false;
    QObject::connect(&store, &AccountsStore::subStatusChanged, &view, [&statusesRead] { statusesRead = true; });
    if (!QTest::qWaitFor([&statusesRead] { return statusesRead; }, 120000)) {
        std::printf("FAIL: the subscription statuses were not read\n");
        return 1;
    }
    QTest::qWait(300);
    if (view.rowsModel()->rowCount() != kAccounts) {
        std::printf("FAIL: %d rows shown\n", view.rowsModel()->rowCount());
        return 1;
    }

    // Keystrokes: the store's local filter and the model's update, then the
    // repaint of the window.
    const QStringList keystrokes{QStringLiteral("林"), QStringLiteral("林晓"), QStringLiteral("林晓的"), QStringLiteral("林晓"),
                                 QStringLiteral("林"), QString(), QStringLiteral("c"), QStringLiteral("ch"),
                                 QStringLiteral("chen"), QStringLiteral("3"), QStringLiteral("33"), QString()};
    double worstFilter = 0, worstPaint = 0;
    for (int round = 0; round < 3; ++round) {
        for (const QString &text : keystrokes) {
            QElapsedTimer timer;
            timer.start();
            store.setKeyword(text);
            QCoreApplication::processEvents();
            const double filter = msSince(timer);
            timer.restart();
            view.repaint();
            const double paint = msSince(timer);
            if (round > 0) {
                worstFilter = std::max(worstFilter, filter);
                worstPaint = std::max(worstPaint, paint);
            }
        }
    }
    store.cancelSearch();
    std::printf("keystroke over %d accounts: slowest filter + model update %.2f ms (limit 5), repaint %.2f ms (limit 16)\n",
                kAccounts, worstFilter, worstPaint);

    // A tag change and check-all, each until repainted.
    double worstTag = 0, worstCheck = 0;
    auto *tags = view.findChild<QComboBox *>(QStringLiteral("accounts.tag"));
    auto *checkAll = view.findChild<QAbstractButton *>(QStringLiteral("accounts.checkall"));
    for (int round = 0; round < 4; ++round) {
        if (tags && tags->count() > 1) {
            QElapsedTimer timer;
            timer.start();
            tags->setCurrentIndex((round % (tags->count() - 1)) + 1);
            QCoreApplication::processEvents();
            view.repaint();
            worstTag = std::max(worstTag, msSince(timer));
            tags->setCurrentIndex(0);
            QCoreApplication::processEvents();
        }
        if (checkAll) {
            QElapsedTimer timer;
            timer.start();
            checkAll->click();
            QCoreApplication::processEvents();
            view.repaint();
            worstCheck = std::max(worstCheck, msSince(timer));
        }
    }
    std::printf("tag change %.2f ms%s, check-all %.2f ms%s (limit 16 each)\n", worstTag,
                tags ? "" : " (no tag picker found)", worstCheck, checkAll ? "" : " (no check-all found)");

    const bool ok = worstFilter < 5 && worstPaint < 16 && worstTag < 16 && worstCheck < 16;
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
