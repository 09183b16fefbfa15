/*
 * Runs resolveVoiceId over a table of voice lists and current ids and compares the id it returns.
 * Together the rows fix the order of choice: a current id that is in the list, then the first
 * voice flagged as default, then 0.
 */
#include "pickers/VoiceResolve.h"
#include "support/TestMain.h"
#include "videoservice/VideoRecords.h"

#include <QList>
#include <QTest>

namespace {

AvatarVoiceAsset voice(quint64 id, bool isDefault)
{
    AvatarVoiceAsset asset;
    asset.id = id;
    asset.isDefault = isDefault;
    return asset;
}

using Voices = QList<AvatarVoiceAsset>;

} // namespace


class TestVoiceResolve : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void resolve_data()
    {
        QTest::addColumn<Voices>("voices");
        QTest::addColumn<quint64>("current");
        QTest::addColumn<quint64>("expected");
        QTest::newRow("empty list") << Voices{} << quint64(5) << quint64(0);
        // Voice 5 is both listed and current, so it is expected even though voice 7 carries the
        // default flag.
        QTest::newRow("listed wins over the flag") << Voices{voice(7, true), voice(5, false)} << quint64(5) << quint64(5);
        QTest::newRow("first flagged") << Voices{voice(7, false), voice(8, true), voice(9, true)} << quint64(3) << quint64(8);
        QTest::newRow("no flag, current 0") << Voices{voice(7, false), voice(8, false)} << quint64(0) << quint64(0);
        QTest::newRow("current 0 takes the flag") << Voices{voice(7, false), voice(8, true)} << quint64(0) << quint64(8);
        QTest::newRow("not listed, no flag") << Voices{voice(7, false)} << quint64(3) << quint64(0);
        // Current 0 stands for no choice, so it must not match the listed voice 0; the flagged
        // voice 4 is expected.
        QTest::newRow("a voice with id 0 is never current")
            << Voices{voice(0, false), voice(4, true)} << quint64(0) << quint64(4);
    }

    void resolve()
    {
        QFETCH(Voices, voices);
        QFETCH(quint64, current);
        QFETCH(quint64, expected);
        QCOMPARE(resolveVoiceId(voices, current), expected);
    }
};

TESSARAN_TEST_MAIN(TestVoiceResolve)
#include "tst_voiceresolve.moc"
