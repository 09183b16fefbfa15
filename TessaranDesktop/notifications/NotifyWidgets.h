#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <optional>
#include "ui/KitButton.h"

class QPainter;

// The panel's own colours.
namespace NotifyColors {
QColor tileNeutral(); // the tile of a row without a kind of its own: DSColor::control()
} // namespace NotifyColors

// A plain text button of the notification panel: the text in its font and
// colour, a fixed height, horizontal padding, and optionally a rounded fill
// behind it; the whole rectangle takes clicks.
class NotifyButton final : public KitButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotifyButton)

public:
    NotifyButton(const QString &text, const QFont &font, const QColor &color, int height, int horizontal,
                 QWidget *parent = nullptr);

    void setColor(const QColor &color);
    QColor color() const { return m_color; }
    // Rounded fill behind the text (none: clear).
    void setFill(std::optional<QColor> fill, qreal radius);
    std::optional<QColor> fill() const { return m_fill; }
    void setLabelFont(const QFont &font);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
    std::optional<QColor> m_fill;
    qreal m_radius = 0;
    int m_height;
    int m_horizontal;
};

// A small tile with a pictogram: the row icons and the empty state's bell.
// symbol is the pictogram's name ("bell", "shippingbox", "lock", ...).
class NotifySymbolTile final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotifySymbolTile)

public:
    NotifySymbolTile(int size, qreal radius, QWidget *parent = nullptr);

    void setSymbol(const QString &symbol, const QColor &tile, const QColor &ink);
    const QString &symbol() const { return m_symbol; }
    QColor tileColor() const { return m_tile; }
    QColor inkColor() const { return m_ink; }

    // Paints a tile with its pictogram into rect.
    static void paintTile(QPainter &painter, const QRectF &rect, qreal radius, const QString &symbol,
                          const QColor &tile, const QColor &ink);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    QColor m_tile;
    QColor m_ink;
    qreal m_radius;
};
