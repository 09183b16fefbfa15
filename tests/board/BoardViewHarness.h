/*
 * Builds a BoardView for tests and lets them find, read and click its widgets by object name. The
 * constructor makes a balance probe with a fixed answer, then make() fills a BoardView::Context
 * with lambdas that write into the harness's own fields. Tests act on the view and read those
 * fields afterwards. The store, balance and clock are borrowed and must outlive the harness, which
 * cannot be copied because the lambdas hold its address.
 */
#pragma once

#include "board/BoardBatchColumn.h"
#include "board/BoardConfirmLayer.h"
#include "board/BoardTaskList.h"
#include "board/BoardView.h"
#include "board/VideoBoardStore.h"
#include "ui/PictureCache.h"
#include "credits/BalanceCenter.h"
#include "scripted/MockPayService.h"
#include "support/TestUtils.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QTest>

#include <memory>
#include <optional>

namespace BoardTest {

inline QCoro::Task<std::optional<qint64>> answerBalance()
{
    co_return qint64(5000);
}

// A board view over a store, with recording hooks: relaunches, played
// targets, outputs opened, payment services made; the player is a plain
// dialog and the rename seed is settable.
struct BoardHarness
{
    BoardHarness(VideoBoardStore *store, BalanceCenter &balance, Clock *clock)
        : store(store)
        , clock(clock)
    {
        // The probe comes before make(), which hands its pointer to the view.
        probe = new LiveBalanceProbe(balance, clock);
        probe->fetch = [] { return answerBalance(); };
        make();
    }

    ~BoardHarness()
    {
        // The view goes first because it was given the probe as a plain pointer.
        view.reset();
        delete probe;
    }

    BoardHarness(const BoardHarness &) = delete;
    BoardHarness &operator=(const BoardHarness &) = delete;

    // Called again, this builds the new view before the old one is destroyed; the recorded lists
    // and counters carry on.
    void make()
    {
        BoardView::Context context;
        context.store = store;
        context.payService = [this] {
            ++payServices;
            return std::make_shared<MockPayService>(this->clock, 0);
        };
        context.pickExportURL = [](const QString &) { return std::optional<QUrl>(); };
        context.probe = probe;
        context.player = [this](const VideoPlayTarget &target, QWidget *parent) {
            played.append(target);
            auto *dialog = new QDialog(parent);
            dialog->setObjectName(QStringLiteral("test.player"));
            return dialog;
        };
        context.clock = clock;
        context.scriptedMode = true;
        context.renameSeed = [this] { return seed; };
        view = std::make_unique<BoardView>(context);
        // The view is also the context object, so the connection ends with it and the lambda is
        // not called for a view that is gone.
        QObject::connect(view.get(), &BoardView::relaunchRequested, view.get(),
                         [this](const RelaunchTarget &target) { relaunches.append(target); });
        QObject::connect(view.get(), &BoardView::openOutputsRequested, view.get(), [this] { ++outputs; });
        // The period's picture cache, provided to the board as the root view
        // provides its own.
        (new PictureCache(Clock::system(), false, PictureCache::kCapacity, view.get()))->provideTo(view.get());
        view->resize(1100, 760);
    }

    void showActive()
    {
        view->show();
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        // Focus is asked for after the window is active, since a widget in an inactive window does
        // not get the keyboard yet.
        view->setFocus();
    }

    template<class T = QWidget>
    T *find(const QString &name) const
    {
        return findByName<T>(view.get(), name);
    }

    // Gives an empty string for a missing label too, so comparing with an empty text does not
    // prove that the label exists.
    QString text(const QString &name) const
    {
        auto *label = find<QLabel>(name);
        return label ? label->text() : QString();
    }

    // Whether the one widget of that name is shown (none: false, without a warning).
    bool shown(const QString &name) const
    {
        const QList<QWidget *> found = view->findChildren<QWidget *>(name);
        QWidget *widget = found.size() == 1 ? found.first() : nullptr;
        // isVisibleTo asks whether the widget would show once the view does, so this works on a
        // view that was never shown.
        return widget && widget->isVisibleTo(view.get());
    }

    void click(const QString &name) const
    {
        auto *button = find<QAbstractButton>(name);
        QVERIFY2(button, qPrintable(name));
        // Qt ignores click() on a disabled button, so without this check the test would carry on
        // as if it had pressed.
        QVERIFY2(button->isEnabled(), qPrintable(name));
        button->click();
    }

    BoardTaskListView *list() const { return view->batchColumn()->taskList(); }
    QModelIndex row(int position) const { return list()->taskModel()->index(position); }

    void confirmOK() const { view->confirmLayer()->confirmOK(); }

    VideoBoardStore *store;
    Clock *clock;
    LiveBalanceProbe *probe = nullptr;
    std::unique_ptr<BoardView> view;
    QList<RelaunchTarget> relaunches;
    QList<VideoPlayTarget> played;
    int outputs = 0;
    int payServices = 0;
    // Read through the lambda at each call, so a test may set it after the view is made.
    std::optional<QString> seed;
};

} // namespace BoardTest
