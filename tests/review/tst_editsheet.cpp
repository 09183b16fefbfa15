/*
 * Drives EditSheet through its child widgets, on top of a real ReviewStore whose service talks to
 * a loopback server. Before each test the store is seeded with one finished job holding card 11;
 * the test then queues the server's answer, builds a sheet and clicks. A save runs from the sheet
 * through the store to the server, and the tests look at both ends: the widgets and the card in
 * the store. Two free functions, for the count line and for the save rule, are also checked
 * directly.
 */
#include "accounts/TPAccount.h"
#include "client/ChargeLedger.h"
#include "copywriting/CopyBatchStore.h"
#include "copywriting/HTTPCopywritingService.h"
#include "review/EditSheet.h"
#include "review/ReviewCardRef.h"
#include "review/ReviewStore.h"
#include "support/LoopbackAPI.h"
#include "support/TestMain.h"

#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QAbstractButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

const QString kSaveEdit = QStringLiteral("/api/v1/oral/createOralText");

} // namespace

class TestEditSheet : public QObject
{
    Q_OBJECT

private:
    // Declared first, so it is destroyed after the store that init hands it to.
    ChargeLedger ledger{QString()};
    std::unique_ptr<LoopbackAPI> api;
    std::unique_ptr<ReviewStore> store;
    std::unique_ptr<EditSheet> sheet;

    // The default arguments repeat the card that init puts in the store, so a plain makeSheet()
    // edits a card the store holds. Another id gives a sheet whose card the store does not know.
    void makeSheet(quint64 id = 11, QString title = QStringLiteral("标题"), QString text = QStringLiteral("正文"))
    {
        sheet = std::make_unique<EditSheet>(store.get(),
                                            ReviewCardRef{id, title, text, QStringLiteral("号1"), QStringLiteral("备选 1")});
    }
    // Widgets are found by object name and type, so these names must stay in step with the ones
    // the sheet sets.
    QLineEdit *titleField() { return sheet->findChild<QLineEdit *>(QStringLiteral("edit.title")); }
    QPlainTextEdit *textField() { return sheet->findChild<QPlainTextEdit *>(QStringLiteral("edit.text")); }
    QAbstractButton *saveButton() { return sheet->findChild<QAbstractButton *>(QStringLiteral("edit.save")); }
    QLabel *errorLine() { return sheet->findChild<QLabel *>(QStringLiteral("edit.error")); }
    QString shownCount() { return sheet->findChild<QLabel *>(QStringLiteral("edit.count"))->text(); }

private Q_SLOTS:
    // Qt Test calls this before each test function and again for each data row, so no queued
    // answer or edited card carries over.
    void init()
    {
        api = std::make_unique<LoopbackAPI>(QStringLiteral("tok"));
        store = std::make_unique<ReviewStore>(std::make_shared<HTTPCopywritingService>(api->client, &Clock::system()),
                                              ledger);
        GenJob job;
        job.id = QUuid::createUuid();
        job.tpaId = 1;
        job.accountName = QStringLiteral("号1");
        job.status = GenJob::Status::done;
        job.texts = {OralCopy{11, QStringLiteral("标题"), QStringLiteral("正文"), 3, std::nullopt}};
        store->ingest({job}, {});
    }

    void cleanup()
    {
        // The order matters: the sheet was given a raw pointer to the store, so it goes first.
        // Events left behind by both are then run while the client and server still exist.
        sheet.reset();
        store.reset();
        TestMain::drainEvents();
        api.reset();
    }

    void countLine_data()
    {
        // The seconds are the count divided by 7 and rounded up: 7 gives 1, 8 gives 2, 700 gives
        // 100, and 0 stays 0.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QString() << QStringLiteral("0 字 · 口播约 0 秒");
        QTest::newRow("one") << QStringLiteral("好") << QStringLiteral("1 字 · 口播约 1 秒");
        QTest::newRow("seven") << QStringLiteral("一二三四五六七") << QStringLiteral("7 字 · 口播约 1 秒");
        QTest::newRow("eight") << QStringLiteral("一二三四五六七八") << QStringLiteral("8 字 · 口播约 2 秒");
        // Four emoji joined by three zero-width joiners take 11 UTF-16 units, yet the reader sees
        // one character, so QString::size() would give the wrong count.
        QTest::newRow("emoji family is one") << QStringLiteral("👨‍👩‍👧‍👦")
                                              << QStringLiteral("1 字 · 口播约 1 秒");
        QTest::newRow("CR LF is one") << QStringLiteral("a\r\nb") << QStringLiteral("3 字 · 口播约 1 秒");
        QTest::newRow("700") << QString(700, u'字') << QStringLiteral("700 字 · 口播约 100 秒");
    }
    void countLine()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(editCountText(text), expected);
        makeSheet();
        // Only the text is changed here; the label has to follow the field's own change signal.
        textField()->setPlainText(text);
        QCOMPARE(shownCount(), expected);
    }

    void canSave_data()
    {
        QTest::addColumn<bool>("saving");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        // Blank means nothing but whitespace. Padding around real text does not block a save, as
        // the last row shows.
        QTest::newRow("both") << false << QStringLiteral("标题") << QStringLiteral("正文") << true;
        QTest::newRow("blank title") << false << QStringLiteral("   ") << QStringLiteral("正文") << false;
        QTest::newRow("blank body") << false << QStringLiteral("标题") << QStringLiteral("\n \r\n\t") << false;
        QTest::newRow("empty body") << false << QStringLiteral("标题") << QString() << false;
        QTest::newRow("saving") << true << QStringLiteral("标题") << QStringLiteral("正文") << false;
        QTest::newRow("padded") << false << QStringLiteral(" x ") << QStringLiteral("\n正文") << true;
    }
    void canSave()
    {
        QFETCH(bool, saving);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(bool, expected);
        QCOMPARE(canSaveEdit(saving, title, text), expected);
        // The saving row ends here because a sheet reaches that state only with a request under
        // way; savesUntrimmedAndCloses covers the button for it.
        if (saving)
            return;
        makeSheet();
        titleField()->setText(title);
        textField()->setPlainText(text);
        QCOMPARE(saveButton()->isEnabled(), expected);
        QCOMPARE(sheet->canSave(), expected);
    }

    // The body goes out as typed; success closes the sheet and the store's
    // card shows the new text.
    void savesUntrimmedAndCloses()
    {
        api->server.enqueue(kSaveEdit, TestServer::envelope(QJsonValue::Null));
        makeSheet();
        titleField()->setText(QStringLiteral(" 新标题 "));
        textField()->setPlainText(QStringLiteral("\n\n新正文 "));
        // The spy has to be connected before the click, or it could miss the signal.
        QSignalSpy accepted(sheet.get(), &QDialog::accepted);
        saveButton()->click();
        // The answer needs the event loop to arrive, so right after the click the save is still
        // running. The disabled button is what makes the second click() do nothing.
        QVERIFY(sheet->saving());
        QVERIFY(!saveButton()->isEnabled());
        saveButton()->click(); // a second click does nothing
        QTRY_COMPARE(accepted.size(), 1);
        // Checked after the sheet was accepted, so a request from the second click would be
        // counted too.
        QCOMPARE(api->server.requestsTo(kSaveEdit).size(), 1);
        QCOMPARE(api->only(kSaveEdit).jsonBody().toObject(),
                 (QJsonObject{{QStringLiteral("id"), 11},
                              {QStringLiteral("title"), QStringLiteral(" 新标题 ")},
                              {QStringLiteral("text"), QStringLiteral("\n\n新正文 ")}}));
        QCOMPARE(store->groups().at(0).cards.at(0).copy.text, QStringLiteral("\n\n新正文 "));
    }

    void failureShowsTheStoreMessage()
    {
        api->server.enqueue(kSaveEdit, TestServer::envelope(QJsonValue::Null, 1, QStringLiteral("标题太长")));
        makeSheet();
        saveButton()->click();
        QTRY_VERIFY(!sheet->saving());
        QCOMPARE(errorLine()->text(), QStringLiteral("标题太长"));
        QVERIFY(errorLine()->isVisibleTo(sheet.get()));
        // A failed save leaves the fields as they were, so the user can correct them and try
        // again.
        QCOMPARE(titleField()->text(), QStringLiteral("标题"));
        // The next attempt clears the line first.
        api->server.enqueue(kSaveEdit, TestServer::Response::stream(200, "application/json"));
        saveButton()->click();
        // The streamed answer has no body yet, so the line was hidden by the start of the attempt
        // and not by its success.
        QVERIFY(!errorLine()->isVisibleTo(sheet.get()));
        // A chunk can only be pushed once the request has opened its stream, hence the wait.
        QVERIFY(api->server.waitForStreams(1));
        QVERIFY(api->server.pushChunk(R"({"code":0,"msg":"","data":null})"));
        QVERIFY(api->server.finishStream());
        QTRY_VERIFY(!sheet->saving());
    }

    void failureWithoutMessage()
    {
        makeSheet(99); // no card holds it: refused without a message
        saveButton()->click();
        QTRY_VERIFY(!sheet->saving());
        QCOMPARE(errorLine()->text(), QStringLiteral("保存失败,请稍后重试"));
        // The refusal comes before anything is sent; the sheet supplies its own general text
        // because there is no message to show.
        QCOMPARE(api->server.requestCount(), 0);
    }

    // Closing while saving: the save ends in the store.
    void saveOutlivesTheSheet()
    {
        api->server.enqueue(kSaveEdit, TestServer::Response::stream(200, "application/json"));
        makeSheet();
        textField()->setPlainText(QStringLiteral("关了也要存"));
        saveButton()->click();
        QVERIFY(api->server.waitForStreams(1));
        // The sheet is destroyed while the request is open, and its leftover events run before the
        // answer is pushed. What follows therefore depends on the store alone.
        sheet.reset();
        TestMain::drainEvents();
        QVERIFY(api->server.pushChunk(R"({"code":0,"msg":"","data":null})"));
        QVERIFY(api->server.finishStream());
        QTRY_COMPARE(store->groups().at(0).cards.at(0).copy.text, QStringLiteral("关了也要存"));
        // The busy mark must be cleared as well, although no sheet is left to see the save end.
        QVERIFY(!store->busyCardId());
    }

    void cancelClosesWithoutSaving()
    {
        makeSheet();
        QSignalSpy rejected(sheet.get(), &QDialog::rejected);
        sheet->findChild<QAbstractButton *>(QStringLiteral("edit.cancel"))->click();
        sheet->findChild<QAbstractButton *>(QStringLiteral("edit.sheet.close"))->click();
        // Rejecting a QDialog does not delete it, so the second button can be clicked on the same
        // sheet; each click must give one signal.
        QCOMPARE(rejected.size(), 2);
        QCOMPARE(api->server.requestCount(), 0);
        QCOMPARE(sheet->width(), EditSheet::kWidth);
    }
};

TESSARAN_TEST_MAIN(TestEditSheet)
#include "tst_editsheet.moc"
