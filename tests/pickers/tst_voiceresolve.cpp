#include "pickers/VoiceResolve.h"
#include "support/TestMain.h"

#include <QList>
#include <QTest>

namespace {

// The two fields resolveVoiceId reads of a voice record.
struct Voice
{
    quint64 id = 0;
    bool isDefault = false;
};

} // namespace

Q_DECLARE_METATYPE(QList<Voice>)

class TestVoiceResolve : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void resolve_data()
    {
        QTest::addColumn<QList<Voice>>("voices");
        QTest::addColumn<quint64>("current");
        QTest::addColumn<quint64>("expected");
        QTest::newRow("empty list") << QList<Voice>{} << quint64(5) << quint64(0);
        QTest::newRow("listed wins over the flag") << QList<Voice>{{7, true}, {5, false}} << quint64(5) << quint64(5);
        QTest::newRow("first flagged") << QList<Voice>{{7, false}, {8, true}, {9, true}} << quint64(3) << quint64(8);
        QTest::newRow("no flag, current 0") << QList<Voice>{{7, false}, {8, false}} << quint64(0) << quint64(0);
        QTest::newRow("current 0 takes the flag") << QList<Voice>{{7, false}, {8, true}} << quint64(0) << quint64(8);
        QTest::newRow("not listed, no flag") << QList<Voice>{{7, false}} << quint64(3) << quint64(0);
        QTest::newRow("a voice with id 0 is never current")
            << QList<Voice>{{0, false}, {4, true}} << quint64(0) << quint64(4);
    }

    void resolve()
    {
        QFETCH(QList<Voice>, voices);
        QFETCH(quint64, current);
        QFETCH(quint64, expected);
        QCOMPARE(resolveVoiceId(voices, current), expected);
    }
};

TESSARAN_TEST_MAIN(TestVoiceResolve)
#include "tst_voiceresolve.moc"
