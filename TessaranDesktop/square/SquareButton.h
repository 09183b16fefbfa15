#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>

#include <optional>
#include "ui/KitButton.h"

// The label sizing of the square's buttons and menu labels: padding left and
// right, above and below, and an optional minimum height that also makes the
// label take the full available width.
struct SquareButtonLabel
{
    qreal padH = 0;
    qreal padV = 0;
    std::optional<qreal> minHeight;
};

// A painted button of the square: its text (centred, never compressed
// horizontally) padded by its SquareButtonLabel on a filled and outlined
// rounded rectangle or capsule, optionally preceded by a checkmark. The whole
// shape is clickable; the accessibility value is the accessible description.
class SquareButton : public KitButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SquareButton)

public:
    struct Look
    {
        QColor fill = Qt::transparent;
        std::optional<QColor> stroke;
        qreal strokeWidth = 1;
        qreal radius = -1; // below 0: a capsule
        QColor textColor;
        QFont font;
        bool checkmark = false;
        QColor checkColor;

        bool operator==(const Look &) const = default;
    };

    SquareButton(const QString &id, const QString &text, SquareButtonLabel label, Look look,
                 QWidget *parent = nullptr);

    const Look &look() const { return m_look; }
    void setLook(const Look &look);
    const SquareButtonLabel &labelSizing() const { return m_label; }
    // The accessibility value.
    QString value() const { return accessibleDescription(); }
    void setValue(const QString &value) { setAccessibleDescription(value); }
    void setLabelText(const QString &text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSizeF contentSize() const;

    SquareButtonLabel m_label;
    Look m_look;
};

// The look of a tag chip: filled (the one selected choice of a row), ticked
// (a chosen sub tag, with a checkmark) or plain; semibold when emphasized.
SquareButton::Look squareChipLook(bool ticked, bool emphasized, bool filled);
// The look of a "更多 ▾" label.
SquareButton::Look squareMoreLook();
