// Writes the program's icon in the layout of an icon theme:
//   <out>/hicolor/scalable/apps/<name>.svg
//   <out>/hicolor/<N>x<N>/apps/<name>.png for each size
// Usage: tessaran_icon_export <out> <name> <size>...

#include "shell/FilmDrawing.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include <cstdio>

// Exits with 2 for bad usage or a bad size and with 1 when a folder or file can't be written.
// Sizes are checked one by one, so output made before a bad one stays on disk.
int main(int argc, char *argv[])
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <out> <name> <size>...\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);

    const QString scalable = out + QStringLiteral("/hicolor/scalable/apps");
    if (!QDir().mkpath(scalable))
        return 1;
    QSvgGenerator svg;
    svg.setFileName(scalable + u'/' + name + QStringLiteral(".svg"));
    svg.setSize(QSize(64, 64));
    // The view box equals the rectangle painted below, so one drawing unit is one SVG unit.
    svg.setViewBox(QRect(0, 0, 64, 64));
    svg.setTitle(name);
    {
        // The block ends the painter, and with it the SVG document, before the PNG files are
        // begun.
        QPainter painter;
        if (!painter.begin(&svg))
            return 1;
        paintFilmStrip(painter, QRectF(0, 0, 64, 64));
    }

    for (int i = 3; i < argc; ++i) {
        // toInt() gives 0 for text that is no number, so "abc" and "-5" both stop here; "48" goes
        // on to hicolor/48x48/apps.
        const int size = QString::fromLatin1(argv[i]).toInt();
        if (size <= 0)
            return 2;
        const QString folder = out + QStringLiteral("/hicolor/%1x%1/apps").arg(size);
        if (!QDir().mkpath(folder))
            return 1;
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels.
        image.fill(Qt::transparent);
        {
            // Scoped so that painting has ended before the image is saved.
            QPainter painter(&image);
            paintFilmStrip(painter, QRectF(0, 0, size, size));
        }
        if (!image.save(folder + u'/' + name + QStringLiteral(".png")))
            return 1;
    }
    return 0;
}
