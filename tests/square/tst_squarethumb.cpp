/*
 * Checks which cover mode a square thumb takes and what it then shows. The mode is first computed
 * from arguments and the period's flag alone, then read from thumbs built by the public
 * constructor. The remaining tests build a thumb with createInMode, which skips that choice, and
 * look at its resolved address, its placeholder title or the pixels of a grab. Only the live
 * address that resolves starts a load, and that test waits for the load to end before the thumb is
 * destroyed.
 */
#include "ui/SquareThumb.h"
#include "ui/ThumbImage.h"
#include "support/TestMain.h"

#include <QImage>
#include <QTest>

using Mode = SquareThumb::CoverMode;

class TestSquareThumb : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void coverMode_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("scripted");
        QTest::addColumn<int>("mode");
        // Modes travel through the table as int, which QTest can store and print without the enum
        // being registered as a meta type.
        QTest::newRow("live period") << QStringList{QStringLiteral("app")} << false << int(Mode::live);
        QTest::newRow("scripted period") << QStringList{QStringLiteral("app")} << true << int(Mode::scripted);
        // The period's mode decides, not the process's flag.
        QTest::newRow("mock flag, live period") << QStringList{QStringLiteral("-uiTestMockLogin")} << false
                                                << int(Mode::live);
        // With both flags given, landscape wins over portrait, whatever their order in the list
        // suggests.
        QTest::newRow("both cover flags") << QStringList{QStringLiteral("-uiTestCoverPortrait"), QStringLiteral("-uiTestCoverLandscape")}
                                          << false << int(Mode::landscape);
        // A forced cover outranks the period: scripted is true here, yet the expected mode is
        // portrait.
        QTest::newRow("portrait, scripted period") << QStringList{QStringLiteral("-uiTestMockLogin"), QStringLiteral("-uiTestCoverPortrait")}
                                                   << true << int(Mode::portrait);
        // Arguments are matched whole. The leading x makes this a different argument, so the mode
        // stays live.
        QTest::newRow("value, not flag") << QStringList{QStringLiteral("x-uiTestCoverLandscape")} << false
                                         << int(Mode::live);
    }
    void coverMode()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, scripted);
        QFETCH(int, mode);
        QCOMPARE(int(SquareThumb::coverModeFor(arguments, scripted)), mode);
    }

    // A thumb built for a period takes that period's mode whatever the
    // process was launched with.
    void thumbTakesItsPeriodsMode()
    {
        const std::unique_ptr<SquareThumb> scripted(new SquareThumb(true, QString(), 0, std::nullopt));
        QCOMPARE(int(scripted->mode()), int(Mode::scripted));
        const std::unique_ptr<SquareThumb> live(new SquareThumb(false, QString(), 0, std::nullopt));
        QCOMPARE(int(live->mode()), int(Mode::live));
    }

    void scriptedNeverLoads()
    {
        // The same address resolves in live mode, as the https row of liveAddresses shows, so its
        // absence here comes from the mode and not from the address.
        std::unique_ptr<SquareThumb> thumb(SquareThumb::createInMode(
            Mode::scripted, QStringLiteral("https://127.0.0.1:9/c.jpg"), 3, QStringLiteral("标题")));
        QVERIFY(thumb->thumb());
        QVERIFY(!thumb->thumb()->resolvedURL());
        QCOMPARE(thumb->placeholderTitle(), std::optional<QString>(QStringLiteral("标题")));
        QVERIFY(thumb->findChild<QWidget *>(QStringLiteral("square.thumb.title")));
    }

    void liveAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("loads");
        QTest::newRow("https") << QStringLiteral("https://127.0.0.1:9/c.jpg") << true;
        QTest::newRow("relative path") << QStringLiteral("covers/c.jpg") << false;
        QTest::newRow("file scheme") << QStringLiteral("file:///etc/passwd") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void liveAddresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, loads);
        std::unique_ptr<SquareThumb> thumb(SquareThumb::createInMode(Mode::live, url, 0, std::nullopt));
        QCOMPARE(thumb->thumb()->resolvedURL().has_value(), loads);
        // Nothing listens on the port: the load fails, and ends before the thumb goes.
        if (loads)
            QTRY_COMPARE(thumb->thumb()->state(), ThumbImage::State::Failed);
    }

    void emptyTitleDrawsNoTitleLayer()
    {
        // The title passed is an engaged optional holding an empty string. It must end up as no
        // title, the same as nullopt, and leave no title widget behind.
        std::unique_ptr<SquareThumb> thumb(SquareThumb::createInMode(Mode::scripted, QString(), 1, QString()));
        QVERIFY(!thumb->placeholderTitle());
        QVERIFY(!thumb->findChild<QWidget *>(QStringLiteral("square.thumb.title")));
    }

    void placeholderPaintsCoverGradient()
    {
        std::unique_ptr<SquareThumb> thumb(SquareThumb::createInMode(Mode::scripted, QString(), 0, std::nullopt));
        thumb->resize(40, 100);
        const QImage image = thumb->grab().toImage();
        // Seed 0: #33283F at the top, #191430 at the bottom.
        const QColor top = image.pixelColor(20, 0);
        // The last row is taken from the image and not written as 99, because a grab is in device
        // pixels: at a ratio of 2 the image is 200 rows high and its last row is 199.
        const QColor bottom = image.pixelColor(20, image.height() - 1);
        QVERIFY(qAbs(top.red() - 0x33) <= 2);
        QVERIFY(qAbs(bottom.red() - 0x19) <= 2);
    }

    void forcedCoversFitTheFrame()
    {
        // Landscape picture in a portrait frame: bands above and below.
        std::unique_ptr<SquareThumb> landscape(SquareThumb::createInMode(Mode::landscape, QString(), 0, std::nullopt));
        // A forced mode has no ThumbImage, so thumb() is null here and must be checked before use.
        QVERIFY(!landscape->thumb());
        landscape->resize(90, 160);
        QImage image = landscape->grab().toImage();
        const QRgb teal = image.pixel(45, 80);
        QVERIFY(qGreen(teal) > 150 && qBlue(teal) > 150 && qRed(teal) < 100);
        QVERIFY(image.pixel(45, 2) != teal);
        QVERIFY(image.pixel(45, 157) != teal);
        // Portrait picture in a 9:16 frame: filled completely.
        std::unique_ptr<SquareThumb> portrait(SquareThumb::createInMode(Mode::portrait, QString(), 0, std::nullopt));
        portrait->resize(90, 160);
        image = portrait->grab().toImage();
        // Both forced pictures share one colour, so the teal sampled from the landscape one serves
        // as the reference here. Rows 1 and 158 lie next to the edges of the 160 rows, where bands
        // would show.
        QCOMPARE(image.pixel(45, 1), teal);
        QCOMPARE(image.pixel(45, 158), teal);
    }
};

TESSARAN_TEST_MAIN(TestSquareThumb)
#include "tst_squarethumb.moc"
