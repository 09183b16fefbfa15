/*
 * Checks three free functions with tables of inputs and expected results: the gradient picked from
 * a seed, the label text built from an avatar and its ordinals, and the position of a voice in a
 * list. QTest pairs each slot with the slot of the same name ending in _data and runs it once per
 * row, so the two must be renamed together. Rows pass values by column type and QFETCH must name
 * that same type. No state is shared between the slots.
 */
#include "client/AvatarTileGradient.h"
#include "support/TestMain.h"
#include "videolaunch/MaterialLabels.h"
#include "videoservice/VideoRecords.h"

#include <QTest>

#include <limits>

namespace {

// Sets just the two fields the voiceOrdinal rows vary.
AvatarVoiceAsset voice(quint64 id, bool isDefault)
{
    AvatarVoiceAsset asset;
    asset.id = id;
    asset.isDefault = isDefault;
    return asset;
}

using Voices = QList<AvatarVoiceAsset>;

} // namespace


class TestMaterialLabels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tileGradient_data()
    {
        QTest::addColumn<quint64>("seed");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        // The expected colours repeat every four seeds: 0, 4 and 8 all leave remainder 0 and share
        // a pair.
        QTest::newRow("0") << quint64(0) << "#e8d5b5" << "#b08d57";
        QTest::newRow("4") << quint64(4) << "#e8d5b5" << "#b08d57";
        QTest::newRow("8") << quint64(8) << "#e8d5b5" << "#b08d57";
        QTest::newRow("5") << quint64(5) << "#f0d5e5" << "#b57a9e";
        QTest::newRow("6") << quint64(6) << "#c8e0d5" << "#5a9b7e";
        QTest::newRow("7") << quint64(7) << "#f0c8c8" << "#b57a7a";
        // 18446744073709551615 leaves remainder 3 when divided by 4, so it matches seed 7; treated
        // as signed it would be -1.
        QTest::newRow("max") << std::numeric_limits<quint64>::max() << "#f0c8c8" << "#b57a7a";
    }

    void tileGradient()
    {
        QFETCH(quint64, seed);
        QFETCH(QString, start);
        QFETCH(QString, end);
        const QLinearGradient gradient = avatarTileGradient(seed);
        // In this mode coordinates are fractions of the painted shape, so (0,0) to (1,1) is its
        // diagonal at any size.
        QCOMPARE(gradient.coordinateMode(), QGradient::ObjectBoundingMode);
        QCOMPARE(gradient.start(), QPointF(0, 0));
        QCOMPARE(gradient.finalStop(), QPointF(1, 1));
        const QGradientStops stops = gradient.stops();
        // A failed QCOMPARE returns from the slot, so at(0) and at(1) below are reached only with
        // two stops.
        QCOMPARE(stops.size(), 2);
        QCOMPARE(stops.at(0).first, 0.0);
        QCOMPARE(stops.at(0).second.name(), start);
        // name() gives #rrggbb without alpha, so opacity needs its own check.
        QCOMPARE(stops.at(0).second.alpha(), 255);
        QCOMPARE(stops.at(1).first, 1.0);
        QCOMPARE(stops.at(1).second.name(), end);
        QCOMPARE(stops.at(1).second.alpha(), 255);
        // The same seed gives the same gradient every time.
        QCOMPARE(avatarTileGradient(seed), gradient);
    }

    void labelText_data()
    {
        QTest::addColumn<quint64>("avatarId");
        QTest::addColumn<std::optional<int>>("ordinal");
        QTest::addColumn<std::optional<int>>("voice");
        QTest::addColumn<QString>("expected");
        // Avatar id 0 wins even though both ordinals are given.
        QTest::newRow("no avatar") << quint64(0) << std::optional<int>(3) << std::optional<int>(2) << "未设默认";
        QTest::newRow("ordinal only") << quint64(9) << std::optional<int>(3) << std::optional<int>() << "形象3";
        QTest::newRow("with voice") << quint64(9) << std::optional<int>(3) << std::optional<int>(2) << "形象3 · 声音2";
        // A missing avatar ordinal reads as 1, while a missing voice ordinal drops the voice part.
        QTest::newRow("not listed") << quint64(9) << std::optional<int>() << std::optional<int>() << "形象1";
        QTest::newRow("not listed, voice") << quint64(9) << std::optional<int>() << std::optional<int>(1)
                                           << "形象1 · 声音1";
        QTest::newRow("two digits") << quint64(9) << std::optional<int>(12) << std::optional<int>(10)
                                    << "形象12 · 声音10";
    }

    void labelText()
    {
        QFETCH(quint64, avatarId);
        QFETCH(std::optional<int>, ordinal);
        QFETCH(std::optional<int>, voice);
        QFETCH(QString, expected);
        QCOMPARE(avatarLabelText(avatarId, ordinal, voice), expected);
    }

    void voiceOrdinal_data()
    {
        QTest::addColumn<Voices>("voices");
        QTest::addColumn<quint64>("voiceId");
        QTest::addColumn<std::optional<int>>("expected");
        QTest::newRow("empty") << Voices{} << quint64(5) << std::optional<int>();
        // The result counts from 1, and a matching id beats the default: voice 5 gives 2 although
        // voice 7 is the default.
        QTest::newRow("listed") << Voices{voice(7, true), voice(5, false)} << quint64(5) << std::optional<int>(2);
        // Id 3 is absent, so the first default counts: voice 8 at position 2, not voice 9 at 3.
        QTest::newRow("not listed: default") << Voices{voice(7, false), voice(8, true), voice(9, true)} << quint64(3)
                                             << std::optional<int>(2);
        QTest::newRow("zero: default") << Voices{voice(7, false), voice(8, true)} << quint64(0) << std::optional<int>(2);
        QTest::newRow("no match, no default") << Voices{voice(7, false), voice(8, false)} << quint64(3)
                                              << std::optional<int>();
        QTest::newRow("first of a repeated id") << Voices{voice(4, false), voice(6, false), voice(6, true)} << quint64(6)
                                                << std::optional<int>(2);
    }

    void voiceOrdinal()
    {
        QFETCH(Voices, voices);
        QFETCH(quint64, voiceId);
        QFETCH(std::optional<int>, expected);
        // The :: is needed because this slot's own name hides the free function inside the class.
        QCOMPARE(::voiceOrdinal(voices, voiceId), expected);
    }
};



TESSARAN_TEST_MAIN(TestMaterialLabels)
#include "tst_materiallabels.moc"
