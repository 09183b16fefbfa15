#pragma once

#include <QColor>
#include <QWidget>

// The small symbols of the credits screens, painted in one colour:
// a filled circle with "!" or a check, a filled triangle with "!", a cross,
// a QR-code glyph and a plain dot.
class StatusSymbol final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusSymbol)

public:
    enum class Kind { exclamationCircle, exclamationTriangle, checkmarkCircle, xmark, qrcode, dot };

    StatusSymbol(Kind kind, int side, QColor color, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    void setColor(const QColor &color);
    QSize sizeHint() const override;

    // Paints the symbol into rect (used by views that paint rows themselves).
    static void paint(QPainter &painter, const QRectF &rect, Kind kind, const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Kind m_kind;
    int m_side;
    QColor m_color;
};
