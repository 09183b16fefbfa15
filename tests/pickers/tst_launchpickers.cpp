/*
 * Checks that clicks in the launch table open the right picker for the right row, and that closing
 * or picking clears it again. A test fills the sample rows, shows the view, reloads, and then
 * clicks a cell through the table's clicked signal or presses a button of a failure notice. The
 * view hands out its open sheet and that sheet's target separately, and the tests follow both,
 * because they are cleared after the close and not always at once.
 */
#include "pickers/AvatarVoiceSheet.h"
#include "pickers/ReferenceSheet.h"
#include "client/IdentifierRole.h"
#include "PickerFixture.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"
#include "video/LaunchRowsModel.h"
#include "video/LaunchCells.h"
#include "video/LaunchTable.h"
#include "video/LaunchViewFixture.h"

#include <QTest>

// The launch tab presents the material pickers for the row whose avatar or
// reference cell (or failure notice) was clicked.
class TestLaunchPickers : public QObject
{
    Q_OBJECT

    LaunchViewFixture x;

    // Emits the table's signal directly, so neither scroll position nor mouse geometry matters.
    // When the cell is missing, the macro leaves this helper and marks the test as failed, while
    // the caller runs on.
    static void clickCell(VideoLaunchView &view, const QString &id)
    {
        const QModelIndex index = launchCell(view, id);
        QVERIFY2(index.isValid(), qPrintable(id));
        Q_EMIT view.table()->clicked(index);
    }

private Q_SLOTS:
    void init() { x.setUp(); }
    void cleanup()
    {
        // Lets the requests in flight finish before the fixture is taken down.
        x.f.quiet();
        x.tearDown();
    }

    void avatarCellPresentsThePicker()
    {
        x.sampleRows();
        auto view = x.makeView();
        view->show();
        x.f.reload();
        clickCell(*view, QStringLiteral("video.row.0.avatar"));
        auto *sheet = qobject_cast<AvatarVoiceSheet *>(view->avatarSheet());
        QVERIFY(sheet);
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QCOMPARE(sheet->model()->target(), VideoRowRef::of(x.f.row(1)));
        QCOMPARE(*view->avatarTarget(), VideoRowRef::of(x.f.row(1)));
        QTRY_VERIFY(!sheet->model()->loading());
        buttonNamed(sheet, "avatarvoice.sheet.close")->click();
        // Polled, because the view may drop target and sheet only after the click has returned.
        QTRY_VERIFY(!view->avatarTarget());
        QTRY_VERIFY(!view->avatarSheet());
    }

    void referenceCellsPresentThePicker()
    {
        x.sampleRows();
        auto view = x.makeView();
        view->show();
        x.f.reload();
        // A failed reference gives copy 2 a notice with buttons. The events are then processed so
        // that the notice exists before its button is looked up; the 0 in the button's name is not
        // the id of the copy.
        x.f.store->setRefState(2, RefState::failed(QStringLiteral("坏了")));
        QCoreApplication::processEvents();
        findByName<QAbstractButton>(view.get(), QStringLiteral("video.reffail.0.scene"))->click();
        auto *sheet = qobject_cast<ReferenceSheet *>(view->refSheet());
        QVERIFY(sheet);
        QCOMPARE(sheet->model()->side(), ReferencePickerModel::Side::scene);
        QCOMPARE(sheet->model()->target().id, quint64(2));
        // Another row replaces the open picker; the cell keeps the side.
        clickCell(*view, QStringLiteral("video.row.0.ref"));
        auto *second = qobject_cast<ReferenceSheet *>(view->refSheet());
        // The first sheet may be gone by now, so its pointer is compared but not followed from
        // here on.
        QVERIFY(second && second != sheet);
        QCOMPARE(second->model()->target().id, quint64(1));
        QCOMPARE(second->model()->side(), ReferencePickerModel::Side::scene);
        // Runs what the replaced sheet has left pending. Its closing must not clear the target,
        // which by now belongs to row 1.
        Settle::runPending();
        QCOMPARE(view->refTarget()->id, quint64(1));
        QTRY_VERIFY(second->model()->loadFinished());
        buttonNamed(second, "ref.sheet.close")->click();
        QTRY_VERIFY(!view->refTarget());
    }

    void historyPickUpdatesTheRow()
    {
        x.sampleRows();
        // Two ready videos are offered; button 1 below is the second, 801, so the row has to move
        // to a new asset.
        x.f.backend.refHistory.insert(1, QJsonArray{QJsonObject{{"id", 701}, {"status", 1}, {"title", QStringLiteral("开箱")}},
                                                    QJsonObject{{"id", 801}, {"status", 1}, {"title", QStringLiteral("新的")}}});
        auto view = x.makeView();
        view->show();
        x.f.reload();
        clickCell(*view, QStringLiteral("video.row.0.ref"));
        auto *sheet = qobject_cast<ReferenceSheet *>(view->refSheet());
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->model()->loadFinished());
        buttonNamed(sheet, "ref.sheet.video.1")->click();
        QTRY_COMPARE(x.f.row(1).prefs.refAssetId, quint64(801));
        QTRY_VERIFY(!view->refTarget());
        // The row's reference text is built from the title of the picked video, "新的".
        QCOMPARE(x.f.row(1).refState, RefState::ready(QStringLiteral("参考视频 · 新的")));
    }
};

TESSARAN_TEST_MAIN(TestLaunchPickers)
#include "tst_launchpickers.moc"
