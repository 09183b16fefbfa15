#pragma once

#include <QColor>
#include <QLabel>

// A short one-line text on a capsule (a count badge): the text, padded by
// the contents margins, on a fill whose ends are half circles however tall
// the label is. Takes its natural size.
class CapsuleLabel final : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CapsuleLabel)

public:
    CapsuleLabel(QColor fill, QWidget *parent = nullptr);

    QColor fill() const { return m_fill; }
    void setFill(const QColor &fill);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill;
};

// A capsule of text in a font and colour on fill, padded h left and right
// and v above and below.
CapsuleLabel *makeCapsuleLabel(const QString &text, const QFont &font, const QColor &textColor, const QColor &fill,
                               int hPadding, int vPadding, QWidget *parent);
