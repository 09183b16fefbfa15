#include "support/TestMain.h"

#include "ui/DrawnOnce.h"

#include <QTest>

namespace {

// A picture kept by a count of the draws that made it: each draw fills the
// picture with a colour of its own, so a kept picture tells which draw made it.
template<class Picture>
struct Counted
{
    DrawnOnce<QString, Picture> kept;
    int draws = 0;

    explicit Counted(int maxPictures, qsizetype maxBytes = DrawnOnce<QString, Picture>::unboundedBytes)
        : kept(maxPictures, maxBytes)
    {
    }

    const Picture &ask(QSize size, qreal ratio, const QString &key)
    {
        return kept.drawn(size, ratio, key, [&](QPainter &painter) {
            ++draws;
            painter.fillRect(QRect(QPoint(), size), QColor::fromRgb(QRgb(0xff000000u | unsigned(draws))));
        });
    }
};

QRgb firstPixel(const QImage &picture)
{
    return picture.pixel(0, 0);
}

} // namespace

class TestDrawnOnce final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void drawsOnAMissAndKeepsThePicture();
    void drawsAgainWhenWhatItDependsOnChanges_data();
    void drawsAgainWhenWhatItDependsOnChanges();
    void dropsTheLeastRecentlyUsedBeyondTheCount();
    void dropsTheLeastRecentlyUsedBeyondTheBytes();
    void handsOutAPictureLargerThanTheBytesWithoutKeepingIt();
    void keepsWhatMakeReturnsAndForgetsOnClear();
};

// A miss draws once, onto a transparent picture of the size in points at
// the ratio; a hit hands out the kept picture without drawing.
void TestDrawnOnce::drawsOnAMissAndKeepsThePicture()
{
    DrawnOnce<QString> kept(4);
    int draws = 0;
    QTransform drawnWith;
    const auto draw = [&](QPainter &painter) {
        ++draws;
        drawnWith = painter.deviceTransform();
        painter.fillRect(QRect(0, 0, 5, 6), Qt::blue);
    };
    const QPixmap &first = kept.drawn(QSize(10, 6), 2.0, QStringLiteral("card"), draw);
    QCOMPARE(draws, 1);
    QCOMPARE(first.size(), QSize(20, 12));
    QCOMPARE(first.devicePixelRatio(), 2.0);
    QCOMPARE(drawnWith, QTransform::fromScale(2, 2));
    const QImage pixels = first.toImage();
    QCOMPARE(pixels.pixelColor(9, 11), QColor(Qt::blue));
    QCOMPARE(pixels.pixelColor(10, 0).alpha(), 0);
    const qint64 firstKey = first.cacheKey();

    const QPixmap &again = kept.drawn(QSize(10, 6), 2.0, QStringLiteral("card"), draw);
    QCOMPARE(draws, 1);
    QCOMPARE(again.cacheKey(), firstKey);
    QCOMPARE(kept.count(), 1);
    QCOMPARE(kept.bytes(), qsizetype(20) * 12 * again.depth() / 8);
}

// The size, the device pixel ratio and the key each pick the picture.
void TestDrawnOnce::drawsAgainWhenWhatItDependsOnChanges_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("drawsAgain");
    QTest::newRow("same") << QSize(8, 4) << 1.0 << QStringLiteral("a") << false;
    QTest::newRow("wider") << QSize(9, 4) << 1.0 << QStringLiteral("a") << true;
    QTest::newRow("taller") << QSize(8, 5) << 1.0 << QStringLiteral("a") << true;
    QTest::newRow("denser") << QSize(8, 4) << 1.5 << QStringLiteral("a") << true;
    QTest::newRow("other key") << QSize(8, 4) << 1.0 << QStringLiteral("b") << true;
}

void TestDrawnOnce::drawsAgainWhenWhatItDependsOnChanges()
{
    QFETCH(QSize, size);
    QFETCH(qreal, ratio);
    QFETCH(QString, key);
    QFETCH(bool, drawsAgain);
    Counted<QImage> counted(4);
    const QRgb first = firstPixel(counted.ask(QSize(8, 4), 1.0, QStringLiteral("a")));
    const QImage &second = counted.ask(size, ratio, key);
    QCOMPARE(counted.draws, drawsAgain ? 2 : 1);
    QCOMPARE(second.size(), size * ratio);
    QCOMPARE(second.devicePixelRatio(), ratio);
    QCOMPARE(firstPixel(second) == first, !drawsAgain);
    // The first picture is still kept beside the second.
    QCOMPARE(firstPixel(counted.ask(QSize(8, 4), 1.0, QStringLiteral("a"))), first);
    QCOMPARE(counted.draws, drawsAgain ? 2 : 1);
}

// Beyond the count the least recently used picture goes: a hit counts as a
// use.
void TestDrawnOnce::dropsTheLeastRecentlyUsedBeyondTheCount()
{
    Counted<QPixmap> counted(2);
    counted.ask(QSize(4, 4), 1.0, QStringLiteral("a"));
    counted.ask(QSize(4, 4), 1.0, QStringLiteral("b"));
    counted.ask(QSize(4, 4), 1.0, QStringLiteral("c")); // drops a
    QCOMPARE(counted.kept.count(), 2);
    QCOMPARE(counted.draws, 3);
    counted.ask(QSize(4, 4), 1.0, QStringLiteral("b")); // a hit: c is now the oldest
    QCOMPARE(counted.draws, 3);
    counted.ask(QSize(4, 4), 1.0, QStringLiteral("a")); // drawn again, drops c
    QCOMPARE(counted.draws, 4);
    counted.ask(QSize(4, 4), 1.0, QStringLiteral("b"));
    QCOMPARE(counted.draws, 4);
    counted.ask(QSize(4, 4), 1.0, QStringLiteral("c"));
    QCOMPARE(counted.draws, 5);
    QCOMPARE(counted.kept.count(), 2);

    // One picture: each change draws again, and only the last is kept.
    Counted<QPixmap> one(1);
    one.ask(QSize(4, 4), 1.0, QStringLiteral("a"));
    one.ask(QSize(4, 4), 1.0, QStringLiteral("b"));
    one.ask(QSize(4, 4), 1.0, QStringLiteral("a"));
    QCOMPARE(one.draws, 3);
    QCOMPARE(one.kept.count(), 1);
}

// Beyond the bytes the least recently used pictures go until the new one
// fits.
void TestDrawnOnce::dropsTheLeastRecentlyUsedBeyondTheBytes()
{
    // 10 x 10 pixels of four bytes: 400 bytes a picture, three kept.
    Counted<QImage> counted(DrawnOnce<QString, QImage>::unboundedPictures, 1200);
    for (const QString &key : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})
        counted.ask(QSize(10, 10), 1.0, key);
    QCOMPARE(counted.kept.bytes(), 1200);
    counted.ask(QSize(10, 10), 1.0, QStringLiteral("a")); // a hit: b is now the oldest
    // Twice as large: b and c go.
    counted.ask(QSize(10, 20), 1.0, QStringLiteral("d"));
    QCOMPARE(counted.kept.count(), 2);
    QCOMPARE(counted.kept.bytes(), 1200);
    QCOMPARE(counted.draws, 4);
    counted.ask(QSize(10, 10), 1.0, QStringLiteral("a"));
    QCOMPARE(counted.draws, 4);
    counted.ask(QSize(10, 10), 1.0, QStringLiteral("b"));
    QCOMPARE(counted.draws, 5);
}

void TestDrawnOnce::handsOutAPictureLargerThanTheBytesWithoutKeepingIt()
{
    Counted<QImage> counted(DrawnOnce<QString, QImage>::unboundedPictures, 1200);
    counted.ask(QSize(10, 10), 1.0, QStringLiteral("a"));
    const QImage &large = counted.ask(QSize(20, 20), 1.0, QStringLiteral("large"));
    QCOMPARE(large.size(), QSize(20, 20));
    QCOMPARE(counted.kept.count(), 1);
    QCOMPARE(counted.kept.bytes(), 400);
    counted.ask(QSize(20, 20), 1.0, QStringLiteral("large"));
    counted.ask(QSize(10, 10), 1.0, QStringLiteral("a"));
    QCOMPARE(counted.draws, 3);
}

// A picture made elsewhere (a widget's grab) is kept as it is, under the
// size and ratio it was asked with; clear forgets every picture.
void TestDrawnOnce::keepsWhatMakeReturnsAndForgetsOnClear()
{
    DrawnOnce<int> kept(DrawnOnce<int>::unboundedPictures);
    int makes = 0;
    const auto make = [&] {
        ++makes;
        QPixmap picture(3, 3);
        picture.fill(Qt::transparent);
        return picture;
    };
    const qint64 first = kept.made(QSize(3, 3), 1.0, 7, make).cacheKey();
    QCOMPARE(kept.made(QSize(3, 3), 1.0, 7, make).cacheKey(), first);
    QCOMPARE(makes, 1);
    kept.clear();
    QCOMPARE(kept.count(), 0);
    QCOMPARE(kept.bytes(), 0);
    QVERIFY(kept.made(QSize(3, 3), 1.0, 7, make).cacheKey() != first);
    QCOMPARE(makes, 2);
}

TESSARAN_TEST_MAIN(TestDrawnOnce)

#include "tst_drawnonce.moc"
