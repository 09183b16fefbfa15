// The accounts section over rosters of 5,000, 20,000 and 80,000 accounts on
// the server (or the roster sizes given: bench_accounts_view 80000), of which
// the section holds the account list's first page
// (HTTPAccountsService::listPageSize, 200), on the private X server
// (BenchApplication.h), all on the wall clock (a 1 ms ticker's longest gap on the main thread, beside the same
// run's idle-loop gap). Each run builds a fresh store and section with its
// preference store, as the program does, and shows it (which loads the list,
// starts reading every account's subscription status, ten at a time, each
// answered after 200 ms by a loopback server on its own thread, and reads the
// listed accounts' preference summaries, again whenever the listed accounts
// change) and then, while those reads are still arriving:
//  - types into the search box at a quick typist's pace (Chinese and Latin
//    letters, deletions): the longest turn from the first key to 100 ms after
//    the last. Target: at most 16 ms over the idle gap at every size, and
//    flat in the number of accounts (the figure at 20,000 at most 4 ms above
//    the one at 5,000).
//  - the longest turn while the debounced server search that follows the
//    typing is answered and shown. Target: at most 16 ms over the idle gap.
//  - picks each tag in the tag box and "全部赛道" again, each followed by
//    150 ms of the event loop: the longest turn. Target: at most 16 ms over the
//    idle gap at both sizes, and flat in the number of accounts (the figure at
//    20,000 at most 4 ms above the one at 5,000).
//  - ticks and unticks every visible account with the header's check box:
//    the longest turn. Target: at most 16 ms over the idle gap.
// Five runs per size; medians and worst runs are printed, each turn judged by
// its worst run; exits 1 on a miss.

#include "AccountsRoster.h"
#include "BenchApplication.h"
#include "BenchMeasure.h"
#include "accountsui/AccountRowsModel.h"
#include "accountsui/AccountsView.h"
#include "persona/AccountPrefsStore.h"

#include <algorithm>

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QHash>
#include <QLineEdit>
#include <QTest>

#include <cstdio>
#include <memory>

namespace {

constexpr int kRuns = 5;
// Each status read answered this late: the page held (200 accounts), read
// ten at a time, takes 4 s, longer than the section's showing and the typing
// (26 keys 100 ms apart).
constexpr int kStatusDelayMs = 200;
constexpr int kKeyPaceMs = 100;
constexpr int kAfterActionMs = 150;
constexpr double kTurnTargetMs = 16;
constexpr double kFlatMs = 4; // 20,000 accounts over 5,000

struct Figures
{
    QList<double> idle;
    QList<double> keys;
    QList<double> search;
    QList<double> tags;
    QList<double> checks;
    bool readsArriving = true;
    bool filtered = true;
    bool shown = true;
};

// One key of the search box: a character as the input method commits it, or
// a deletion.
void press(QLineEdit *field, QChar key)
{
    if (key == QLatin1Char('\b')) {
        QTest::keyClick(field, Qt::Key_Backspace);
        return;
    }
    QKeyEvent down(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(key));
    QCoreApplication::sendEvent(field, &down);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(key));
    QCoreApplication::sendEvent(field, &up);
}

double meteredAction(const std::function<void()> &action, int afterMs)
{
    Bench::TurnMeter meter;
    meter.start();
    action();
    Bench::settle(afterMs);
    return meter.stop();
}

void runOnce(AccountsRoster &roster, int accounts, const QStringList &tagNames, Figures &figures);

Figures measure(int accounts)
{
    const QStringList tagNames{QStringLiteral("美食探店"), QStringLiteral("知识副业"), QStringLiteral("数码测评")};
    AccountsRoster roster(accounts, tagNames, kStatusDelayMs);
    Figures figures;
    for (int run = 0; run < kRuns; ++run) {
        runOnce(roster, accounts, tagNames, figures);
        // This run's idle loop, once its section and store are gone and
        // their last events handled.
        Bench::settle(300);
        figures.idle.append(Bench::idleLoopGap(500));
        if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
            std::printf("run %d at %d: keys %.1f, search %.1f, tags %.1f, check %.1f, idle %.1f ms\n", run, accounts,
                        figures.keys.value(run), figures.search.value(run), figures.tags.value(run),
                        figures.checks.value(run), figures.idle.value(run));
    }
    return figures;
}

void runOnce(AccountsRoster &roster, int accounts, const QStringList &tagNames, Figures &figures)
{
    // Typing "林晓的", deleting it, "chen", deleting it, "33", deleting it,
    // and "chen" again; "\b" deletes one character.
    const QString keys = QStringLiteral("林晓的\b\b\bchen\b\b\b\b33\b\bchen");
    {
        AccountsStore store(roster.service, &Clock::system(), QStringList());
        AccountPrefsStore prefs(roster.video);
        auto view = std::make_unique<AccountsView>(&store, nullptr, &prefs, AccountsSheetHooks(), &Clock::system(), false);
        view->resize(1200, 780);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()))
            figures.shown = false;
        AccountRowsModel *rows = view->rowsModel();
        const int held = std::min(accounts, HTTPAccountsService::listPageSize);
        if (!Bench::runUntil([&] { return rows->rowCount() == held; }, 60000))
            figures.shown = false;
        auto *search = view->findChild<QLineEdit *>(QStringLiteral("accounts.search"));
        auto *tags = view->findChild<QComboBox *>(QStringLiteral("accounts.tag"));
        auto *checkAll = view->findChild<QAbstractButton *>(QStringLiteral("accounts.checkall"));
        if (!search || !tags || !checkAll || tags->count() != tagNames.size() + 1) {
            figures.shown = false;
            return;
        }

        // Typing while the statuses arrive, once the section is on screen
        // (as a user starts typing into a box they see).
        Bench::settle(300);
        {
            Bench::TurnMeter meter;
            meter.start();
            for (const QChar key : keys) {
                press(search, key);
                Bench::settle(kKeyPaceMs);
            }
            figures.keys.append(meter.stop());
        }
        // The statuses are published once all are read: none yet means the
        // keys were typed while they arrived.
        figures.readsArriving = figures.readsArriving && store.subStatus().isEmpty();
        const int matches = int(matchAccounts(store.allAccounts(), QStringLiteral("chen")).size());
        figures.filtered = figures.filtered && rows->rowCount() == matches && matches > 0;

        // The debounced search and its answer (the matches, then the whole
        // roster again).
        {
            bool answered = false;
            const QMetaObject::Connection done =
                QObject::connect(&store, &AccountsStore::allAccountsChanged, [&answered] { answered = true; });
            Bench::TurnMeter meter;
            meter.start();
            Bench::runUntil([&] { return answered; }, 60000);
            Bench::settle(kAfterActionMs);
            figures.search.append(meter.stop());
            QObject::disconnect(done);
        }

        // Back to the whole list (the box emptied, its search answered),
        // then the tags while the statuses of the new list arrive.
        {
            bool answered = false;
            const QMetaObject::Connection done =
                QObject::connect(&store, &AccountsStore::allAccountsChanged, [&answered] { answered = true; });
            search->clear();
            Bench::runUntil([&] { return answered && rows->rowCount() == held; }, 60000);
            QObject::disconnect(done);
            // The list shown again, as a user sees it before picking a tag.
            Bench::settle(300);
        }
        double longestTag = 0;
        for (int index = 1; index <= tags->count(); ++index) {
            const int pick = index % tags->count();
            longestTag = std::max(longestTag, meteredAction([&] { tags->setCurrentIndex(pick); }, kAfterActionMs));
        }
        figures.tags.append(longestTag);
        figures.shown = figures.shown && rows->rowCount() == held;

        double longestCheck = 0;
        for (int click = 0; click < 2; ++click)
            longestCheck = std::max(longestCheck, meteredAction([&] { checkAll->click(); }, kAfterActionMs));
        figures.checks.append(longestCheck);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    BenchApplication app(argc, argv);
    const QList<int> sizes = Bench::sizesOrDefaults(argc, argv, {5000, 20000, 80000});
    Bench::Report report;
    QHash<int, Figures> measured;
    for (const int count : std::as_const(sizes)) {
        const Figures f = measure(count);
        measured.insert(count, f);
        const QByteArray n = QByteArray::number(count);
        report.check(QByteArray("section shown and filtered over " + n + " accounts").constData(), f.shown && f.filtered);
        report.check(QByteArray("keys typed while the status reads arrived (" + n + ")").constData(), f.readsArriving);
        report.turn(QByteArray("keystroke while status reads arrive, " + n + " accounts").constData(), f.keys, f.idle,
                    kTurnTargetMs);
        report.turn(QByteArray("debounced search answered and shown, " + n + " accounts").constData(), f.search,
                    f.idle, kTurnTargetMs);
        report.turn(QByteArray("tag change, " + n + " accounts").constData(), f.tags, f.idle, kTurnTargetMs);
        report.turn(QByteArray("check-all, " + n + " accounts").constData(), f.checks, f.idle, kTurnTargetMs);
    }
    if (measured.contains(5000) && measured.contains(20000)) {
        const Figures &small = measured[5000];
        const Figures &large = measured[20000];
        // The median over idle at 20,000 less the one at 5,000.
        const auto above = [&](QList<double> Figures::*figure) {
            return Bench::median(Bench::overIdle(large.*figure, large.idle))
                - Bench::median(Bench::overIdle(small.*figure, small.idle));
        };
        report.time("keystroke at 20,000 above the one at 5,000 (flat in n; over idle, ms)", {above(&Figures::keys)},
                    kFlatMs);
        report.time("tag change at 20,000 above the one at 5,000 (flat in n; over idle, ms)", {above(&Figures::tags)},
                    kFlatMs);
    }
    return report.finish();
}
