#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

// A short coloured label in a capsule (states, tags, counts, hints): the text
// at 11 points, medium weight, in fg, padded 9 points left and right and 3
// above and below, on a capsule filled with bg. Takes its natural size.
class Chip final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Chip)

public:
    Chip(QString text, QColor fg, QColor bg, QWidget *parent = nullptr);

    static constexpr qreal kHPadding = 9;
    static constexpr qreal kVPadding = 3;

    QString text() const { return m_text; }
    QColor fg() const { return m_fg; }
    QColor bg() const { return m_bg; }
    QFont font() const { return m_font; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QColor m_fg;
    QColor m_bg;
    QFont m_font;
};
