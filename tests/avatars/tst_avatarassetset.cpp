// The material set records: conversion of the back-end's list, captions,
// dates and titles.
#include "avatars/AvatarAssetSet.h"
#include "support/TestMain.h"

#include <QTest>

namespace {

// Checks how the back-end's records become the sets shown to the user: lists of records go through
// avatarAssetSets, and the results are compared on order, number and copied fields, while
// captions, dates and titles are checked on sets built by hand. The record helper builds the input
// with fixed side images and asset id, which no check here reads; leaving out front gives a record
// without a front photo. The cases share no state. Each _data slot feeds the slot of the same
// name, which Qt Test runs once per row.
TriviewSet record(quint64 id, const QString &triview, const QString &front = QString(), bool isDefault = false,
                  const QString &createdAt = QString())
{
    TriviewSet set;
    set.id = id;
    set.triviewURL = triview;
    set.frontURL = front;
    set.leftURL = QStringLiteral("l");
    set.rightURL = QStringLiteral("r");
    set.volcAssetId = QStringLiteral("v");
    set.isDefault = isDefault;
    set.createdAt = createdAt;
    return set;
}

} // namespace

class TestAvatarAssetSet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void conversion_data()
    {
        QTest::addColumn<QList<TriviewSet>>("records");
        QTest::addColumn<QList<quint64>>("ids");
        QTest::addColumn<QList<qint64>>("ordinals");

        // The ordinal is the rank of the id, not the place in the list: 10, 20, 30 rank 1, 2, 3,
        // so 30, 10, 20 gives 3, 1, 2.
        QTest::newRow("ordinals follow ids, order kept")
            << QList<TriviewSet>{record(30, "t30"), record(10, "t10"), record(20, "t20")}
            << QList<quint64>{30, 10, 20} << QList<qint64>{3, 1, 2};
        // Id 1 must drop out before numbering; were it counted, 5 and 3 would get 3 and 2.
        QTest::newRow("a record without a composite image takes no part")
            << QList<TriviewSet>{record(5, "t5"), record(1, ""), record(3, "t3")} << QList<quint64>{5, 3}
            << QList<qint64>{2, 1};
        // The ids sort to 2, 7, 7 at positions 1, 2, 3, so the first 7 gets 2 and the later one 3:
        // ordinals stay unique even when ids repeat.
        QTest::newRow("repeated ids are listed, numbered by sorted position")
            << QList<TriviewSet>{record(7, "a"), record(2, "b"), record(7, "c")} << QList<quint64>{7, 2, 7}
            << QList<qint64>{2, 1, 3};
        QTest::newRow("empty") << QList<TriviewSet>{} << QList<quint64>{} << QList<qint64>{};
    }

    void conversion()
    {
        QFETCH(QList<TriviewSet>, records);
        QFETCH(QList<quint64>, ids);
        QFETCH(QList<qint64>, ordinals);
        const QList<AvatarAssetSet> sets = avatarAssetSets(records);
        QList<quint64> gotIds;
        QList<qint64> gotOrdinals;
        for (const AvatarAssetSet &set : sets) {
            gotIds.append(set.id);
            gotOrdinals.append(set.ordinal);
            QCOMPARE(set.phase, AvatarSetPhase::ready);
            QVERIFY(set.singlePhotos.isEmpty());
        }
        QCOMPARE(gotIds, ids);
        QCOMPARE(gotOrdinals, ordinals);
        QCOMPARE(readySetCount(sets), qint64(ids.size()));
    }

    void fieldsCopied()
    {
        const auto sets = avatarAssetSets({record(4, "https://t/4", "https://f/4", true, "2024-03-05 10:00:00"),
                                           record(6, "https://t/6", "", false, "x")});
        QCOMPARE(sets.size(), 2);
        // A front photo wins over the triview image, which is used only when front is empty, as in
        // record 6.
        QCOMPARE(sets.at(0).compositeURL, QStringLiteral("https://f/4"));
        QVERIFY(sets.at(0).isDefault);
        QCOMPARE(sets.at(0).createdAt, QStringLiteral("2024-03-05 10:00:00"));
        QCOMPARE(sets.at(1).compositeURL, QStringLiteral("https://t/6")); // no front photo
        QVERIFY(!sets.at(1).isDefault);
    }

    void readyCountSkipsOtherPhases()
    {
        // No phase is assigned to ready, so the count of 2 also relies on a new set starting in
        // the ready phase.
        AvatarAssetSet ready, processing, failed;
        processing.phase = AvatarSetPhase::processing;
        failed.phase = AvatarSetPhase::failed;
        QCOMPARE(readySetCount({ready, processing, failed, ready}), qint64(2));
    }

    void caption_data()
    {
        QTest::addColumn<AvatarSetPhase>("phase");
        QTest::addColumn<QString>("createdAt");
        QTest::addColumn<QString>("caption");
        QTest::newRow("ready") << AvatarSetPhase::ready << "2024-03-05 23:59:59" << "03-05 建";
        QTest::newRow("ready, empty date") << AvatarSetPhase::ready << "" << "";
        QTest::newRow("ready, unparsable date") << AvatarSetPhase::ready << "2024-03-05" << "";
        // A pattern ending in $ would accept this newline, so the match has to cover the whole
        // text.
        QTest::newRow("ready, date with a trailing newline") << AvatarSetPhase::ready << "2024-03-05 10:00:00\n" << "";
        // The date is valid but must not show: outside the ready phase the caption is a fixed
        // sentence.
        QTest::newRow("processing") << AvatarSetPhase::processing << "2024-03-05 10:00:00"
                                    << "刚上传 · 处理完会出现在选套列表里";
        QTest::newRow("failed") << AvatarSetPhase::failed << "" << "这套素材没通过检测，请重传三张 · 没扣任何费用";
    }

    void caption()
    {
        QFETCH(AvatarSetPhase, phase);
        QFETCH(QString, createdAt);
        QFETCH(QString, caption);
        AvatarAssetSet set;
        set.phase = phase;
        set.createdAt = createdAt;
        QCOMPARE(set.caption(), caption);
    }

    void shortDates()
    {
        QCOMPARE(shortDateText(QStringLiteral("2023-12-31 00:00:00")), QStringLiteral("12-31"));
        QCOMPARE(shortDateText(QString()), QString());
        // The shape is right but February has no 30th, so checking digits alone is not enough.
        QCOMPARE(shortDateText(QStringLiteral("2023-02-30 00:00:00")), QString());
    }

    void deleteTitle()
    {
        AvatarAssetSet set;
        set.ordinal = 3;
        QCOMPARE(setDeleteTitle(set), QStringLiteral("删除「套 3」？"));
    }

    void phaseTexts()
    {
        // The loop covers only the phases this list returns, so the count guards against one being
        // left out.
        QCOMPARE(allAvatarSetPhases().size(), 3);
        for (const AvatarSetPhase phase : allAvatarSetPhases())
            QCOMPARE(avatarSetPhaseFromText(avatarSetPhaseText(phase)), phase);
        QCOMPARE(avatarSetPhaseText(AvatarSetPhase::processing), QStringLiteral("processing"));
        // Matching is case-sensitive, and unknown or empty text gives no phase instead of a
        // default.
        QVERIFY(!avatarSetPhaseFromText(QStringLiteral("Ready")));
        QVERIFY(!avatarSetPhaseFromText(QString()));
    }
};

TESSARAN_TEST_MAIN(TestAvatarAssetSet)
#include "tst_avatarassetset.moc"
