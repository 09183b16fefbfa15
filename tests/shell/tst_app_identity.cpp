/*
 * Checks the names and the icon the application gives the desktop, and the film strip it draws
 * when no icon theme supplies one. Names, window icon and theme settings belong to the whole
 * process, so what one case sets is still there for the next unless it is put back. Images are
 * compared at 64 by 64 or sampled at points of a 64-unit grid.
 */
#include "shell/AppIdentity.h"
#include "shell/FilmDrawing.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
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
        // Both sides are brought to one pixel format first, since images of different formats do
        // not compare equal even when they look the same.
        QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32), film.convertToFormat(QImage::Format_ARGB32));
    }

    // The identity set before the window exists reads no icon theme: the
    // window starts with the drawing, and the theme's installed icon replaces
    // it once the first frame is shown.
    void theInstalledIconComesAfterTheFirstFrame()
    {
        QTemporaryDir themes;
        QVERIFY(themes.isValid());
        const QString folder = themes.filePath(QStringLiteral("hicolor/64x64/apps"));
        QVERIFY(QDir().mkpath(folder));
        QFile index(themes.filePath(QStringLiteral("hicolor/index.theme")));
        QVERIFY(index.open(QIODevice::WriteOnly));
        // The smallest theme that serves the icon: one fixed folder of 64 pixels, the size asked
        // for below, so the plain colour arrives unscaled.
        index.write("[Icon Theme]\nName=hicolor\nDirectories=64x64/apps\n\n[64x64/apps]\nSize=64\nType=Fixed\n");
        // Closing writes out the buffered index before the theme is looked up.
        index.close();
        QImage installed(64, 64, QImage::Format_ARGB32);
        installed.fill(QColor(200, 30, 40));
        QVERIFY(installed.save(folder + QStringLiteral("/cc.vusk.TessaranDesktop.png")));
        const QStringList searchPaths = QIcon::themeSearchPaths();
        const QString themeName = QIcon::themeName();
        QIcon::setThemeSearchPaths({themes.path()});
        QIcon::setThemeName(QStringLiteral("hicolor"));
        const auto shown = [] {
            return QGuiApplication::windowIcon().pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32);
        };
        const QImage film = filmStripIcon().pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32);

        // The theme is already in place at this point, so getting the drawing here shows that the
        // identity did not consult it.
        applyApplicationIdentity();
        const QImage first = shown();
        applyThemedApplicationIcon();
        const QImage after = shown();
        // Put back before the comparisons, because a failing QCOMPARE leaves the function and
        // would let later cases run with this theme.
        QIcon::setThemeSearchPaths(searchPaths);
        QIcon::setThemeName(themeName);

        QCOMPARE(first, film);
        QCOMPARE(after.pixelColor(32, 32), QColor(200, 30, 40));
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
            // The painter must be gone before the pixels are read, hence the block.
            QPainter painter(&image);
            paintFilmStrip(painter, QRectF(0, 0, size, size));
        }
        // Turns a point of the 64-unit grid into a pixel. The point (32, 20) is pixel (8, 5) at
        // size 16 and (256, 160) at size 512; (1, 1) at size 16 rounds down to the corner pixel.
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
