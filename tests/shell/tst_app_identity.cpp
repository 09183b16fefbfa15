#include "shell/AppIdentity.h"
#include "shell/FilmDrawing.h"
#include "support/TestMain.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

class TestAppIdentity : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void namesTheDesktopEntryAndIcon()
    {
        applyApplicationIdentity();
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("cc.vusk.TessaranDesktop"));
        QCOMPARE(QGuiApplication::applicationName(), QStringLiteral("TessaranDesktop"));
        QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("Quellit企业版"));
        QVERIFY(!QGuiApplication::windowIcon().isNull());
    }

    void withoutAnInstalledIconTheWindowShowsTheFilm()
    {
        // The test's data folders hold no icon theme.
        const QIcon icon = applicationIcon();
        QVERIFY(!icon.isNull());
        const QImage shown = icon.pixmap(64, 64).toImage();
        const QImage film = filmStripIcon().pixmap(64, 64).toImage();
        QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32), film.convertToFormat(QImage::Format_ARGB32));
    }

    void theDrawingScalesToAnySize_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("16") << 16;
        QTest::newRow("64") << 64;
        QTest::newRow("512") << 512;
    }

    void theDrawingScalesToAnySize()
    {
        QFETCH(int, size);
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            paintFilmStrip(painter, QRectF(0, 0, size, size));
        }
        const auto at = [&](qreal x, qreal y) { return image.pixelColor(int(x * size / 64), int(y * size / 64)); };
        QCOMPARE(at(1, 1).alpha(), 0);             // outside the strip
        QCOMPARE(at(32, 20), QColor(Qt::white));   // the upper frame
        QCOMPARE(at(32, 44), QColor(Qt::white));   // the lower frame
        QCOMPARE(at(32, 32).alpha(), 255);         // the strip between the frames
        QVERIFY(at(32, 32) != QColor(Qt::white));
    }
};

TESSARAN_TEST_MAIN(TestAppIdentity)
#include "tst_app_identity.moc"
