#pragma once

#include "ui/LabelButton.h"

#include <QAbstractButton>
#include <QColor>

#include <optional>
#include "ui/KitButton.h"

class QLabel;
class QVBoxLayout;

// A clickable card of the material pickers: a rounded card (fill, outline)
// holding child widgets in a column; the whole card takes the click (its
// children let mouse events through).
class PickerCard final : public KitButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PickerCard)

public:
    explicit PickerCard(QWidget *parent = nullptr);

    QVBoxLayout *column() const { return m_column; }
    // Adds a child that lets clicks reach the card.
    void addChild(QWidget *child);
    void setLook(const QColor &fill, const QColor &border, qreal borderWidth, qreal radius = 11);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_column;
    QColor m_fill;
    QColor m_border;
    qreal m_borderWidth = 1;
    qreal m_radius = 11;
};

// A white check in a brand-filled 17 point circle: the current mark.
QWidget *makeCurrentMark(QWidget *parent);

// A centred row of a small spinner and text (inkTertiary, 12 points), with
// `vertical` points above and below: the loading line of the pickers.
QWidget *makePickerLoadingRow(const QString &text, const QString &objectName, int vertical, QWidget *parent);

// The look of the pickers' "+" buttons ("+ 现场录音色", "+ 传新场景图"):
// outlined on white while enabled, a quiet hairline fill while not.
LabelButton::Look pickerAddLook(bool enabled);
