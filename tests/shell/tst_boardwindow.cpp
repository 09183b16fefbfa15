#include "RootTestEnvironment.h"
#include "board/VideoBoardStore.h"
#include "client/KeychainTokenStore.h"
#include "shell/AppState.h"
#include "shell/RootView.h"
#include "support/ScreenWaits.h"
#include "support/TaskWait.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"
#include "video/VideoView.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

// The task board in the signed-in window at the narrowest sizes the window
// allows, on the scripted back-end with long names and titles: the segment
// cards of every kind of task share the detail pane's width in two columns
// and keep its margins; nothing of a card is cut off by the pane.
class TestBoardWindow : public QObject
{
    Q_OBJECT

private:
    static constexpr int wait = 15000;
    static constexpr int paneMargin = 22;

    std::unique_ptr<RootTestEnvironment> env;
    std::unique_ptr<AppState> appState;
    std::unique_ptr<RootView> root;

    // The widgets of the card a viewport-sized rectangle cuts short: every
    // visible descendant must lie inside its card, every one-line label be
    // as wide as its text.
    static QStringList cutParts(QWidget *card)
    {
        QStringList cut;
        const QRect inCard = card->rect();
        for (QWidget *part : card->findChildren<QWidget *>()) {
            if (!part->isVisibleTo(card))
                continue;
            const QRect at(part->mapTo(card, QPoint(0, 0)), part->size());
            if (!inCard.contains(at))
                cut.append(QStringLiteral("%1 %2 at %3,%4 %5x%6 outside the card")
                               .arg(QLatin1String(part->metaObject()->className()), part->objectName())
                               .arg(at.x())
                               .arg(at.y())
                               .arg(at.width())
                               .arg(at.height()));
            if (auto *label = qobject_cast<QLabel *>(part); label && !label->wordWrap()
                && label->width() < label->sizeHint().width())
                cut.append(QStringLiteral("「%1」 %2 wide for %3").arg(label->text()).arg(label->width()).arg(label->sizeHint().width()));
        }
        return cut;
    }

private Q_SLOTS:
    void init()
    {
        KeychainTokenStore::clear();
        env = std::make_unique<RootTestEnvironment>(&Clock::system(), 3.0, 0);
        appState = std::make_unique<AppState>(QStringList{QStringLiteral("-uiTestLoggedIn")}, &Clock::system());
        QTRY_VERIFY(appState->isReady());
    }

    void cleanup()
    {
        root.reset();
        TestMain::drainEvents();
        appState.reset();
        env.reset();
    }

    void segmentCardsKeepThePaneMargins_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1080x720") << QSize(1080, 720);
        QTest::newRow("1100x720") << QSize(1100, 720);
    }

    void segmentCardsKeepThePaneMargins()
    {
        QFETCH(QSize, size);
        root = std::make_unique<RootView>(*appState, env->scriptedDependencies());
        root->resize(size);
        root->show();
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
        root->setSelection(AppSection::Video);
        root->setVideoTab(VideoView::Tab::Board);
        VideoBoardStore &board = root->videoBoard();
        QTRY_VERIFY_WITH_TIMEOUT(!board.tasks().isEmpty(), wait);

        // Finished, capped, retrying and waiting segments; a scene task
        // still generating; a failed task with a long reason.
        for (const QString &taskId : {QStringLiteral("8801"), QStringLiteral("8803"), QStringLiteral("8809")}) {
            awaitTask(board.selectTask(taskId));
            QTRY_VERIFY_WITH_TIMEOUT(board.detail() && board.detail()->taskId == taskId, wait);
            QTRY_VERIFY_WITH_TIMEOUT(root->findChild<QWidget *>(QStringLiteral("board.seg.0")), wait);
            // The pane shows the card of its last segment, and what it set
            // going has run, before its layout is looked at.
            const QString lastCard = QStringLiteral("board\\.seg\\.%1").arg(board.detail()->segments.size() - 1);
            QVERIFY(ScreenWaits::untilLoaded(
                root.get(), [this, &lastCard] { return ScreenWaits::shownNamed(root.get(), lastCard); }, wait));
            // Nothing of the pane widens the window.
            QCOMPARE(root->size(), size);
            auto *scroll = findByName<QScrollArea>(root.get(), QStringLiteral("board.detail.scroll"));
            QWidget *viewport = scroll->viewport();
            QCOMPARE(scroll->horizontalScrollBar()->maximum(), 0);
            const int segments = int(board.detail()->segments.size());
            QVERIFY(segments >= 3);
            QList<QRect> placed;
            for (int i = 0; i < segments; ++i) {
                QWidget *card = findByName(root.get(), QStringLiteral("board.seg.") + QString::number(i));
                QVERIFY(card);
                const QRect at(card->mapTo(viewport, QPoint(0, 0)), card->size());
                const QString where = QStringLiteral("%1 card %2 at x %3, %4 wide, in a viewport %5 wide")
                                          .arg(taskId)
                                          .arg(i)
                                          .arg(at.x())
                                          .arg(at.width())
                                          .arg(viewport->width());
                QVERIFY2(at.left() >= paneMargin, qPrintable(where));
                QVERIFY2(at.right() < viewport->width() - paneMargin + 1, qPrintable(where));
                const QStringList cut = cutParts(card);
                QVERIFY2(cut.isEmpty(), qPrintable(where + QStringLiteral(": ") + cut.join(QStringLiteral("; "))));
                placed.append(at);
            }
            // Two columns of one width.
            QCOMPARE(placed.at(0).width(), placed.at(1).width());
            QVERIFY(placed.at(1).left() > placed.at(0).right());
            QCOMPARE(placed.at(2).left(), placed.at(0).left());
        }
    }
};

// As the client under "-uiTestMockLogin" with long names and titles.
int main(int argc, char *argv[])
{
    return TestMain::runWithLaunchFlags<TestBoardWindow>(
        argc, argv, {QByteArrayLiteral("-uiTestMockLogin"), QByteArrayLiteral("-uiTestLongTexts")});
}

#include "tst_boardwindow.moc"
