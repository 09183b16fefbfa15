#include "client/Json.h"
#include "copywriting/CopywritingRecords.h"
#include "copywriting/LinkInfoService.h"
#include "copywriting/RefineFrame.h"
#include "support/TestMain.h"

#include <QJsonDocument>
#include <QTest>

namespace {

QJsonValue parse(const QByteArray &json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
}

template<class T>
bool decodes(const QByteArray &json)
{
    try {
        T::fromJson(parse(json));
        return true;
    } catch (const Json::DecodeError &) {
        return false;
    }
}

} // namespace

class TestCopyRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decoding_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::newRow("copy minimal") << "OralCopy" << QByteArray(R"({"id":1,"text":"t"})") << true;
        QTest::newRow("copy without text") << "OralCopy" << QByteArray(R"({"id":1})") << false;
        QTest::newRow("copy quoted id") << "OralCopy" << QByteArray(R"({"id":"1","text":"t"})") << false;
        QTest::newRow("copy negative id") << "OralCopy" << QByteArray(R"({"id":-1,"text":"t"})") << false;
        QTest::newRow("copy title number") << "OralCopy" << QByteArray(R"({"id":1,"text":"t","title":3})") << false;
        QTest::newRow("copy nulls") << "OralCopy" << QByteArray(R"({"id":1,"text":"t","title":null,"type":null,"confirmed_at":null})") << true;
        QTest::newRow("page copy without text") << "OralHashPage" << QByteArray(R"({"list":[{"id":1}],"status":2})") << false;
        QTest::newRow("page without status") << "OralHashPage" << QByteArray(R"({"list":[]})") << false;
        QTest::newRow("page status 5") << "OralHashPage" << QByteArray(R"({"list":[],"status":5})") << true;
        QTest::newRow("hash empty") << "GenStartRes" << QByteArray(R"({"hash":""})") << true;
        QTest::newRow("hash missing") << "GenStartRes" << QByteArray(R"({})") << false;
        QTest::newRow("idea empty object") << "InspireAddedRes" << QByteArray(R"({})") << true;
        QTest::newRow("idea quoted id") << "InspireAddedRes" << QByteArray(R"({"id":"3"})") << false;
        QTest::newRow("history quoted id") << "HistoryRow" << QByteArray(R"({"id":"1"})") << false;
        QTest::newRow("history has_video text") << "HistoryRow" << QByteArray(R"({"id":1,"has_video":"1"})") << false;
        QTest::newRow("history lenient") << "HistoryRow" << QByteArray(R"({"id":1,"text":null,"tpa_id":"5"})") << true;
        QTest::newRow("history page without index") << "OralTextListPage" << QByteArray(R"({"list":[],"count":0,"size":1})") << false;
        QTest::newRow("history page without size") << "OralTextListPage" << QByteArray(R"({"list":[],"count":0,"index":1})") << false;
        QTest::newRow("history page empty") << "OralTextListPage" << QByteArray(R"({"list":[],"count":0,"index":1,"size":20})") << true;
        QTest::newRow("history page bad row") << "OralTextListPage"
                                              << QByteArray(R"({"list":[{"id":1,"has_video":"x"}],"count":1,"index":1,"size":20})") << false;
        QTest::newRow("link info nulls") << "LinkVideoInfo" << QByteArray(R"({"title":null,"play_count":null})") << true;
        QTest::newRow("link info numeric aweme") << "LinkVideoInfo" << QByteArray(R"({"aweme_id":5})") << false;
        QTest::newRow("link info text count") << "LinkVideoInfo" << QByteArray(R"({"play_count":"5"})") << false;
    }

    void decoding()
    {
        QFETCH(QString, record);
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        bool got = false;
        if (record == "OralCopy")
            got = decodes<OralCopy>(json);
        else if (record == "OralHashPage")
            got = decodes<OralHashPage>(json);
        else if (record == "GenStartRes")
            got = decodes<GenStartRes>(json);
        else if (record == "InspireAddedRes")
            got = decodes<InspireAddedRes>(json);
        else if (record == "HistoryRow")
            got = decodes<HistoryRow>(json);
        else if (record == "OralTextListPage")
            got = decodes<OralTextListPage>(json);
        else if (record == "LinkVideoInfo")
            got = decodes<LinkVideoInfo>(json);
        else
            QFAIL("unknown record");
        QCOMPARE(got, ok);
    }

    void lenientHistoryRow()
    {
        const HistoryRow row = HistoryRow::fromJson(parse(R"({"id":1,"text":null,"tpa_id":"5"})"));
        QCOMPARE(row.text, QString());
        QCOMPARE(row.tpaId, quint64(0));
        QCOMPARE(row.usedTaskId, quint64(0));
        QCOMPARE(row.hasVideo, 0);
        QCOMPARE(row.platformCode, QString());
        QCOMPARE(row.dedupKey, QString());
        QVERIFY(!row.title && !row.type && !row.confirmedAt && !row.nickname && !row.createdAt && !row.avatar);
        QCOMPARE(HistoryRow::fromJson(parse(R"({"id":1,"tpa_id":-3,"text":4})")).tpaId, quint64(0));
    }

    void copyEquality()
    {
        const OralCopy a = OralCopy::fromJson(parse(R"({"id":1,"text":"t"})"));
        OralCopy b = a;
        b.confirmedAt = QStringLiteral("x");
        QVERIFY(a != b);
        OralCopy c = a;
        c.title = QString();
        QVERIFY(a != c);
        QCOMPARE(InspireAddedRes::fromJson(parse(R"({"id":0})")).id, std::optional<quint64>(0));
    }

    void refineEventForms()
    {
        QCOMPARE(decodeRefineEvent(QStringLiteral("error:")), RefineFrame::error(QString()));
        QCOMPARE(decodeRefineEvent(QStringLiteral("meta:")), RefineFrame::ignored());
        QCOMPARE(decodeRefineEvent(QStringLiteral("no colon")), RefineFrame::text(QStringLiteral("no colon")));
        QCOMPARE(decodeRefineEvent(QStringLiteral("Error:x")), RefineFrame::ignored());
        QCOMPARE(decodeRefineDone(QStringLiteral("[1]")), RefineFrame::error(QStringLiteral("响应解析失败")));
        QVERIFY(RefineFrame::text("a") != RefineFrame::error("a"));
    }
};

TESSARAN_TEST_MAIN(TestCopyRecords)
#include "tst_copyrecords.moc"
