/*
 * Checks the round account picture with its letter fallback, and the small text chip, by building
 * widgets directly and reading back their state, their pixels and the requests they cause. The
 * plain rules (initial, seed, font size, accepted addresses) run from tables: a _data slot fills
 * the rows and the slot of the same name fetches them by column name. The loading tests put a
 * local TestServer behind the view, provide a PictureCache before showing it, and wait on the
 * state of its ThumbImage. On the stack the server is declared before the view, so it outlives it.
 */
#include "ui/AccountAvatarView.h"
#include "ui/Chip.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/PictureCache.h"
#include "ui/ThumbImage.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestServer.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTest>

namespace {

// The period's picture cache, provided to a lone widget as the root view
// provides its own (the widget's pictures look for it again on the next turn).
void providePictures(QWidget *top)
{
    (new PictureCache(Clock::system(), false, PictureCache::kCapacity, top))->provideTo(top);
}

// A real picture rather than arbitrary bytes, so that a served answer decodes and the thumb can
// reach Loaded.
QByteArray pngBytes()
{
    QImage image(8, 8, QImage::Format_ARGB32);
    // A new QImage starts with uninitialised pixels, so it is filled before it is saved.
    image.fill(Qt::red);
    QByteArray bytes;
    // The buffer writes into bytes through the pointer, so bytes has to exist first and holds the
    // encoded file after save().
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// The class has no fields and no init(), so a test builds what it needs and can be run alone.
class TestAccountAvatar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The seed starts at 5381 and each scalar c turns it into (seed * 33 + c) % 1000003. For abc:
    // 5381 * 33 + 97 = 177670, then 5863208 % 1000003 = 863193, then 28485468 % 1000003 = 485384,
    // whose low two bits are 0. The results are written out so that a change to the arithmetic
    // fails here.
    void initialSeedAndPair_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initial");
        QTest::addColumn<quint64>("seed");
        QTest::addColumn<int>("pair");
        QTest::newRow("abc") << "abc" << "a" << quint64(485384) << 0;
        QTest::newRow("A") << "A" << "A" << quint64(177638) << 2;
        // With nothing to hash the seed stays at its start value, and 5381 & 3 is 1.
        QTest::newRow("empty") << "" << "?" << quint64(5381) << 1;
        // Blank text has no initial either, yet the space still moves the seed: 5381 * 33 + 32 =
        // 177605.
        QTest::newRow("one space") << " " << "?" << quint64(177605) << 1;
        // The seed is taken over the untrimmed text, the space included.
        QTest::newRow("space + CJK") << " 张" << "张" << quint64(885302) << 2;
        // The initial is a whole visible character, so the accent stays with its letter. The seed
        // columns here call nameSeed itself; what this row pins is the initial.
        QTest::newRow("combining mark") << "e\u0301x" << "e\u0301" << AccountAvatarView::nameSeed("e\u0301x")
                                        << int(AccountAvatarView::nameSeed("e\u0301x") & 3);
        // Two emoji held together by a zero-width joiner count as one character, and the initial
        // ends before the space.
        QTest::newRow("emoji sequence") << "\U0001F468\u200D\U0001F469 家" << "\U0001F468\u200D\U0001F469"
                                        << AccountAvatarView::nameSeed("\U0001F468\u200D\U0001F469 家")
                                        << int(AccountAvatarView::nameSeed("\U0001F468\u200D\U0001F469 家") & 3);
    }

    void initialSeedAndPair()
    {
        QFETCH(QString, name);
        QFETCH(QString, initial);
        QFETCH(quint64, seed);
        QFETCH(int, pair);
        QCOMPARE(AccountAvatarView::initialText(name), initial);
        QCOMPARE(AccountAvatarView::nameSeed(name), seed);
        // The pair is the two low bits of the seed, so it runs from 0 to 3. This ties the two
        // table columns together; the seed itself is checked on either side of it.
        QCOMPARE(int(seed & 3), pair);

        // The constructor gets no seed of its own here, so the view has to derive it from the name
        // and agree with the static functions.
        AccountAvatarView view(std::nullopt, name, 36, AccountAvatarView::Fallback::gradient(), false, std::nullopt,
                               std::nullopt);
        QCOMPARE(view.initial(), initial);
        QCOMPARE(view.seed(), seed);
    }

    // 5381 * 33 + 128512 gives 306085, below the modulus. Hashing the two surrogates one after the
    // other would give 743501 instead.
    void surrogatesHashAsScalars()
    {
        // One scalar above U+FFFF, not its two UTF-16 units.
        QCOMPARE(AccountAvatarView::nameSeed(QStringLiteral("\U0001F600")), quint64((5381 * 33 + 0x1F600) % 1000003));
    }

    // Left to the name, abc would give seed 485384 and pair 0, so both checks can tell a given 6
    // (6 & 3 = 2) from a derived seed.
    void givenSeedWins()
    {
        AccountAvatarView view(std::nullopt, QStringLiteral("abc"), 36, AccountAvatarView::Fallback::gradient(), false,
                               std::nullopt, quint64(6));
        QCOMPARE(view.seed(), quint64(6));
        QCOMPARE(int(view.seed() & 3), 2);
    }

    // A factor of 0.4 with rounding and a floor of 9 fits the derived rows: 44 gives 17.6 and so
    // 18, 36 gives 14.4 and so 14, while 20 gives 8 and is raised to 9.
    void fontSize_data()
    {
        QTest::addColumn<qreal>("size");
        QTest::addColumn<std::optional<qreal>>("given");
        QTest::addColumn<qreal>("expected");
        QTest::newRow("20 raised to 9") << qreal(20) << std::optional<qreal>() << qreal(9);
        QTest::newRow("44 rounds up") << qreal(44) << std::optional<qreal>() << qreal(18);
        QTest::newRow("36") << qreal(36) << std::optional<qreal>() << qreal(14);
        QTest::newRow("half rounds away from zero") << qreal(25) << std::optional<qreal>() << qreal(10);
        // The floor of 9 holds for derived sizes; a size the caller gives is taken as it is.
        QTest::newRow("given below 9 is kept") << qreal(44) << std::optional<qreal>(7) << qreal(7);
    }

    void fontSize()
    {
        QFETCH(qreal, size);
        QFETCH(std::optional<qreal>, given);
        QFETCH(qreal, expected);
        QCOMPARE(AccountAvatarView::initialPointSize(size, given), expected);

        AccountAvatarView tinted(std::nullopt, QStringLiteral("x"), size,
                                 AccountAvatarView::Fallback::tint(DSColor::brandTint(), DSColor::brand()), false, given,
                                 std::nullopt);
        // Both sides go through designFont, so the check holds whatever point size that makes of
        // the design size.
        QCOMPARE(tinted.initialFont().pointSizeF(), designFont(expected).pointSizeF());
        QCOMPARE(tinted.initialFont().weight(), QFont::DemiBold);
        QCOMPARE(tinted.size(), QSize(int(size), int(size)));
        AccountAvatarView gradient(std::nullopt, QStringLiteral("x"), size, AccountAvatarView::Fallback::gradient(), false,
                                   given, std::nullopt);
        // The weight follows the kind of fallback: DemiBold on a tint, Bold on the gradient.
        QCOMPARE(gradient.initialFont().weight(), QFont::Bold);
    }

    void fallbackEquality()
    {
        using F = AccountAvatarView::Fallback;
        QVERIFY(F::tint(DSColor::brandTint(), DSColor::brand()) == F::tint(DSColor::brandTint(), DSColor::brand()));
        QVERIFY(!(F::tint(DSColor::brandTint(), DSColor::brand()) == F::tint(DSColor::brandTint(), DSColor::ink())));
        // The kind has to count as well as the colours: a tint is not equal to the gradient,
        // whatever its colours are.
        QVERIFY(!(F::tint(DSColor::white(), DSColor::white()) == F::gradient()));
        QVERIFY(F::gradient() == F::gradient());
    }

    // An empty expected text means that no URL may come back. The accepted rows must return their
    // text unchanged, query included.
    void imageURL_data()
    {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("absent") << std::optional<QString>() << "";
        QTest::newRow("empty") << std::optional<QString>(QString()) << "";
        QTest::newRow("spaces") << std::optional<QString>("   ") << "";
        QTest::newRow("newlines") << std::optional<QString>("\n\t") << "";
        QTest::newRow("relative path") << std::optional<QString>("/static/a.png") << "";
        QTest::newRow("bare host") << std::optional<QString>("img.example/a.png") << "";
        QTest::newRow("ftp") << std::optional<QString>("ftp://img.example/a.png") << "";
        QTest::newRow("file") << std::optional<QString>("file:///etc/passwd") << "";
        QTest::newRow("data") << std::optional<QString>("data:image/png;base64,AAAA") << "";
        QTest::newRow("javascript") << std::optional<QString>("javascript:alert(1)") << "";
        // The scheme alone is not enough: this one is https but names no host.
        QTest::newRow("no host") << std::optional<QString>("https:///a.png") << "";
        // QUrl in its default tolerant mode would turn the space into %20, so refusing this
        // address takes a stricter check.
        QTest::newRow("space inside") << std::optional<QString>("https://img.example/a b.png") << "";
        QTest::newRow("https") << std::optional<QString>("https://img.example/a.png?x=1")
                               << "https://img.example/a.png?x=1";
        QTest::newRow("http") << std::optional<QString>("http://img.example/a.png") << "http://img.example/a.png";
    }

    void imageURL()
    {
        QFETCH(std::optional<QString>, text);
        QFETCH(QString, expected);
        const auto url = AccountAvatarView::imageURL(text);
        QCOMPARE(url ? url->toString() : QString(), expected);
    }

    // No request for a blank, schemeless or non-http(s) address, nor for any
    // address in the scripted mode; the fallback circle shows instead.
    void noRequest_data()
    {
        QTest::addColumn<QString>("pathOrURL");
        QTest::addColumn<bool>("scripted");
        QTest::newRow("blank") << "  " << false;
        QTest::newRow("schemeless") << "127.0.0.1/a.png" << false;
        QTest::newRow("relative") << "/a.png" << false;
        QTest::newRow("ftp") << "ftp://127.0.0.1/a.png" << false;
        // The server's address is known only at run time, so the row carries a marker that the
        // test replaces. The address itself would work, which leaves the scripted flag as the one
        // reason for not loading.
        QTest::newRow("scripted") << "SERVER" << true;
    }

    void noRequest()
    {
        QFETCH(QString, pathOrURL);
        QFETCH(bool, scripted);
        TestServer server;
        // The server is ready with a good picture, so a request that did go out would be counted
        // and could move the thumb away from Empty.
        server.setDefaultResponse(TestServer::Response::make(200, pngBytes(), "image/png"));
        const QString address = pathOrURL == QLatin1String("SERVER") ? server.url(QStringLiteral("/a.png")).toString()
                                                                      : pathOrURL;
        AccountAvatarView view(address, QStringLiteral("老街"), 44, AccountAvatarView::Fallback::gradient(), scripted,
                               std::nullopt, std::nullopt);
        view.show();
        QVERIFY(!view.pictureURL());
        QCOMPARE(view.thumb()->state(), ThumbImage::State::Empty);
        QVERIFY(view.thumb()->placeholder()->isVisible());
        // Nothing is loading or waiting to load.
        QVERIFY(Settle::waitForSpawnedTasks());
        // This test provides no cache, so pictures() may be null and the counters are read only
        // when there is one.
        if (view.thumb()->pictures())
            QCOMPARE(view.thumb()->pictures()->busy() + view.thumb()->pictures()->waiting(), 0);
        // Counted after the spawned work has settled; an earlier look could miss a request still
        // on its way.
        QCOMPARE(server.requestCount(), 0);
    }

    void loadsPictureWithoutAuthorization()
    {
        TestServer server;
        server.setDefaultResponse(TestServer::Response::make(200, pngBytes(), "image/png"));
        AccountAvatarView view(server.url(QStringLiteral("/avatar.png")).toString(), QStringLiteral("老街"), 44,
                               AccountAvatarView::Fallback::gradient(), false, std::nullopt, std::nullopt);
        providePictures(&view);
        view.show();
        QVERIFY(view.pictureURL());
        QTRY_COMPARE(view.thumb()->state(), ThumbImage::State::Loaded);
        const auto requests = server.requestsTo(QStringLiteral("/avatar.png"));
        QCOMPARE(requests.size(), 1);
        QVERIFY(!requests.first().hasHeader("Authorization"));
        // The picture is clipped to the circle.
        QVERIFY(!view.thumb()->mask().contains(QPoint(0, 0)));
        // The view is 44 wide, so this is its centre, while the corner checked above lies outside
        // the circle.
        QVERIFY(view.thumb()->mask().contains(QPoint(22, 22)));
    }

    // A failed load ends in Failed, not Empty, but looks the same to the user: the placeholder
    // stays and no image is kept.
    void failedPictureKeepsFallback()
    {
        TestServer server;
        server.setDefaultResponse(TestServer::Response::make(404));
        AccountAvatarView view(server.url(QStringLiteral("/gone.png")).toString(), QStringLiteral("老街"), 44,
                               AccountAvatarView::Fallback::gradient(), false, std::nullopt, std::nullopt);
        providePictures(&view);
        view.show();
        QTRY_COMPARE(view.thumb()->state(), ThumbImage::State::Failed);
        QVERIFY(view.thumb()->placeholder()->isVisible());
        QVERIFY(view.thumb()->image().isNull());
    }

    void destroyedWhileLoading()
    {
        TestServer server;
        // The answer is held back so that the view can be deleted with its request still open.
        server.setDefaultResponse(TestServer::Response::make(200, pngBytes(), "image/png").asHeld());
        auto *view = new AccountAvatarView(server.url(QStringLiteral("/slow.png")).toString(), QStringLiteral("x"), 20,
                                           AccountAvatarView::Fallback::gradient(), false, std::nullopt, std::nullopt);
        providePictures(view);
        // Without this wait the view could be gone before it had asked for anything, and the late
        // answer would never be exercised.
        QVERIFY(server.waitForHeld(1));
        // The cache is a child of the view, so both go while the server still holds the answer.
        delete view;
        server.releaseHeld();
        // The server is done with the late answer, and what it woke has run.
        QTRY_COMPARE(server.openCount(), 0);
        QVERIFY(Settle::waitForSpawnedTasks());
    }

    void fallbackCirclePaints()
    {
        AccountAvatarView view(std::nullopt, QStringLiteral("abc"), 40,
                               AccountAvatarView::Fallback::tint(DSColor::brandTint(), DSColor::brand()), false,
                               std::nullopt, std::nullopt);
        // grab() renders the view without showing it. The sample points are image pixels, so they
        // fit a device pixel ratio of 1, where the 40-wide circle reaches almost to x = 0 at y =
        // 20.
        const QImage image = view.grab().toImage();
        // The corner lies outside the circle; the edge of the circle is filled.
        QCOMPARE(image.pixelColor(2, 20).rgb(), DSColor::brandTint().rgb());
        QVERIFY(image.pixelColor(0, 0) != DSColor::brandTint());
    }

    void chip()
    {
        Chip chip(QStringLiteral("已确定"), DSColor::successDeep(), DSColor::successTint());
        QCOMPARE(chip.text(), QStringLiteral("已确定"));
        const QFontMetricsF metrics(designFont(11, QFont::Medium));
        // The text width is rounded up before the 18 for both sides is added: an advance of 33.2
        // gives 34 + 18 = 52. The height adds 6 to the font's line height.
        QCOMPARE(chip.sizeHint().width(), int(std::ceil(std::ceil(metrics.horizontalAdvance(chip.text())) + 18)));
        QCOMPARE(chip.sizeHint().height(), int(std::ceil(metrics.height() + 6)));
        QCOMPARE(chip.font().weight(), QFont::Medium);
        chip.resize(chip.sizeHint());
        const QImage image = chip.grab().toImage();
        // Close to the left edge at mid-height, where the fill shows and not the text.
        const QPoint centreLeft(3, image.height() / 2);
        QCOMPARE(image.pixelColor(centreLeft).rgb(), DSColor::successTint().rgb());
    }
};

// The test class is declared in a source file, so its moc output is included below, after the
// class is complete; without it the meta-object would be undefined at link time.
TESSARAN_TEST_MAIN(TestAccountAvatar)
#include "tst_accountavatar.moc"
