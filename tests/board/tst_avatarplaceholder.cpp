/*
 * Checks the initial and the two gradients that stand in for missing avatar and cover pictures.
 * Rows from a data function run through the test it is named after, so a new case needs only a new
 * row. Colours follow from the absolute value of a 64-bit seed, modulo six for avatars and modulo
 * five for covers, and the hex names pin the entry each remainder gives.
 */
#include "client/AvatarPlaceholder.h"
#include "support/TestMain.h"

#include <QTest>

#include <limits>

class TestAvatarPlaceholder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initial_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QString>("expected");
        QTest::newRow("name") << QStringLiteral("  小美") << QStringLiteral("X") << QStringLiteral("小");
        QTest::newRow("blank name uses fallback") << QStringLiteral(" \n ") << QStringLiteral(" 阿强") << QStringLiteral("阿");
        // With nothing usable in either text the result is a middle dot, so the placeholder is not
        // left empty.
        QTest::newRow("both blank") << QStringLiteral(" ") << QStringLiteral("\t") << QStringLiteral("·");
        QTest::newRow("both empty") << QString() << QString() << QStringLiteral("·");
        // The family is several code points held together by joiners. Taking the first QChar would
        // give half a surrogate pair.
        QTest::newRow("emoji cluster kept whole") << QStringLiteral("👩‍👩‍👧x") << QString() << QStringLiteral("👩‍👩‍👧");
        // Two code units, a letter and its accent, form one visible character and stay together.
        QTest::newRow("combining mark kept") << QStringLiteral("e\u0301t") << QString() << QStringLiteral("e\u0301");
        QTest::newRow("not case-changed") << QStringLiteral("abc") << QString() << QStringLiteral("a");
    }
    void initial()
    {
        QFETCH(QString, name);
        QFETCH(QString, fallback);
        QFETCH(QString, expected);
        QCOMPARE(avatarInitial(name, fallback), expected);
    }

    // The extreme seeds matter because the absolute value of INT64_MIN does not fit in a qint64:
    // negating it in the signed type would overflow.
    void gradients_data()
    {
        QTest::addColumn<qint64>("seed");
        QTest::addColumn<QString>("avatarStart");
        QTest::addColumn<QString>("avatarEnd");
        QTest::addColumn<QString>("coverStart");
        QTest::addColumn<QString>("coverEnd");
        // |-7| = 7: avatar 7 mod 6 = 1, cover 7 mod 5 = 2.
        QTest::newRow("-7") << qint64(-7) << "#d0b0ff" << "#7b61ff" << "#283f33" << "#14301c";
        QTest::newRow("7") << qint64(7) << "#d0b0ff" << "#7b61ff" << "#283f33" << "#14301c";
        // 5 mod 6 = 5 picks the last avatar pair, while 5 mod 5 = 0 picks the same cover pair as
        // seed 0.
        QTest::newRow("5") << qint64(5) << "#e8dcc8" << "#a89078" << "#33283f" << "#191430";
        QTest::newRow("0") << qint64(0) << "#ffd580" << "#ff9a30" << "#33283f" << "#191430";
        // |INT64_MIN| = 2^63: 2^63 mod 6 = 2, 2^63 mod 5 = 3.
        QTest::newRow("INT64_MIN") << std::numeric_limits<qint64>::min() << "#9be0c5" << "#10b267" << "#3f3328"
                                   << "#301f14";
        // 2^63 - 1: mod 6 = 1, mod 5 = 2.
        QTest::newRow("INT64_MAX") << std::numeric_limits<qint64>::max() << "#d0b0ff" << "#7b61ff" << "#283f33"
                                   << "#14301c";
    }
    void gradients()
    {
        QFETCH(qint64, seed);
        QFETCH(QString, avatarStart);
        QFETCH(QString, avatarEnd);
        QFETCH(QString, coverStart);
        QFETCH(QString, coverEnd);

        const QLinearGradient avatar = avatarPlaceholderGradient(seed);
        // Coordinates run from 0 to 1 across the painted shape, so one gradient fits any size. The
        // avatar's runs corner to corner, the cover's straight down.
        QCOMPARE(avatar.coordinateMode(), QGradient::ObjectBoundingMode);
        QCOMPARE(avatar.start(), QPointF(0, 0));
        QCOMPARE(avatar.finalStop(), QPointF(1, 1));
        QCOMPARE(avatar.stops().size(), 2);
        QCOMPARE(avatar.stops().at(0).first, 0.0);
        QCOMPARE(avatar.stops().at(0).second.name(), avatarStart);
        QCOMPARE(avatar.stops().at(1).first, 1.0);
        QCOMPARE(avatar.stops().at(1).second.name(), avatarEnd);
        // QColor::name() leaves the alpha out, so the opacity needs a check of its own.
        QCOMPARE(avatar.stops().at(0).second.alphaF(), 1.0);

        const QLinearGradient cover = coverPlaceholderGradient(seed);
        QCOMPARE(cover.coordinateMode(), QGradient::ObjectBoundingMode);
        QCOMPARE(cover.start(), QPointF(0, 0));
        QCOMPARE(cover.finalStop(), QPointF(0, 1));
        QCOMPARE(cover.stops().at(0).second.name(), coverStart);
        QCOMPARE(cover.stops().at(1).second.name(), coverEnd);
    }

    void everyIndexReachable()
    {
        QSet<QString> avatars, covers;
        // 30 is the least common multiple of 6 and 5, so each remainder of both turns up. The sets
        // count distinct first colours, so two entries sharing one would fail here too.
        for (qint64 seed = 0; seed < 30; ++seed) {
            avatars.insert(avatarPlaceholderColors(seed).first.name());
            covers.insert(coverPlaceholderColors(seed).first.name());
        }
        QCOMPARE(avatars.size(), 6);
        QCOMPARE(covers.size(), 5);
    }
};

TESSARAN_TEST_MAIN(TestAvatarPlaceholder)
#include "tst_avatarplaceholder.moc"
