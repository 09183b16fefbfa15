#include "accounts/TPAccount.h"
#include "client/ChargeLedger.h"
#include "client/DSColor.h"
#include "copywriting/CopyBatchStore.h"
#include "copywriting/HTTPCopywritingService.h"
#include "credits/BalanceCenter.h"
#include "credits/RechargeStore.h"
#include "review/HistoryStore.h"
#include "review/RefineSession.h"
#include "review/RefineSheet.h"
#include "ui/KeyboardFocus.h"
#include "review/ReviewStore.h"
#include "scripted/MockPayService.h"
#include "support/LoopbackAPI.h"
#include "support/Settle.h"
#include "support/TaskWait.h"
#include "support/TestMain.h"
#include "ui/LabelButton.h"
#include "ui/WrappedLabel.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractButton>
#include <QAccessible>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString kRefine = QStringLiteral("/api/v1/topic/refineOralText");
const QString kConfirm = QStringLiteral("/api/v1/oral/confirmOralText");

QByteArray doneEvent(quint64 id, const QString &text, int roundUsed)
{
    const QJsonObject done{{QStringLiteral("id"), qint64(id)},
                           {QStringLiteral("title"), QStringLiteral("新标题")},
                           {QStringLiteral("text"), text},
                           {QStringLiteral("refine_round_used"), roundUsed}};
    return "data: done:" + QJsonDocument(done).toJson(QJsonDocument::Compact) + "\n\n";
}

TestServer::Response eventAnswer(const QByteArray &body)
{
    return TestServer::Response::make(200, body, "text/event-stream");
}

// How a round's answer is lost, or comes.
enum class Answer { http500, http401, dropped, broken, noDone, unreadableDone, errorThenBroken };

} // namespace

Q_DECLARE_METATYPE(Answer)

class TestRefineSheet : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LoopbackAPI> api;
    std::shared_ptr<HTTPCopywritingService> service;
    std::unique_ptr<FakeClock> clock;
    std::unique_ptr<BalanceCenter> center;
    // The user's ledger, fresh for each test: it outlives the store's rounds.
    std::unique_ptr<ChargeLedger> ledger;
    std::unique_ptr<ReviewStore> store;
    std::unique_ptr<RefineSheet> sheet;

    ReviewCardRef card(quint64 id = 11)
    {
        return ReviewCardRef{id, QStringLiteral("原标题"), QStringLiteral("原来的文案"), QStringLiteral("号1"),
                             QStringLiteral("备选 1")};
    }

    // A store holding one ready group with copies 11 (confirmed when asked) and 12.
    void makeStore(bool firstConfirmed = false)
    {
        store = std::make_unique<ReviewStore>(service, *ledger);
        GenJob job;
        job.id = QUuid::createUuid();
        job.tpaId = 1;
        job.accountName = QStringLiteral("号1");
        job.status = GenJob::Status::done;
        job.texts = {OralCopy{11, QStringLiteral("原标题"), QStringLiteral("原来的文案"), 3,
                              firstConfirmed ? std::optional<QString>(QStringLiteral("2026-01-01")) : std::nullopt},
                     OralCopy{12, QStringLiteral("二"), QStringLiteral("第二条"), 3, std::nullopt}};
        store->ingest({job}, {});
    }

    void makeSheet(ReviewCardRef ref)
    {
        auto pay = [this]() { return std::make_shared<MockPayService>(clock.get(), 0); };
        sheet = std::make_unique<RefineSheet>(store.get(), ref, service, nullptr, pay, center.get(), clock.get());
    }

    RefineSession &session() { return sheet->session(); }
    // The copy's last round is in the ledger as lost.
    bool lost(quint64 copyId) const
    {
        return ledger->isLost(QStringLiteral("review.refine"), QString::number(copyId));
    }

    template<class T>
    T *find(const QString &name)
    {
        T *w = sheet->findChild<T *>(name);
        if (!w)
            qWarning() << "missing" << name;
        return w;
    }
    QString text(const QString &name)
    {
        auto *l = find<QLabel>(name);
        return l ? l->text() : QString();
    }
    bool shown(const QString &name)
    {
        auto *w = sheet->findChild<QWidget *>(name);
        return w && w->isVisibleTo(sheet.get());
    }

    void typeAndSend(const QString &feedback)
    {
        auto *input = find<QLineEdit>(QStringLiteral("refine.input"));
        input->setText(feedback);
        find<QAbstractButton>(QStringLiteral("refine.send"))->click();
    }

    // Opens the sheet on the first copy, sends feedback and streams reply
    // as one event; the round stays open.
    bool startRound(const QString &reply)
    {
        makeSheet(card());
        api->server.enqueue(kRefine, TestServer::Response::stream(200, "text/event-stream"));
        typeAndSend(QStringLiteral("长一点"));
        return api->server.waitForStreams(1) && api->server.pushChunk("data: " + reply.toUtf8() + "\n\n");
    }

    QJsonObject body(int i) { return api->server.requestsTo(kRefine).value(i).jsonBody().toObject(); }

    // Sends a round on a fresh sheet for the first copy and answers it so.
    void answerRound(Answer answer)
    {
        makeSheet(card());
        const bool streamed = answer == Answer::broken || answer == Answer::errorThenBroken;
        switch (answer) {
        case Answer::http500:
            api->server.enqueue(kRefine, TestServer::Response::make(500, "oops"));
            break;
        case Answer::http401:
            api->server.enqueue(kRefine, TestServer::Response::make(401));
            break;
        case Answer::dropped:
            api->server.enqueue(kRefine, TestServer::Response::drop());
            break;
        case Answer::noDone:
            api->server.enqueue(kRefine, eventAnswer(QStringLiteral("data: 半截\n\n").toUtf8()));
            break;
        case Answer::unreadableDone:
            api->server.enqueue(kRefine, eventAnswer(QStringLiteral("data: 半截\n\ndata: done:{\"id\":\"7\",\"title\":\"T\","
                                                                    "\"text\":\"X\",\"refine_round_used\":2}\n\n")
                                                         .toUtf8()));
            break;
        case Answer::broken:
        case Answer::errorThenBroken:
            api->server.enqueue(kRefine, TestServer::Response::stream(200, "text/event-stream"));
            break;
        }
        typeAndSend(QStringLiteral("改短"));
        if (streamed) {
            QVERIFY(api->server.waitForStreams(1));
            QVERIFY(api->server.pushChunk(answer == Answer::broken ? QStringLiteral("data: 半截\n\n").toUtf8()
                                                                   : QStringLiteral("data: error:模型忙\n\n").toUtf8()));
            QTRY_VERIFY(answer == Answer::broken ? !session().turns().at(0).text.isEmpty()
                                                 : session().errorLine().has_value());
            QVERIFY(api->server.breakStream());
        }
        QTRY_VERIFY(!session().streaming());
    }

private Q_SLOTS:
    void init()
    {
        api = std::make_unique<LoopbackAPI>(QStringLiteral("tok"));
        service = std::make_shared<HTTPCopywritingService>(api->client, &Clock::system());
        clock = std::make_unique<FakeClock>();
        center = std::make_unique<BalanceCenter>(clock.get());
        ledger = std::make_unique<ChargeLedger>(QString());
        makeStore();
    }

    void cleanup()
    {
        sheet.reset();
        store.reset();
        TestMain::drainEvents();
        ledger.reset();
        center.reset();
        service.reset();
        api.reset();
        clock.reset();
    }

    // Rounds read the stream piece by piece (cut anywhere, even inside a
    // character); the next round rewrites the version the last one made.
    void streamedRoundsBuildOnEachOther()
    {
        makeSheet(card());
        api->server.enqueue(kRefine, TestServer::Response::stream(200, "text/event-stream"));
        typeAndSend(QStringLiteral("  开头更有力  "));
        QVERIFY(api->server.waitForStreams(1));
        QCOMPARE(body(0), (QJsonObject{{QStringLiteral("oral_text_id"), 11},
                                       {QStringLiteral("feedback"), QStringLiteral("开头更有力")},
                                       {QStringLiteral("round"), 1}}));
        QCOMPARE(find<QLineEdit>(QStringLiteral("refine.input"))->text(), QString());
        QVERIFY(session().streaming());
        QVERIFY(!find<QAbstractButton>(QStringLiteral("refine.send"))->isEnabled());
        QVERIFY(!find<QAbstractButton>(QStringLiteral("refine.suggestion.0"))->isEnabled());

        const QByteArray wire = QStringLiteral("data: 开头改了\n\ndata: 第二段\r\n\r\n").toUtf8()
            + doneEvent(501, QStringLiteral("开头改了第二段!"), 4);
        // Cut after "da", inside a Chinese character, between two line feeds and
        // between CR and LF.
        const QList<qsizetype> cuts{2, 7, 19, 20, 36, 41, wire.size()};
        qsizetype from = 0;
        for (const qsizetype cut : cuts) {
            QVERIFY(api->server.pushChunk(wire.mid(from, cut - from)));
            from = cut;
            if (cut == 20)
                QTRY_COMPARE(session().turns().at(0).text, QStringLiteral("开头改了"));
        }
        QTRY_COMPARE(session().turns().at(0).text, QStringLiteral("开头改了第二段!"));
        QVERIFY(session().streaming());
        QCOMPARE(text(QStringLiteral("refine.turn.0.header")), QStringLiteral("正在逐字生成…"));
        QVERIFY(api->server.finishStream());
        QTRY_VERIFY(!session().streaming());
        QCOMPARE(text(QStringLiteral("refine.turn.0.header")), QStringLiteral("第 1 轮"));
        QCOMPARE(text(QStringLiteral("refine.turn.0.text")), QStringLiteral("开头改了第二段!"));
        QCOMPARE(text(QStringLiteral("refine.turn.0.feedback")), QStringLiteral("开头更有力"));
        QCOMPARE(text(QStringLiteral("refine.billing")), QStringLiteral("本轮已按 5 词元/次 计费"));
        QVERIFY(shown(QStringLiteral("refine.billing")));
        QCOMPARE(session().targetId(), quint64(501));
        QVERIFY(find<QAbstractButton>(QStringLiteral("refine.adopt"))->isEnabled());
        QVERIFY(find<QAbstractButton>(QStringLiteral("refine.adoptconfirm"))->isEnabled());

        api->server.enqueue(kRefine, eventAnswer(doneEvent(502, QStringLiteral("第二版"), 3)));
        find<QAbstractButton>(QStringLiteral("refine.suggestion.1"))->click();
        QTRY_VERIFY(!session().streaming());
        QCOMPARE(body(1), (QJsonObject{{QStringLiteral("oral_text_id"), 501},
                                       {QStringLiteral("feedback"), QStringLiteral("删掉价格")},
                                       {QStringLiteral("round"), 2}}));
        QCOMPARE(text(QStringLiteral("refine.billing")), QStringLiteral("前 3 轮免费"));
        QCOMPARE(session().adopted()->id, quint64(502));
        QCOMPARE(session().adopted()->type, std::optional<qint64>(1));
    }

    // A flood of one-character events: frames that arrive together are
    // applied together (one turn update per burst, not per frame).
    void floodOfTinyEventsIsAppliedInBursts()
    {
        makeSheet(card());
        api->server.enqueue(kRefine, TestServer::Response::stream(200, "text/event-stream"));
        QSignalSpy turnUpdates(&session(), &RefineSession::turnChanged);
        typeAndSend(QStringLiteral("长一点"));
        QVERIFY(api->server.waitForStreams(1));
        const int events = 20000;
        QVERIFY(api->server.pushChunk(QByteArray("data: x\n\n").repeated(events)));
        QVERIFY(api->server.finishStream());
        QTRY_VERIFY(!session().streaming());
        QCOMPARE(session().turns().at(0).text, QString(events, QLatin1Char('x')));
        QVERIFY2(turnUpdates.count() < 100, qPrintable(QString::number(turnUpdates.count())));
        // Finished: the reply whole, its bubble its first 12,000 characters.
        QCOMPARE(text(QStringLiteral("refine.turn.0.text")), QString(12000, QLatin1Char('x')) + QStringLiteral("…"));
        QVERIFY(!session().errorLine());
    }

    // Only a streaming reply is cut to its first 5,000 characters; once
    // the round ends the bubble shows the whole reply (up to 12,000
    // characters, see below).
    void onlyTheStreamingReplyIsCut_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("streamingHead"); // shown while streaming, before the cursor
        const QString cafe = QStringLiteral("e\u0301"); // one character, two code units
        QTest::newRow("5,000 characters") << QString(5000, u'x') << QString(5000, u'x');
        QTest::newRow("5,001 characters") << QString(5001, u'x') << QString(5000, u'x') + QStringLiteral("…");
        QTest::newRow("12,000 Chinese characters") << QStringLiteral("改").repeated(12000)
                                                   << QStringLiteral("改").repeated(5000) + QStringLiteral("…");
        QTest::newRow("5,000 accented characters") << cafe.repeated(5000) << cafe.repeated(5000);
        QTest::newRow("6,000 accented characters") << cafe.repeated(6000)
                                                   << cafe.repeated(5000) + QStringLiteral("…");
    }

    void onlyTheStreamingReplyIsCut()
    {
        QFETCH(QString, reply);
        QFETCH(QString, streamingHead);
        QVERIFY(startRound(reply));
        QTRY_COMPARE(session().turns().at(0).text, reply);
        clock->advance(RefineSheet::kFrameIntervalMs);
        QCOMPARE(text(QStringLiteral("refine.turn.0.text")), streamingHead + QStringLiteral("▌"));
        QVERIFY(api->server.finishStream());
        QTRY_VERIFY(!session().streaming());
        QCOMPARE(text(QStringLiteral("refine.turn.0.text")), reply);
    }

    // A finished reply of more than 12,000 characters (no copy is that long;
    // laying out millions would freeze the window) shows its head; the
    // reply itself, the copy to adopt, stays whole.
    void finishedReplyBeyondTheBoundShowsItsHead_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("shown");
        const QString cafe = QStringLiteral("e\u0301"); // one character, two code units
        QTest::newRow("12,000 characters") << QString(12000, u'x') << QString(12000, u'x');
        QTest::newRow("12,001 characters") << QString(12001, u'x') << QString(12000, u'x') + QStringLiteral("…");
        QTest::newRow("13,000 accented characters") << cafe.repeated(13000)
                                                    << cafe.repeated(12000) + QStringLiteral("…");
    }

    void finishedReplyBeyondTheBoundShowsItsHead()
    {
        QFETCH(QString, reply);
        QFETCH(QString, shown);
        QVERIFY(startRound(reply));
        QVERIFY(api->server.finishStream());
        QTRY_VERIFY(!session().streaming());
        QCOMPARE(text(QStringLiteral("refine.turn.0.text")), shown);
        QCOMPARE(session().turns().at(0).text, reply);
    }

    // One letter with 200,000 combining marks is one character: its bubble
    // shows the character's first 64 code units (never half a surrogate
    // pair), while it streams and once it has ended; the reply stays whole.
    void longCharactersAreCutInTheBubble_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("shown"); // before the cursor or at the end
        const QString marks = QStringLiteral("a") + QString(200000, QChar(0x0301));
        QTest::newRow("combining marks") << marks << marks.left(64) + QStringLiteral("…");
        // Only the head is looked at: what follows so long a character is not reached.
        QTest::newRow("between short ones") << QStringLiteral("改") + marks + QStringLiteral("好")
                                            << QStringLiteral("改") + marks.left(64) + QStringLiteral("…");
        const QString shortMarks = QStringLiteral("a") + QString(100, QChar(0x0301));
        QTest::newRow("a hundred marks") << QStringLiteral("改") + shortMarks + QStringLiteral("好")
                                         << QStringLiteral("改") + shortMarks.left(64) + QStringLiteral("好…");
        // Skin tones on a letter: the 64th unit is the first half of a pair.
        QString tones = QStringLiteral("a");
        for (int i = 0; i < 3000; ++i)
            tones += QStringLiteral("\U0001F3FB");
        QTest::newRow("pair at the cut") << tones << tones.left(63) + QStringLiteral("…");
    }

    void longCharactersAreCutInTheBubble()
    {
        QFETCH(QString, reply);
        QFETCH(QString, shown);
        QVERIFY(startRound(reply));
        QTRY_COMPARE(session().turns().at(0).text.size(), reply.size());
        clock->advance(RefineSheet::kFrameIntervalMs);
        QCOMPARE(text(QStringLiteral("refine.turn.0.text")), shown + QStringLiteral("▌"));
        QVERIFY(api->server.finishStream());
        QTRY_VERIFY(!session().streaming());
        QCOMPARE(text(QStringLiteral("refine.turn.0.text")), shown);
        QCOMPARE(session().turns().at(0).text, reply);
    }

    // While a reply streams, the bubble's text is set at most once per frame
    // interval; the end of the round shows at once.
    void streamingTextIsSetOncePerFrame()
    {
        makeSheet(card());
        api->server.enqueue(kRefine, TestServer::Response::stream(200, "text/event-stream"));
        typeAndSend(QStringLiteral("长一点"));
        QVERIFY(api->server.waitForStreams(1));
        QVERIFY(api->server.pushChunk("data: a\n\n"));
        QTRY_COMPARE(session().turns().at(0).text, QStringLiteral("a"));
        QCOMPARE(text(QStringLiteral("refine.turn.0.text")), QStringLiteral("a▌"));
        QVERIFY(api->server.pushChunk("data: b\n\n"));
        QTRY_COMPARE(session().turns().at(0).text, QStringLiteral("ab"));
        QVERIFY(api->server.pushChunk("data: c\n\n"));
        QTRY_COMPARE(session().turns().at(0).text, QStringLiteral("abc"));
        QCOMPARE(text(QStringLiteral("refine.turn.0.text")), QStringLiteral("a▌"));
        clock->advance(RefineSheet::kFrameIntervalMs - 1);
        QCOMPARE(text(QStringLiteral("refine.turn.0.text")), QStringLiteral("a▌"));
        clock->advance(1);
        QCOMPARE(text(QStringLiteral("refine.turn.0.text")), QStringLiteral("abc▌"));
        QVERIFY(api->server.pushChunk("data: d\n\n"));
        QVERIFY(api->server.finishStream());
        QTRY_VERIFY(!session().streaming());
        QCOMPARE(text(QStringLiteral("refine.turn.0.text")), QStringLiteral("abcd"));
        // Closed with an update still due: nothing runs after the sheet.
        sheet.reset();
        clock->advance(RefineSheet::kFrameIntervalMs);
    }

    // A round whose answer is lost (any status other than 200, a dropped
    // connection, a broken stream, a done event that does not read, an end
    // without a done event or the back-end's refusal) may have been made and
    // charged: the dialog says plainly that this could not be checked and
    // where to look, offers no retry, and the next round only asks, naming
    // the copy and warning of a second charge. The round counts, the turn
    // keeps what arrived, nothing is adopted.
    void lostAnswerLeavesTheRoundUnknown_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<QString>("turnText");
        QTest::addColumn<QString>("errorLine");
        QTest::newRow("http 500") << Answer::http500 << QString() << QString();
        QTest::newRow("http 401") << Answer::http401 << QString() << QString();
        QTest::newRow("dropped connection") << Answer::dropped << QString() << QString();
        QTest::newRow("broken stream") << Answer::broken << QStringLiteral("半截") << QString();
        QTest::newRow("ends without done") << Answer::noDone << QStringLiteral("半截") << QString();
        QTest::newRow("done does not read") << Answer::unreadableDone << QStringLiteral("半截")
                                            << QStringLiteral("响应解析失败");
        QTest::newRow("error event, then broken") << Answer::errorThenBroken << QString() << QStringLiteral("模型忙");
    }
    void lostAnswerLeavesTheRoundUnknown()
    {
        QFETCH(Answer, answer);
        QFETCH(QString, turnText);
        QFETCH(QString, errorLine);
        answerRound(answer);
        QVERIFY(session().lastRoundUnknown());
        QVERIFY(shown(QStringLiteral("refine.unknown")));
        const QString line = text(QStringLiteral("refine.unknown"));
        QCOMPARE(line, RefineSession::unknownText());
        QVERIFY(line.contains(QStringLiteral("文案历史")) && line.contains(QStringLiteral("消费记录")));
        QCOMPARE(shown(QStringLiteral("refine.error")), !errorLine.isEmpty());
        QCOMPARE(text(QStringLiteral("refine.error")), errorLine);
        QCOMPARE(session().turns().at(0).text, turnText);
        QCOMPARE(text(QStringLiteral("refine.turn.0.header")), QStringLiteral("第 1 轮"));
        QCOMPARE(session().round(), 1);
        QVERIFY(!session().adopted());
        QCOMPARE(session().targetId(), quint64(11));
        QVERIFY(!find<QAbstractButton>(QStringLiteral("refine.adopt"))->isEnabled());

        // The next round asks first and sends nothing.
        typeAndSend(QStringLiteral("再改"));
        QVERIFY(Settle::untilIdle(*api));
        QCOMPARE(api->server.requestsTo(kRefine).size(), 1);
        QCOMPARE(session().askingToSend(), std::optional<QString>(QStringLiteral("再改")));
        QCOMPARE(session().round(), 1);
        QVERIFY(shown(QStringLiteral("refine.again")));
        QCOMPARE(text(QStringLiteral("refine.again.title")), RefineSession::againTitle());
        const QString body = text(QStringLiteral("refine.again.body"));
        QCOMPARE(body, RefineSession::againBody(card()));
        QVERIFY(body.startsWith(QStringLiteral("「原标题」(号1)")));
        QVERIFY(body.contains(QStringLiteral("再扣一次词元")));
        QCOMPARE(find<QLineEdit>(QStringLiteral("refine.input"))->text(), QStringLiteral("再改"));
    }

    // A clear answer (the result, or the back-end's refusal in a stream that
    // ended as it should) leaves nothing unknown: the next round goes at once.
    void clearAnswersAskNothing_data()
    {
        QTest::addColumn<QByteArray>("events");
        QTest::newRow("done") << doneEvent(501, QStringLiteral("新版"), 4);
        QTest::newRow("error event") << QStringLiteral("data: error:模型忙\n\n").toUtf8();
        QTest::newRow("recharge event") << QStringLiteral("data: need_recharge:余额 0\n\n").toUtf8();
        QTest::newRow("error event, then done") << QStringLiteral("data: error:慢\n\n").toUtf8()
                + doneEvent(501, QStringLiteral("新版"), 1);
    }
    void clearAnswersAskNothing()
    {
        QFETCH(QByteArray, events);
        makeSheet(card());
        api->server.enqueue(kRefine, eventAnswer(events));
        typeAndSend(QStringLiteral("改"));
        QTRY_VERIFY(!session().streaming());
        QVERIFY(!session().lastRoundUnknown());
        QVERIFY(!shown(QStringLiteral("refine.unknown")));
        api->server.enqueue(kRefine, eventAnswer(doneEvent(502, QStringLiteral("再一版"), 2)));
        typeAndSend(QStringLiteral("再改"));
        QTRY_COMPARE(api->server.requestsTo(kRefine).size(), 2);
        QVERIFY(!session().askingToSend());
        QVERIFY(!sheet->findChild<QWidget *>(QStringLiteral("refine.again")));
        QTRY_VERIFY(!session().streaming());
    }

    // The confirmation starts on 再想想: Return, Escape, 再想想 or a click
    // beside the card send nothing and leave the input as typed; a
    // suggestion asks the same way.
    void cancellingTheConfirmationSendsNothing()
    {
        answerRound(Answer::http500);
        sheet->show();
        sheet->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(sheet.get()));
        auto *input = find<QLineEdit>(QStringLiteral("refine.input"));
        input->setFocus();
        input->setText(QStringLiteral("再改"));
        QTest::keyClick(input, Qt::Key_Return);
        QVERIFY(shown(QStringLiteral("refine.again")));
        QCOMPARE(QApplication::focusWidget(), find<QAbstractButton>(QStringLiteral("refine.again.cancel")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(!shown(QStringLiteral("refine.again")));
        QVERIFY(!session().askingToSend());

        find<QAbstractButton>(QStringLiteral("refine.send"))->click();
        QVERIFY(shown(QStringLiteral("refine.again")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!shown(QStringLiteral("refine.again")));
        QVERIFY(sheet->isVisible());

        find<QAbstractButton>(QStringLiteral("refine.suggestion.1"))->click();
        QCOMPARE(session().askingToSend(), std::optional<QString>(QStringLiteral("删掉价格")));
        find<QAbstractButton>(QStringLiteral("refine.again.cancel"))->click();
        QVERIFY(!shown(QStringLiteral("refine.again")));

        find<QAbstractButton>(QStringLiteral("refine.send"))->click();
        auto *layer = find<QWidget>(QStringLiteral("refine.againLayer"));
        QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(4, 4));
        QVERIFY(!shown(QStringLiteral("refine.again")));

        QVERIFY(Settle::untilIdle(*api));
        QCOMPARE(api->server.requestsTo(kRefine).size(), 1);
        QCOMPARE(session().round(), 1);
        QCOMPARE(input->text(), QStringLiteral("再改"));
        QVERIFY(shown(QStringLiteral("refine.unknown")));
        QVERIFY(!session().askingToSend());
    }

    // 仍要发送 sends the round asked about once, on the version the last
    // finished round made; the round after it, answered, asks nothing.
    void confirmingSendsOnce()
    {
        makeSheet(card());
        api->server.enqueue(kRefine, eventAnswer(doneEvent(501, QStringLiteral("第一版"), 1)));
        typeAndSend(QStringLiteral("先改"));
        QTRY_VERIFY(!session().streaming());
        api->server.enqueue(kRefine, TestServer::Response::make(502));
        typeAndSend(QStringLiteral("改短"));
        QTRY_VERIFY(!session().streaming());
        QVERIFY(session().lastRoundUnknown());

        api->server.enqueue(kRefine, eventAnswer(doneEvent(503, QStringLiteral("第三版"), 3)));
        typeAndSend(QStringLiteral("再改"));
        QCOMPARE(api->server.requestsTo(kRefine).size(), 2);
        find<QAbstractButton>(QStringLiteral("refine.again.ok"))->click();
        QVERIFY(!shown(QStringLiteral("refine.again")));
        QVERIFY(session().streaming());
        QVERIFY(!shown(QStringLiteral("refine.unknown")));
        QCOMPARE(find<QLineEdit>(QStringLiteral("refine.input"))->text(), QString());
        QTRY_VERIFY(!session().streaming());
        QCOMPARE(api->server.requestsTo(kRefine).size(), 3);
        QCOMPARE(body(2), (QJsonObject{{QStringLiteral("oral_text_id"), 501},
                                       {QStringLiteral("feedback"), QStringLiteral("再改")},
                                       {QStringLiteral("round"), 3}}));
        QCOMPARE(session().adopted()->id, quint64(503));
        QVERIFY(!session().lastRoundUnknown());
        QVERIFY(!lost(11));

        // Nothing is asked any more: confirming again does nothing.
        session().confirmSend();
        api->server.enqueue(kRefine, eventAnswer(doneEvent(504, QStringLiteral("第四版"), 4)));
        typeAndSend(QStringLiteral("最后"));
        QTRY_COMPARE(api->server.requestsTo(kRefine).size(), 4);
        QTRY_VERIFY(!session().streaming());
    }

    // A round is kept by the version it was sent on: one lost on the version
    // an earlier round made is asked about by a dialog opened on that
    // version, which sends nothing unasked; a round on the first copy is
    // another request and goes at once.
    void lostRoundIsKeptByTheVersionItWasSentOn()
    {
        makeSheet(card());
        api->server.enqueue(kRefine, eventAnswer(doneEvent(501, QStringLiteral("第一版"), 1)));
        typeAndSend(QStringLiteral("先改"));
        QTRY_VERIFY(!session().streaming());
        api->server.enqueue(kRefine, TestServer::Response::make(502));
        typeAndSend(QStringLiteral("改短"));
        QTRY_VERIFY(!session().streaming());
        QVERIFY(session().lastRoundUnknown());
        QCOMPARE(body(1).value(u"oral_text_id").toInteger(), 501);
        QVERIFY(lost(501));
        QVERIFY(!lost(11));
        sheet.reset();

        makeSheet(card(501));
        QVERIFY(shown(QStringLiteral("refine.unknown")));
        typeAndSend(QStringLiteral("再改"));
        QVERIFY(shown(QStringLiteral("refine.again")));
        QVERIFY(Settle::untilIdle(*api));
        QCOMPARE(api->server.requestsTo(kRefine).size(), 2);
        sheet.reset();
        QVERIFY(Settle::untilIdle(*api));
        QCOMPARE(api->server.requestsTo(kRefine).size(), 2);

        makeSheet(card());
        QVERIFY(!shown(QStringLiteral("refine.unknown")));
        api->server.enqueue(kRefine, eventAnswer(doneEvent(503, QStringLiteral("另一版"), 1)));
        typeAndSend(QStringLiteral("换个说法"));
        QTRY_COMPARE(api->server.requestsTo(kRefine).size(), 3);
        QCOMPARE(body(2).value(u"oral_text_id").toInteger(), 11);
        QTRY_VERIFY(!session().streaming());
        QVERIFY(lost(501));
    }

    // Double clicks where the pointer is: on the send button the first
    // click asks and the second lands beside the card (nothing sent); on
    // 仍要发送 the first click sends and the second lands on the sheet,
    // which sends nothing more.
    void doubleClicksSendAtMostOnce()
    {
        answerRound(Answer::http500);
        sheet->show();
        QVERIFY(QTest::qWaitForWindowExposed(sheet.get()));
        TestMain::drainEvents();
        const auto dclick = [this](QWidget *w) {
            QTest::mouseDClick(sheet->windowHandle(), Qt::LeftButton, {}, w->mapTo(sheet.get(), w->rect().center()));
            TestMain::drainEvents();
        };
        auto *input = find<QLineEdit>(QStringLiteral("refine.input"));
        input->setText(QStringLiteral("再改"));
        dclick(find<QWidget>(QStringLiteral("refine.send")));
        QVERIFY(sheet->findChild<QWidget *>(QStringLiteral("refine.againLayer"))); // asked
        QVERIFY(!shown(QStringLiteral("refine.again")));                           // and withdrawn
        QVERIFY(Settle::untilIdle(*api));
        QCOMPARE(api->server.requestsTo(kRefine).size(), 1);

        api->server.enqueue(kRefine, TestServer::Response::stream(200, "text/event-stream"));
        api->server.setDefaultResponse(eventAnswer(doneEvent(900, QStringLiteral("多余"), 9)));
        find<QAbstractButton>(QStringLiteral("refine.send"))->click();
        QVERIFY(shown(QStringLiteral("refine.again")));
        dclick(find<QWidget>(QStringLiteral("refine.again.ok")));
        QVERIFY(api->server.waitForStreams(1));
        QVERIFY(Settle::untilIdle(*api));
        QCOMPARE(api->server.requestsTo(kRefine).size(), 2);
        QVERIFY(!shown(QStringLiteral("refine.again")));
        QCOMPARE(session().round(), 2);
        QVERIFY(api->server.finishStream());
        QTRY_VERIFY(!session().streaming());
        QCOMPARE(api->server.requestsTo(kRefine).size(), 2);
    }

    // A round whose answer is lost after its dialog closed is still asked
    // about: the copy's next dialog says so at once and asks before its
    // first round; another copy asks nothing, and a round answered after
    // its dialog closed leaves nothing to ask.
    void lossAfterTheDialogClosedIsRemembered()
    {
        QVERIFY(startRound(QStringLiteral("一半")));
        QTRY_COMPARE(session().turns().at(0).text, QStringLiteral("一半"));
        sheet.reset();
        QVERIFY(api->server.breakStream());
        QTRY_COMPARE(api->server.openCount(), 0);
        QTRY_VERIFY(lost(11));

        makeSheet(card());
        QVERIFY(shown(QStringLiteral("refine.unknown")));
        QCOMPARE(text(QStringLiteral("refine.unknown")), RefineSession::unknownText());
        typeAndSend(QStringLiteral("再改"));
        QVERIFY(shown(QStringLiteral("refine.again")));
        QVERIFY(Settle::untilIdle(*api));
        QCOMPARE(api->server.requestsTo(kRefine).size(), 1);
        // Closed with the confirmation open: nothing is sent.
        sheet.reset();
        QVERIFY(Settle::untilIdle(*api));
        QCOMPARE(api->server.requestsTo(kRefine).size(), 1);

        makeSheet(card(12));
        QVERIFY(!shown(QStringLiteral("refine.unknown")));
        api->server.enqueue(kRefine, TestServer::Response::stream(200, "text/event-stream"));
        typeAndSend(QStringLiteral("改"));
        QVERIFY(api->server.waitForStreams(1));
        sheet.reset();
        QVERIFY(api->server.pushChunk(doneEvent(912, QStringLiteral("整段"), 1)));
        QVERIFY(api->server.finishStream());
        QTRY_COMPARE(api->server.openCount(), 0);
        TestMain::drainEvents();
        QTRY_VERIFY(!ledger->contains(QStringLiteral("review.refine"), QStringLiteral("12")));
        QVERIFY(lost(11));
    }

    void lossOnTheDeskIsAskedAboutInTheHistory_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::newRow("signed out and in") << false;
        QTest::newRow("program started again") << true;
    }

    // A round lost on the review desk is asked about by the copy history's
    // dialog of the same copy too, in the next period (new stores over the
    // same ledger) and the next run of the program (a new ledger on the
    // same file).
    void lossOnTheDeskIsAskedAboutInTheHistory()
    {
        QFETCH(bool, restart);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("charged.jsonl"));
        if (restart) {
            ledger = std::make_unique<ChargeLedger>(path);
            makeStore();
        }
        answerRound(Answer::http500);
        QVERIFY(session().lastRoundUnknown());
        sheet.reset();
        store.reset();
        if (restart) {
            awaitTask(ledger->flushed());
            ledger = std::make_unique<ChargeLedger>(path);
            awaitTask(ledger->loaded());
        }
        makeStore();
        makeSheet(card());
        QVERIFY(shown(QStringLiteral("refine.unknown")));
        sheet.reset();
        HistoryStore history(service, *ledger, nullptr);
        HistoryRow row;
        row.id = 11;
        row.title = QStringLiteral("原标题");
        row.text = QStringLiteral("原来的文案");
        row.tpaId = 1;
        const std::unique_ptr<ReviewStore> seed = history.makeReviewSeed(row);
        sheet = std::make_unique<RefineSheet>(seed.get(), card(), service, nullptr, nullptr, center.get(), clock.get());
        QVERIFY(shown(QStringLiteral("refine.unknown")));
        typeAndSend(QStringLiteral("再改"));
        QVERIFY(shown(QStringLiteral("refine.again")));
        QVERIFY(Settle::untilIdle(*api));
        QCOMPARE(api->server.requestsTo(kRefine).size(), 1);
        sheet.reset();
    }

    // A round that never left the machine (the connection refused) is a
    // plain failure with its plain retry: nothing is asked or kept.
    void neverSentRoundIsAPlainFailure()
    {
        quint16 closedPort = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            closedPort = probe.serverPort();
        }
        APIClient closed(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)), &api->nam, &api->reporter,
                         &api->clock);
        closed.tokenProvider = [] { return std::optional<QString>(QStringLiteral("tok")); };
        service = std::make_shared<HTTPCopywritingService>(closed, &Clock::system());
        makeSheet(card());
        typeAndSend(QStringLiteral("改短"));
        QTRY_VERIFY(!session().streaming());
        QVERIFY(!session().lastRoundUnknown());
        QVERIFY(!shown(QStringLiteral("refine.unknown")));
        QCOMPARE(text(QStringLiteral("refine.error")), QStringLiteral("网络中断,请重试"));
        typeAndSend(QStringLiteral("再改"));
        QVERIFY(!shown(QStringLiteral("refine.again")));
        QVERIFY(session().streaming());
        QTRY_VERIFY(!session().streaming());
        QCOMPARE(session().round(), 2);
        sheet.reset();
        service.reset();
    }

    void errorAndRechargeFrames()
    {
        makeSheet(card());
        api->server.enqueue(kRefine, eventAnswer(QStringLiteral("data: error:模型忙\n\ndata: need_recharge:余额 0\n\n")
                                                     .toUtf8()));
        typeAndSend(QStringLiteral("再改"));
        QTRY_VERIFY(!session().streaming());
        QCOMPARE(text(QStringLiteral("refine.error")), QStringLiteral("模型忙"));
        QCOMPARE(text(QStringLiteral("refine.rechargeline")), QStringLiteral("词元不足,请先充值"));
        QVERIFY(shown(QStringLiteral("refine.recharge")));
        QCOMPARE(session().turns().at(0).text, QString());

        // The recharge panel opens over the dialog and leaves it as it was.
        find<QAbstractButton>(QStringLiteral("refine.recharge"))->click();
        QVERIFY(session().rechargeStore());
        QVERIFY(sheet->rechargeSheet());
        sheet->rechargeSheet()->reject();
        QVERIFY(!session().rechargeStore());
        QCOMPARE(text(QStringLiteral("refine.rechargeline")), QStringLiteral("词元不足,请先充值"));
        QCOMPARE(session().turns().size(), 1);

        // The next round clears the lines.
        api->server.enqueue(kRefine, eventAnswer(doneEvent(600, QStringLiteral("好了"), 1)));
        typeAndSend(QStringLiteral("再来"));
        QTRY_VERIFY(!session().streaming());
        QVERIFY(!shown(QStringLiteral("refine.error")));
        QVERIFY(!shown(QStringLiteral("refine.rechargeline")));
    }

    void fiveRoundsAtMost()
    {
        makeSheet(card());
        for (int i = 0; i < 5; ++i) {
            api->server.enqueue(kRefine, eventAnswer(doneEvent(700 + quint64(i), QStringLiteral("版本"), i + 1)));
            QVERIFY(!shown(QStringLiteral("refine.limit")));
            typeAndSend(QStringLiteral("第%1次").arg(i + 1));
            if (i == 4)
                QVERIFY(shown(QStringLiteral("refine.limit"))); // at once, while the fifth streams
            QTRY_VERIFY(!session().streaming());
        }
        QCOMPARE(text(QStringLiteral("refine.limit")), QStringLiteral("已达最大修改次数,建议重新生成"));
        auto *input = find<QLineEdit>(QStringLiteral("refine.input"));
        input->setText(QStringLiteral("第六次"));
        QVERIFY(!find<QAbstractButton>(QStringLiteral("refine.send"))->isEnabled());
        QTest::keyClick(input, Qt::Key_Return);
        session().send(QStringLiteral("第六次"));
        find<QAbstractButton>(QStringLiteral("refine.suggestion.2"))->click();
        QVERIFY(Settle::untilIdle(*api));
        QCOMPARE(api->server.requestsTo(kRefine).size(), 5);
        QCOMPARE(session().round(), 5);
        QVERIFY(!find<QAbstractButton>(QStringLiteral("refine.suggestion.0"))->isEnabled());
    }

    void blankFeedbackSendsNothing()
    {
        makeSheet(card());
        auto *input = find<QLineEdit>(QStringLiteral("refine.input"));
        QTest::keyClicks(input, QStringLiteral("   "));
        QVERIFY(!find<QAbstractButton>(QStringLiteral("refine.send"))->isEnabled());
        QTest::keyClick(input, Qt::Key_Return);
        session().send(QStringLiteral("\r\n \t"));
        QVERIFY(Settle::untilIdle(*api));
        QCOMPARE(api->server.requestCount(), 0);
        QCOMPARE(session().round(), 0);
    }

    void returnKeySends()
    {
        makeSheet(card());
        api->server.enqueue(kRefine, eventAnswer(doneEvent(800, QStringLiteral("回车版"), 1)));
        auto *input = find<QLineEdit>(QStringLiteral("refine.input"));
        input->setText(QStringLiteral("回车发"));
        QVERIFY(find<QAbstractButton>(QStringLiteral("refine.send"))->isEnabled());
        QTest::keyClick(input, Qt::Key_Return);
        QTRY_COMPARE(api->server.requestsTo(kRefine).size(), 1);
        QCOMPARE(body(0).value(u"feedback").toString(), QStringLiteral("回车发"));
    }

    // Opened, the keyboard is in the input; Tab then goes through the
    // visible controls only (nothing the user cannot see takes a stop), and
    // back round to the input.
    void opensWithTheKeyboardInTheInput()
    {
        makeSheet(card());
        sheet->show();
        sheet->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(sheet.get()));
        auto *input = find<QLineEdit>(QStringLiteral("refine.input"));
        QTRY_COMPARE(QApplication::focusWidget(), input);
        QStringList stops;
        for (int i = 0; i < 40; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *now = QApplication::focusWidget();
            if (now == input)
                break;
            QVERIFY2(qobject_cast<QAbstractButton *>(now) && KeyboardFocus::ringOn(now),
                     qPrintable(now->objectName() + QLatin1Char(' ') + QLatin1String(now->metaObject()->className())));
            stops.append(now->objectName());
        }
        QCOMPARE(QApplication::focusWidget(), input);
        QVERIFY2(stops.contains(QStringLiteral("refine.discard")), qPrintable(stops.join(u',')));
        QVERIFY2(stops.contains(QStringLiteral("refine.sheet.close")), qPrintable(stops.join(u',')));
        QVERIFY2(stops.contains(QStringLiteral("refine.suggestion.0")), qPrintable(stops.join(u',')));
    }

    // Closing the dialog mid-stream: the round is read to its end with
    // nothing shown and nothing put in the store.
    void closingMidStreamReadsOnQuietly()
    {
        makeSheet(card());
        api->server.enqueue(kRefine, TestServer::Response::stream(200, "text/event-stream"));
        typeAndSend(QStringLiteral("改"));
        QVERIFY(api->server.waitForStreams(1));
        QVERIFY(api->server.pushChunk(QStringLiteral("data: 一半\n\n").toUtf8()));
        QTRY_COMPARE(session().turns().at(0).text, QStringLiteral("一半"));
        const auto groups = store->groups();
        sheet.reset();
        TestMain::drainEvents();
        QCOMPARE(api->server.streamCount(), 1); // still being read
        QVERIFY(api->server.pushChunk(doneEvent(900, QStringLiteral("整段"), 2)));
        QVERIFY(api->server.finishStream());
        QTRY_COMPARE(api->server.openCount(), 0);
        TestMain::drainEvents();
        QCOMPARE(store->groups(), groups);
    }

    // The store's end (sign-out) aborts a round whose dialog is gone.
    void storeEndAbortsTheRound()
    {
        makeSheet(card());
        api->server.enqueue(kRefine, TestServer::Response::stream(200, "text/event-stream"));
        typeAndSend(QStringLiteral("改"));
        QVERIFY(api->server.waitForStreams(1));
        sheet.reset();
        store.reset();
        TestMain::drainEvents();
        QTRY_COMPARE(api->server.streamCount(), 0);
        QTRY_COMPARE(api->server.openCount(), 0);
    }

    // A failed adoption shows the store's reason, trimmed; the next click
    // repeats only the calls that failed and closes the dialog.
    void adoptFailureAndRetry()
    {
        makeStore(true);
        makeSheet(card());
        api->server.enqueue(kRefine, eventAnswer(doneEvent(501, QStringLiteral("新版"), 1)));
        typeAndSend(QStringLiteral("改"));
        QTRY_VERIFY(session().adopted().has_value());
        QTRY_VERIFY(!session().streaming());

        api->server.enqueue(kConfirm, TestServer::envelope(QJsonValue::Null, 1, QStringLiteral("  后端忙 \n")));
        QSignalSpy finished(sheet.get(), &QDialog::finished);
        find<QAbstractButton>(QStringLiteral("refine.adopt"))->click();
        QVERIFY(session().adopting());
        QCOMPARE(find<QAbstractButton>(QStringLiteral("refine.adopt"))->text(), QStringLiteral("采用中…"));
        QCOMPARE(find<QAbstractButton>(QStringLiteral("refine.adoptconfirm"))->accessibleDescription(),
                 QStringLiteral("采用中"));
        QTRY_VERIFY(!session().adopting());
        QCOMPARE(text(QStringLiteral("refine.error")), QStringLiteral("没采用上:后端忙"));
        QCOMPARE(finished.size(), 0);
        QCOMPARE(store->groups().at(0).cards.at(0).copy.id, quint64(501)); // replaced already

        api->server.enqueue(kConfirm, TestServer::envelope(QJsonValue::Null));
        find<QAbstractButton>(QStringLiteral("refine.adopt"))->click();
        QTRY_COMPARE(finished.size(), 1);
        const auto confirms = api->server.requestsTo(kConfirm);
        QCOMPARE(confirms.size(), 2);
        for (const auto &request : confirms) {
            QCOMPARE(request.jsonBody().toObject(), (QJsonObject{{QStringLiteral("oral_text_id"), 11},
                                                                 {QStringLiteral("confirmed"), false}}));
        }
        QVERIFY(!store->isConfirmed(501));
    }

    // 采用这一版 and 采用并选这条 look and read disabled until there is a
    // version to adopt; through the adopting spell they stay as they were
    // drawn and read 采用中.
    void adoptButtonsLookAndReadAsTheyAre()
    {
        makeStore(true);
        makeSheet(card());
        auto *adopt = find<LabelButton>(QStringLiteral("refine.adopt"));
        auto *adoptConfirm = find<LabelButton>(QStringLiteral("refine.adoptconfirm"));
        for (LabelButton *button : {adopt, adoptConfirm}) {
            QVERIFY(!button->isEnabled());
            QCOMPARE(button->accessibleDescription(), QStringLiteral("还没有可采用的版本"));
            QVERIFY(QAccessible::queryAccessibleInterface(button)->state().disabled);
        }
        const LabelButton::Look disabledConfirm = adoptConfirm->look();
        QVERIFY(adopt->drawnOpacity() < 1);
        const QImage faded = adopt->grab().toImage();

        api->server.enqueue(kRefine, eventAnswer(doneEvent(501, QStringLiteral("新版"), 1)));
        typeAndSend(QStringLiteral("改"));
        QTRY_VERIFY(!session().streaming());
        for (LabelButton *button : {adopt, adoptConfirm}) {
            QVERIFY(button->isEnabled());
            QCOMPARE(button->accessibleDescription(), QStringLiteral("可采用"));
            QCOMPARE(button->drawnOpacity(), 1.0);
        }
        QVERIFY(adoptConfirm->look().fill != disabledConfirm.fill);
        QVERIFY(adopt->grab().toImage() != faded);

        api->server.enqueue(kConfirm, TestServer::envelope(QJsonValue::Null, 1, QStringLiteral("忙")));
        adopt->click();
        QVERIFY(session().adopting());
        QCOMPARE(adopt->accessibleDescription(), QStringLiteral("采用中"));
        QCOMPARE(adopt->drawnOpacity(), 1.0);
        QTRY_VERIFY(!session().adopting());
        QCOMPARE(adopt->accessibleDescription(), QStringLiteral("可采用"));
    }

    void adoptAndPick()
    {
        makeStore(true);
        makeSheet(card());
        api->server.enqueue(kRefine, eventAnswer(doneEvent(501, QStringLiteral("新版"), 1)));
        typeAndSend(QStringLiteral("改"));
        QTRY_VERIFY(!session().streaming());
        api->server.setDefaultResponse(TestServer::envelope(QJsonValue::Null));
        QSignalSpy finished(sheet.get(), &QDialog::finished);
        find<QAbstractButton>(QStringLiteral("refine.adoptconfirm"))->click();
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(store->isConfirmed(501));
    }

    void adoptWithoutReason()
    {
        makeSheet(card());
        api->server.enqueue(kRefine, eventAnswer(doneEvent(501, QStringLiteral("新版"), 1)));
        typeAndSend(QStringLiteral("改"));
        QTRY_VERIFY(!session().streaming());
        store.reset(); // the store went: nothing to adopt into, no reason given
        find<QAbstractButton>(QStringLiteral("refine.adopt"))->click();
        QTRY_VERIFY(!session().adopting());
        QCOMPARE(text(QStringLiteral("refine.error")), QStringLiteral("没采用上,请再点一次"));
    }

    // The conversation is as high as its rows, between 200 and 300: a first
    // reply shows whole, the sheet growing with it; beyond 300 it scrolls.
    void conversationGrowsWithItsRows()
    {
        makeSheet(card());
        sheet->show();
        QVERIFY(QTest::qWaitForWindowExposed(sheet.get()));
        auto *area = find<QScrollArea>(QStringLiteral("refine.conversation"));
        QCOMPARE(area->height(), 200);
        const int sheetHeight = sheet->height();

        const QString reply = QStringLiteral("开头改成了一句直接的提问,中间删掉了价格,结尾加了一句让人留言的话。").repeated(2);
        api->server.enqueue(kRefine, eventAnswer(doneEvent(501, reply, 4)));
        typeAndSend(QStringLiteral("开头更冲一点"));
        QTRY_VERIFY(!session().streaming());
        TestMain::drainEvents();
        auto *text = find<QLabel>(QStringLiteral("refine.turn.0.text"));
        QCOMPARE(text->text(), reply);
        QVERIFY(area->height() > 200);
        QVERIFY(area->height() < 300);
        QVERIFY(sheet->height() > sheetHeight);
        // The whole reply in sight, nothing to scroll.
        const QRect shown(text->mapTo(area->viewport(), QPoint(0, 0)), text->size());
        QVERIFY(area->viewport()->rect().contains(shown));
        QCOMPARE(area->verticalScrollBar()->maximum(), 0);

        // Another round: at most 300 high, the rest scrolls.
        api->server.enqueue(kRefine, eventAnswer(doneEvent(502, reply + reply, 3)));
        typeAndSend(QStringLiteral("再长一点"));
        QTRY_VERIFY(!session().streaming());
        TestMain::drainEvents();
        QCOMPARE(area->height(), 300);
        QVERIFY(area->verticalScrollBar()->maximum() > 0);
    }

    // Rounds that make the conversation grow, five openings over: the sheet
    // never reaches past its screen's free area. Where the platform places
    // it (Wayland, the compositor keeping its top where it put it) it keeps
    // the height it opened with; everywhere the conversation grows only into
    // the room the sheet has and scrolls beyond it, and 存草稿, 采用这一版 and
    // 采用并选这条 stay whole inside the sheet.
    void staysWithinItsScreenAsRoundsCome()
    {
        const QString reply = QStringLiteral("开头改成了一句直接的提问,中间删掉了价格,结尾加了一句让人留言的话。").repeated(3);
        for (int opening = 0; opening < 5; ++opening) {
            makeSheet(card());
            sheet->show();
            QVERIFY(QTest::qWaitForWindowExposed(sheet.get()));
            TestMain::drainEvents();
            const int opened = sheet->height();
            const QRect screen = sheet->screen()->availableGeometry();
            QVERIFY2(opened <= screen.height(), qPrintable(QStringLiteral("%1 > %2").arg(opened).arg(screen.height())));
            auto *area = find<QScrollArea>(QStringLiteral("refine.conversation"));
            for (int round = 0; round < 2; ++round) {
                api->server.enqueue(kRefine, eventAnswer(doneEvent(quint64(601 + round), reply.repeated(round + 1), 4 - round)));
                typeAndSend(round == 0 ? QStringLiteral("开头更冲一点") : QStringLiteral("再长一点"));
                QTRY_VERIFY(!session().streaming());
                TestMain::drainEvents();
            }
            if (Sheet::placedByPlatform())
                QCOMPARE(sheet->height(), opened);
            QVERIFY(sheet->height() <= screen.height());
            for (const char *name : {"refine.discard", "refine.adopt", "refine.adoptconfirm"}) {
                auto *button = find<QWidget>(QLatin1String(name));
                QVERIFY(button && button->isVisible());
                const QRect at(button->mapTo(sheet.get(), QPoint(0, 0)), button->size());
                QVERIFY2(sheet->rect().contains(at), name);
                QCOMPARE(button->height(), 38);
            }
            // The conversation is given no less than it asks for, and what
            // it cannot show scrolls.
            QVERIFY(area->height() >= area->minimumHeight());
            if (area->widget()->height() > area->viewport()->height())
                QVERIFY(area->verticalScrollBar()->maximum() > 0);
            sheet.reset();
            TestMain::drainEvents();
        }
    }

    // A long finished reply is laid out once per width it is given: the
    // sheet's layouts ask its height again and again, and laying out
    // thousands of characters for each ask held the window for frames.
    void longReplyIsLaidOutOncePerWidth()
    {
        makeSheet(card());
        sheet->show();
        QVERIFY(QTest::qWaitForWindowExposed(sheet.get()));
        const QString reply = QStringLiteral("开头改成了一句直接的提问,中间删掉了价格,结尾加了一句让人留言的话。").repeated(150);
        api->server.enqueue(kRefine, eventAnswer(doneEvent(501, reply, 4)));
        typeAndSend(QStringLiteral("再长一点"));
        QTRY_VERIFY(!session().streaming());
        TestMain::drainEvents();
        auto *text = qobject_cast<WrappedLabel *>(find<QLabel>(QStringLiteral("refine.turn.0.text")));
        QVERIFY(text);
        QCOMPARE(text->text(), reply);
        const int made = text->layoutsMade();

        // Laid out and painted again at the same width: nothing laid anew.
        text->updateGeometry();
        sheet->update();
        TestMain::drainEvents();
        QVERIFY(text->grab().size() == text->size());
        QCOMPARE(text->layoutsMade(), made);
    }

    void layoutTexts()
    {
        makeSheet(ReviewCardRef{11, QString(), QStringLiteral("只有正文"), QStringLiteral("号1"),
                                QStringLiteral("已确定")});
        QCOMPARE(text(QStringLiteral("refine.subtitle")), QStringLiteral("号1 · 已确定 · 说一句话,AI 改给你看"));
        QVERIFY(!sheet->findChild<QLabel *>(QStringLiteral("refine.original.title")));
        QCOMPARE(text(QStringLiteral("refine.original.text")), QStringLiteral("只有正文"));
        QCOMPARE(find<QLabel>(QStringLiteral("refine.original.text"))->textFormat(), Qt::PlainText);
        QCOMPARE(find<QAbstractButton>(QStringLiteral("refine.adopt"))->accessibleDescription(),
                 QStringLiteral("还没有可采用的版本"));
        QVERIFY(!find<QAbstractButton>(QStringLiteral("refine.adopt"))->isEnabled());
        QVERIFY(find<QAbstractButton>(QStringLiteral("refine.discard"))->isEnabled());
        QCOMPARE(sheet->width(), RefineSheet::kWidth);
        QSignalSpy finished(sheet.get(), &QDialog::finished);
        find<QAbstractButton>(QStringLiteral("refine.discard"))->click();
        QCOMPARE(finished.size(), 1);
    }
};

TESSARAN_TEST_MAIN(TestRefineSheet)
#include "tst_refinesheet.moc"
