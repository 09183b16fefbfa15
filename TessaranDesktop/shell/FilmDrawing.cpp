/*
 * Paints the symbol in a 64 x 64 unit space that is moved and scaled onto the caller's rectangle,
 * and renders it once into a transparent pixmap for the icon.
 */
#include "shell/FilmDrawing.h"

#include "client/DSColor.h"

#include <QPainter>
#include <QPixmap>

void paintFilmStrip(QPainter &painter, const QRectF &bounds)
{
    painter.save();
    painter.translate(bounds.topLeft());
    painter.scale(bounds.width() / 64.0, bounds.height() / 64.0);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(DSColor::ink());
    painter.drawRoundedRect(QRectF(10, 6, 44, 52), 6, 6);
    painter.setBrush(DSColor::white());
    // Perforation tops fall at 11, 23, 35 and 47; the last ends at 53, inside the body, which ends
    // at 58.
    for (int row = 0; row < 4; ++row) {
        painter.drawRect(QRectF(14, 11 + row * 12, 5, 6));
        painter.drawRect(QRectF(45, 11 + row * 12, 5, 6));
    }
    painter.drawRect(QRectF(23, 10, 18, 20));
    painter.drawRect(QRectF(23, 34, 18, 20));
    painter.restore();
}

QIcon filmStripIcon()
{
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintFilmStrip(painter, QRectF(0, 0, 64, 64));
    // Painting ends before the pixmap is handed to the icon.
    painter.end();
    return QIcon(pixmap);
}
