/*
 * Checks how JSON answers of the video service turn into C++ records, and above all what happens
 * when a field is missing, null or of the wrong kind. A snippet of JSON text goes through json()
 * and a record's static fromJson, and decode() turns a Json::DecodeError into an empty optional
 * that a test can compare. The cases separate three outcomes: the value is kept, it falls back to
 * a default, or the whole record fails. Slots ending in _data supply rows to the slot of the same
 * name, with with() splicing the value under test into a small base object. The last test sends
 * the same kind of data through APIClient::unwrap, where a decode failure has to surface as an
 * APIError.
 */
#include "client/APIClient.h"
#include "client/Json.h"
#include "support/TestMain.h"
#include "videoservice/TaskRecords.h"
#include "videoservice/VideoRecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <functional>
#include <optional>

// Needed for the optional-valued columns below: addColumn and QFETCH carry row values through Qt's
// metatype system.
Q_DECLARE_METATYPE(std::optional<bool>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Any JSON text, also a bare value ("2.5", "null").
QJsonValue json(const QByteArray &text)
{
    // QJsonDocument takes only an object or an array at the top level, so the text is wrapped as
    // the value of "v" and taken out again. Without the wrapper a bare 2.5 would be a parse error.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson("{\"v\":" + text + "}", &error);
    // Broken test text ends the run here, so that it can't pass for a record that rightly refused
    // its input. Empty text counts as broken too, since it leaves "v" without a value.
    if (error.error != QJsonParseError::NoError)
        qFatal("bad JSON in test: %s", text.constData());
    return doc.object().value(QStringLiteral("v"));
}

// Runs T::fromJson and reports failure as an empty optional. Only Json::DecodeError is caught; an
// exception of another type goes on to the test framework and shows up as an error there.
template<class T>
std::optional<T> decode(const QByteArray &text)
{
    try {
        return T::fromJson(json(text));
    } catch (const Json::DecodeError &) {
        return std::nullopt;
    }
}

// An object with `key: value` spliced into base (which ends in "}").
QByteArray with(const QByteArray &base, const QByteArray &key, const QByteArray &value)
{
    // A null QByteArray, as in the "missing" rows, means the key is left out altogether. That
    // differs from the text "null", which adds the key with a JSON null.
    if (value.isNull())
        return base;
    // Cuts off the first and last byte, so base must start with "{" and have nothing after its
    // "}". {"id":7} with is_default and 1 becomes {"id":7,"is_default":1}; a base of {} leaves
    // inner empty and gets no comma.
    const QByteArray inner = base.sliced(1, base.size() - 2).trimmed();
    return "{" + inner + (inner.isEmpty() ? "" : ",") + "\"" + key + "\":" + value + "}";
}

// The number-or-flag fields, each read from an object that holds "is_default"
// (or "discarded") set to the value under test.
using FlagReader = std::function<bool(const QByteArray &value)>;

// Hides the record type behind FlagReader, so that one table can hold readers for unrelated
// records. The member pointer selects the field to return, and the lambda keeps its own copies of
// base and key because it outlives this call.
template<class T>
FlagReader flagOf(QByteArray base, QByteArray key, bool T::*field)
{
    return [base, key, field](const QByteArray &value) {
        // These fields must read a bad value as false and never fail their record, so an empty
        // result is itself an error. The lambda returns bool, which rules out the QVERIFY macros
        // with their plain return, hence qFatal.
        const auto record = decode<T>(with(base, key, value));
        if (!record)
            qFatal("a number-or-flag field failed its record");
        return (*record).*field;
    };
}

// A complete set of preferences. The ids run from 1 to 5 without repeats, so two swapped fields
// would show up in a comparison.
const QByteArray kGenPrefs = R"({"avatar_id":1,"face_asset_id":2,"voice_asset_id":3,"ref_mode":"scene",)"
                             R"("ref_asset_id":4,"scene_id":5,"scene_type":"user"})";

} // namespace

class TestVideoRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rule in these rows: true and non-zero whole numbers give true, and everything else tried
    // here gives false without an error.
    void numberOrFlag_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("expected");
        QTest::newRow("1") << QByteArray("1") << true;
        QTest::newRow("-3") << QByteArray("-3") << true;
        QTest::newRow("0") << QByteArray("0") << false;
        QTest::newRow("true") << QByteArray("true") << true;
        QTest::newRow("false") << QByteArray("false") << false;
        // A fraction is not cut down to a whole number first; 2 would have given true.
        QTest::newRow("2.5") << QByteArray("2.5") << false;
        QTest::newRow("text 1") << QByteArray(R"("1")") << false;
        QTest::newRow("null") << QByteArray("null") << false;
        QTest::newRow("missing") << QByteArray() << false;
        QTest::newRow("array") << QByteArray("[1]") << false;
        // The largest signed 64-bit value must still count as a whole number. Read through a
        // double it would round up to 2^63 and fall out of range.
        QTest::newRow("2^63-1") << QByteArray("9223372036854775807") << true;
        // 2^64 fits no 64-bit integer, so it is treated like any other unusable value.
        QTest::newRow("beyond 64 bits") << QByteArray("18446744073709551616") << false;
    }

    void numberOrFlag()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, expected);
        // The base "{}" also shows that none of these records needs another field in order to
        // decode.
        const QList<std::pair<const char *, FlagReader>> readers{
            {"face", flagOf<AvatarFaceAsset>("{}", "is_default", &AvatarFaceAsset::isDefault)},
            {"voice", flagOf<AvatarVoiceAsset>("{}", "is_default", &AvatarVoiceAsset::isDefault)},
            {"triview", flagOf<TriviewSet>("{}", "is_default", &TriviewSet::isDefault)},
            {"outfit", flagOf<AvatarOutfit>("{}", "is_default", &AvatarOutfit::isDefault)},
            {"meta", flagOf<AvatarDetail::Meta>("{}", "is_default", &AvatarDetail::Meta::isDefault)},
            {"commit", flagOf<TriviewCommitResult>("{}", "is_default", &TriviewCommitResult::isDefault)},
            {"voice upload", flagOf<VoiceUploadResult>("{}", "is_default", &VoiceUploadResult::isDefault)},
            {"scene upload", flagOf<SceneUploadResult>("{}", "is_default", &SceneUploadResult::isDefault)},
            {"outfit upload", flagOf<AvatarOutfitUploadResult>("{}", "is_default", &AvatarOutfitUploadResult::isDefault)},
            {"segment", flagOf<SegStatus>("{}", "discarded", &SegStatus::discarded)},
        };
        // One data row covers all the readers, so the message has to name the record as well as
        // the value. The first mismatch ends the row.
        for (const auto &[name, read] : readers) {
            if (read(value) != expected)
                QFAIL(qPrintable(QStringLiteral("%1 read %2 wrongly").arg(QLatin1String(name), QString::fromUtf8(value))));
        }
    }

    // "is_default" of an avatar list entry: optional, and a value that is
    // neither a whole number nor a boolean fails the entry.
    void avatarItemDefault_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<std::optional<bool>>("expected");
        QTest::newRow("true") << QByteArray("true") << true << std::optional<bool>(true);
        QTest::newRow("1") << QByteArray("1") << true << std::optional<bool>(true);
        QTest::newRow("0") << QByteArray("0") << true << std::optional<bool>(false);
        // Missing and null both leave the optional empty, which stays distinct from the explicit
        // false that 0 gives.
        QTest::newRow("missing") << QByteArray() << true << std::optional<bool>();
        QTest::newRow("null") << QByteArray("null") << true << std::optional<bool>();
        // Where decodes is false, the expected column is only a filler and is not compared.
        QTest::newRow("text 1") << QByteArray(R"("1")") << false << std::optional<bool>();
        QTest::newRow("2.5") << QByteArray("2.5") << false << std::optional<bool>();
        QTest::newRow("object") << QByteArray("{}") << false << std::optional<bool>();
    }

    void avatarItemDefault()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, decodes);
        QFETCH(std::optional<bool>, expected);
        // The base carries an id because an entry without one fails by itself, which would hide
        // the effect of is_default.
        const auto item = decode<AvatarItem>(with(R"({"id":7})", "is_default", value));
        QCOMPARE(item.has_value(), decodes);
        if (item)
            QCOMPARE(item->isDefault, expected);
        // One failing entry fails the whole list.
        const auto list = decode<AvatarListRes>("{\"avatars\":[{\"id\":1}," + with(R"({"id":7})", "is_default", value) + "]}");
        // The first entry, {"id":1}, is valid, so the result of the list hangs on the second one
        // alone.
        QCOMPARE(list.has_value(), decodes);
    }

    // Plain fields are lenient: a null name reads as empty text, and the text "2" for status reads
    // as 0. Optional fields are strict: absent is fine, but a number in voice_url fails the entry.
    // The id is required.
    void avatarItemFields()
    {
        const auto item = decode<AvatarItem>(R"({"id":7,"name":null,"status":"2","face_count":3,"voice_url":"v"})");
        QVERIFY(item);
        QCOMPARE(item->name, QString());
        QCOMPARE(item->status, qint64(0));
        QCOMPARE(item->faceCount, qint64(3));
        QCOMPARE(item->voiceURL, std::optional<QString>(QStringLiteral("v")));
        QCOMPARE(item->defaultFaceURL, std::optional<QString>());
        QCOMPARE(decode<AvatarItem>(R"({"id":7,"name":5})")->name, QString());
        QVERIFY(!decode<AvatarListRes>(R"({"avatars":[{"id":1},{"name":"x"}]})"));
        QVERIFY(!decode<AvatarItem>(R"({"id":7,"voice_url":3})")); // optional of the wrong kind
        QVERIFY(!decode<AvatarItem>("[]"));
    }

    // Every required field of the generation preferences.
    void genPrefsRequired_data()
    {
        QTest::addColumn<QString>("key");
        // Each key is also the row's name, so a failing row tells which field was not enforced.
        for (const char *key : {"avatar_id", "face_asset_id", "voice_asset_id", "ref_mode", "ref_asset_id", "scene_id", "scene_type"})
            QTest::newRow(key) << QString::fromLatin1(key);
    }

    void genPrefsRequired()
    {
        QFETCH(QString, key);
        QJsonObject o = json(kGenPrefs).toObject();
        const auto full = GenPrefs::fromJson(o);
        // Confirms first that the untouched object decodes, so the exceptions below can only come
        // from the changed key.
        QCOMPARE(full, (GenPrefs{1, 2, 3, QStringLiteral("scene"), 4, 5, QStringLiteral("user")}));
        o.remove(key);
        QVERIFY_THROWS_EXCEPTION(Json::DecodeError, GenPrefs::fromJson(o));
        // Puts the removed key back, now as text. A numeric field must refuse "12" and not convert
        // it to 12.
        o.insert(key, QStringLiteral("12")); // no kind conversion
        // For these two keys text is the right kind and "12" would be accepted, so they are left
        // out of the check.
        if (key != QStringLiteral("ref_mode") && key != QStringLiteral("scene_type"))
            QVERIFY_THROWS_EXCEPTION(Json::DecodeError, GenPrefs::fromJson(o));
    }

    // A batch row is the preferences object with two more ids in it. Dropping effective_avatar_id
    // fails the whole batch, unlike the lists in defaultLists().
    void genPrefsBatch()
    {
        QJsonObject item = json(kGenPrefs).toObject();
        item.insert(QStringLiteral("tpa_id"), 9);
        item.insert(QStringLiteral("effective_avatar_id"), 11);
        QJsonObject res{{QStringLiteral("list"), QJsonArray{item}}};
        const GenPrefsBatchRes ok = GenPrefsBatchRes::fromJson(res);
        QCOMPARE(ok.list.size(), 1);
        QCOMPARE(ok.list.first().tpaId, quint64(9));
        QCOMPARE(ok.list.first().effectiveAvatarId, quint64(11));
        item.remove(QStringLiteral("effective_avatar_id"));
        // The array holds its own copy of item, so removing the key above does not reach res until
        // the list is built anew.
        res.insert(QStringLiteral("list"), QJsonArray{item});
        QVERIFY_THROWS_EXCEPTION(Json::DecodeError, GenPrefsBatchRes::fromJson(res));
    }

    // Default-mode lists take their default whole when one element fails.
    void defaultLists()
    {
        // Three ways to an empty list without failing the record: faces is null, voices is absent,
        // and triviews has the element 3, which also costs it the valid {"id":1}. The outfits are
        // sound and stay.
        const auto detail = decode<AvatarDetail>(
            R"({"avatar":{"id":3,"fullbody_url":""},"faces":null,"triviews":[{"id":1},3],"outfits":[{"id":4,"is_default":1}]})");
        QVERIFY(detail);
        QVERIFY(detail->faces.isEmpty());
        QVERIFY(detail->voices.isEmpty());
        QVERIFY(detail->triviews.isEmpty());
        QCOMPARE(detail->outfits.size(), 1);
        QVERIFY(detail->outfits.first().isDefault);
        // Empty text is kept as a present value here, while a missing or wrongly typed
        // fullbody_url gives an empty optional. The avatar object itself is required, as the last
        // two checks of this group show.
        QCOMPARE(detail->avatar.fullbodyURL, std::optional<QString>(QString()));
        QCOMPARE(decode<AvatarDetail>(R"({"avatar":{}})")->avatar.fullbodyURL, std::optional<QString>());
        QCOMPARE(decode<AvatarDetail>(R"({"avatar":{"fullbody_url":5}})")->avatar.fullbodyURL, std::optional<QString>());
        QVERIFY(!decode<AvatarDetail>(R"({"faces":[]})"));
        QVERIFY(!decode<AvatarDetail>(R"({"avatar":3})"));

        // In a task status the number 1 does not count as true for cancellable, unlike in the
        // number-or-flag fields. Numbers sent as text become 0 and are not parsed.
        const auto status = decode<TaskStatus>(R"({"segments":[{"seg_index":1},"bad"],"cancellable":1,"refunded_tokens":"5","oral_text_id":"77"})");
        QVERIFY(status);
        QVERIFY(status->segments.isEmpty());
        QVERIFY(!status->cancellable);
        QCOMPARE(status->refundedTokens, qint64(0));
        QCOMPARE(status->oralTextId, quint64(0));
        QVERIFY(decode<TaskStatus>(R"({"segments":null})")->segments.isEmpty());
        // An empty object is a valid segment with default values, so it does not bring down the
        // list as the text "bad" did above.
        const auto segments = decode<TaskStatus>(R"({"segments":[{},{"seg_index":2,"status":"failed"}],"cancellable":true})");
        QCOMPARE(segments->segments.size(), 2);
        QCOMPARE(segments->segments.at(0), SegStatus());
        QCOMPARE(segments->segments.at(1).segIndex, qint64(2));
        QVERIFY(segments->cancellable);

        QCOMPARE(decode<TriviewSetListRes>(R"({"list":[{"id":1},null]})")->list.size(), 0);
        QCOMPARE(decode<TriviewSetListRes>(R"({"list":[{"id":1},{"id":2}]})")->list.size(), 2);
        QCOMPARE(decode<AvatarOutfitListRes>(R"({})")->list.size(), 0);
    }

    void benchPage_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("cursor");
        QTest::addColumn<bool>("hasMore");
        // "0" is the cursor's default, not empty text.
        QTest::newRow("empty") << QByteArray("{}") << 0 << QStringLiteral("0") << false;
        QTest::newRow("full") << QByteArray(R"({"list":[{"aweme_id":"a","digg":3}],"next_cursor":"c9","has_more":true})") << 1
                              << QStringLiteral("c9") << true;
        // A failure among the elements empties the list only; the cursor c2 and has_more are still
        // read from the same page.
        QTest::newRow("bad element") << QByteArray(R"({"list":[{"aweme_id":"a"},{"desc":"x"}],"next_cursor":"c2","has_more":true})")
                                     << 0 << QStringLiteral("c2") << true;
        // Values of the wrong kind take the defaults: the number 5 is not turned into the text
        // "5", and 1 is not taken for true.
        QTest::newRow("cursor number, has_more 1") << QByteArray(R"({"next_cursor":5,"has_more":1})") << 0
                                                   << QStringLiteral("0") << false;
        // Empty text is of the right kind, so it is kept and not replaced by "0".
        QTest::newRow("cursor empty text") << QByteArray(R"({"next_cursor":""})") << 0 << QString() << false;
    }

    void benchPage()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, count);
        QFETCH(QString, cursor);
        QFETCH(bool, hasMore);
        const auto page = decode<BenchVideoPage>(text);
        QVERIFY(page);
        QCOMPARE(page->list.size(), count);
        QCOMPARE(page->nextCursor, cursor);
        QCOMPARE(page->hasMore, hasMore);
    }

    void scenes()
    {
        // Both lists must be present, and one bad element fails the page. Here is_default is an
        // optional whole number, so true and "1" are refused, while 1 is kept as the number and
        // not as a flag.
        QVERIFY(!decode<ScenePage>(R"({"preset":[]})"));
        QVERIFY(!decode<ScenePage>(R"({"preset":[],"user":[{"id":1,"is_default":true}]})"));
        QVERIFY(!decode<ScenePage>(R"({"preset":[],"user":[{"id":1,"is_default":"1"}]})"));
        QVERIFY(!decode<ScenePage>(R"({"preset":[{"name":"x"}],"user":[]})"));
        const auto page = decode<ScenePage>(R"({"preset":[{"id":1,"is_default":1,"tpa_id":7,"name":null}],"user":[]})");
        QVERIFY(page);
        QCOMPARE(page->preset.first().isDefault, std::optional<qint64>(1));
        QCOMPARE(page->preset.first().tpaId, std::optional<quint64>(7));
        QCOMPARE(page->preset.first().name, std::optional<QString>());
    }

    // The status falls back to 2 when it is absent, null or text. Whole numbers pass unchanged, so
    // a row expecting 2 can't be mistaken for one that read its input.
    void sceneUploadStandardize_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("missing") << QByteArray() << qint64(2);
        QTest::newRow("text 1") << QByteArray(R"("1")") << qint64(2);
        QTest::newRow("null") << QByteArray("null") << qint64(2);
        QTest::newRow("1") << QByteArray("1") << qint64(1);
        QTest::newRow("3") << QByteArray("3") << qint64(3);
    }

    void sceneUploadStandardize()
    {
        QFETCH(QByteArray, value);
        QFETCH(qint64, expected);
        const auto result = decode<SceneUploadResult>(with(R"({"scene_id":5})", "standardize_status", value));
        QVERIFY(result);
        QCOMPARE(result->standardizeStatus, expected);
        QCOMPARE(result->sceneId, quint64(5));
    }

    void smallAnswers()
    {
        // The name is required, yet a scene_id of the wrong kind only reads as 0, as the next
        // check shows with "12".
        QVERIFY(!decode<SceneRenameRes>(R"({"scene_id":12})"));
        QCOMPARE(decode<SceneRenameRes>(R"({"scene_id":"12","name":"n"})")->sceneId, quint64(0));
        QCOMPARE(decode<TriviewSetDefaultRes>("{}")->defaultId, quint64(0));
        QCOMPARE(decode<TriviewSetDeleteRes>(R"({"new_default_id":4})")->newDefaultId, quint64(4));
        QCOMPARE(decode<CancelRes>("{}")->refundedTokens, qint64(0));
        QCOMPARE(decode<CreateBatchRes>(R"({"batch_id":"9","name":"b"})")->batchId, quint64(0));
        // Null is not an object and fails, even though an empty object is accepted with a refund
        // of 0.
        QVERIFY(!decode<CancelRes>("null"));
        QVERIFY(!decode<GoldTokenRes>("{}"));
        // The amount has no fallback: missing, text and fractions all fail, so a bad answer can't
        // be read as a balance of 0. Negative amounts are valid.
        QVERIFY(!decode<GoldTokenRes>(R"({"amount":"250"})"));
        QVERIFY(!decode<GoldTokenRes>(R"({"amount":2.5})"));
        QCOMPARE(decode<GoldTokenRes>(R"({"amount":-150})")->amount, qint64(-150));
        QVERIFY(!decode<TriviewStageResult>("{}"));
        QVERIFY(!decode<RefPreviewRes>(R"({"play_url":null})"));
        QVERIFY(!decode<RefPrepareRes>(R"({"id":1})"));
    }

    void referenceStatus_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<std::optional<QString>>("message");
        QTest::newRow("missing") << QByteArray(R"({"id":1,"status":2})") << true << std::optional<QString>();
        QTest::newRow("null") << QByteArray(R"({"id":1,"status":2,"error_msg":null})") << true << std::optional<QString>();
        QTest::newRow("text") << QByteArray(R"({"id":1,"status":2,"error_msg":"bad"})") << true
                              << std::optional<QString>(QStringLiteral("bad"));
        // Being optional covers absence and null but not a value of another kind; 7 fails the
        // record and is not dropped.
        QTest::newRow("number") << QByteArray(R"({"id":1,"status":2,"error_msg":7})") << false << std::optional<QString>();
        QTest::newRow("no status") << QByteArray(R"({"id":1})") << false << std::optional<QString>();
    }

    void referenceStatus()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, decodes);
        QFETCH(std::optional<QString>, message);
        const auto res = decode<RefStatusRes>(text);
        QCOMPARE(res.has_value(), decodes);
        // Rows that are meant to fail have no record to look into; the comparison above has
        // already settled them.
        if (res)
            QCOMPARE(res->errorMsg, message);
    }

    void taskList()
    {
        const auto row = decode<TaskListItem>("{}");
        QVERIFY(row);
        QCOMPARE(*row, TaskListItem());
        // Here empty text counts as no avatar, unlike fullbody_url in AvatarDetail, which keeps
        // it.
        QCOMPARE(decode<TaskListItem>(R"({"avatar":""})")->avatar, std::optional<QString>());
        QCOMPARE(decode<TaskListItem>("{\"avatar\":\"https://a/b.png\"}")->avatar,
                 std::optional<QString>(QStringLiteral("https://a/b.png")));
        QCOMPARE(decode<TaskListItem>(R"({"task_id":123})")->taskId, QString());
        // A negative id becomes 0. A plain cast of -1 to quint64 would give 18446744073709551615,
        // which looks like a real id. The batch id is the signed 64-bit maximum and must arrive
        // without rounding.
        const auto ids = decode<TaskListItem>(R"({"tpa_id":-1,"batch_id":9223372036854775807})");
        QCOMPARE(ids->tpaId, quint64(0));
        QCOMPARE(ids->batchId, quint64(9223372036854775807ULL));
        QVERIFY(!decode<TaskListItem>("3"));

        // Task lists are strict where the lists of AvatarDetail are lenient: a wrong kind, a bad
        // element or a total sent as text fails the answer. A missing total stays an empty
        // optional, so it can be told from a count of 0.
        QVERIFY(!decode<TaskListRes>(R"({"list":3})"));
        QVERIFY(!decode<TaskListRes>(R"({"list":[{}, 3]})"));
        QVERIFY(!decode<TaskListRes>(R"({"list":[],"total":"12"})"));
        QCOMPARE(decode<TaskListRes>(R"({"list":[{}]})")->total, std::optional<qint64>());
        QCOMPARE(decode<TaskListRes>(R"({"list":[],"total":12})")->total, std::optional<qint64>(12));
        QVERIFY(!decode<BatchListRes>(R"({"list":null})"));
        QCOMPARE(decode<BatchListRes>(R"({"list":[{"id":2,"kind":"video","planned_count":"3"}]})")->list.first().plannedCount,
                 qint64(0));
    }

    // Decoding takes two steps here. The wire record checks the kinds of the fields, and fromWire
    // then fills in defaults, so that an empty answer equals a default-constructed result. One
    // wire type feeds both CreateTaskResult and RerunResult.
    void createAndRegenWires()
    {
        const auto empty = decode<CreateTaskWire>("{}");
        QVERIFY(empty);
        QCOMPARE(CreateTaskResult::fromWire(*empty), CreateTaskResult());
        QCOMPARE(RerunResult::fromWire(*empty), RerunResult());
        QVERIFY(!decode<CreateTaskWire>(R"({"task_id":55})"));
        QVERIFY(decode<CreateTaskWire>(R"({"task_id":null,"insufficient":null})"));

        const auto needOnly = CreateTaskResult::fromWire(*decode<CreateTaskWire>(R"({"insufficient":true,"need_tokens":300})"));
        // need_tokens must land in its own member, the fourth, and leave the other amounts at 0.
        QCOMPARE(needOnly, (CreateTaskResult{true, QString(), 0, 300, 0}));
        // With both amounts present, the 120 charged in advance must not be replaced by the 300
        // needed.
        const auto both = CreateTaskResult::fromWire(*decode<CreateTaskWire>(R"({"cost_pre_charged":120,"need_tokens":300})"));
        QCOMPARE(both.costPreCharged, qint64(120));
        const auto rerun = RerunResult::fromWire(*decode<CreateTaskWire>(R"({"task_id":"9","resplit":true,"shortage_tokens":80})"));
        // A rerun result is a create result plus the resplit flag, so the fields they share are
        // compared through the nested value.
        QCOMPARE(rerun, (RerunResult{CreateTaskResult{false, QStringLiteral("9"), 0, 0, 80}, true}));

        QVERIFY(!decode<RegenWire>(R"({"regen_count":"2"})"));
        // At the wire level a missing amount is still an empty optional, not yet 0.
        QCOMPARE(decode<RegenWire>(R"({"insufficient":true})")->shortageTokens, std::optional<qint64>());
        QVERIFY(!decode<CompositeRes>(R"({"status":1})"));
    }

    // Through the envelope, a failing record is the decode case.
    void envelopeDecodeError()
    {
        // Unwrapping must report a failed record as an APIError whose isDecode() is true, though
        // the code of 0 marks the envelope itself as a success. QFAIL catches the case where
        // nothing is thrown.
        try {
            APIClient::unwrap<AvatarListRes>(R"({"code":0,"data":{"avatars":[{"name":"x"}]}})");
            QFAIL("decoded");
        } catch (const APIError &error) {
            QVERIFY(error.isDecode());
        }
        // The id is 2^53 + 1, the first whole number a double can't hold. If it passed through one
        // anywhere on the way, it would come out as 9007199254740992.
        const auto list = APIClient::unwrap<AvatarListRes>(R"({"code":0,"data":{"avatars":[{"id":9007199254740993}]}})");
        QCOMPARE(list.avatars.first().id, quint64(9007199254740993ULL));
    }
};

// The class with Q_OBJECT is declared in a .cpp, so its moc output has to be included below it;
// without that the meta-object would be missing at link time.
TESSARAN_TEST_MAIN(TestVideoRecords)
#include "tst_videorecords.moc"
