#pragma once

#include "client/TextLineCache.h"
#include "ui/KitButton.h"
#include <QColor>
#include <QFont>

#include <optional>

// A button drawn as its label only: the text with padding on a rounded
// fill, optionally outlined; the whole label is the hit area. A kit button
// (a stop of the Tab chain a click does not focus, pressed by Space or
// Return while it has the focus), the kit's focus ring around its shape;
// assistive technology reads it as a button with its text. Drawn at 45 %
// opacity while disabled, unless its look says otherwise.
class LabelButton : public KitButton
{
    Q_OBJECT

public:
    struct Look
    {
        QColor fill;
        QColor text;
        std::optional<QColor> border; // 1 point, inside the shape
        qreal pointSize = 12;
        QFont::Weight weight = QFont::Normal;
        int hPadding = 16;
        int vPadding = 8;
        qreal radius = 9;
        // Drawn at 45 % opacity while disabled; false keeps the colours above
        // (a look that already says why it does not react, or a busy spell
        // that should not flicker the button).
        bool dimWhenDisabled = true;
        // Where the text sits: centred, or leading (then inset by hPadding).
        Qt::Alignment textAlignment = Qt::AlignCenter;
    };

    LabelButton(const QString &title, const Look &look, QWidget *parent = nullptr);

    void setLook(const Look &look);
    const Look &look() const { return m_look; }
    void setTitle(const QString &title);
    // Whether a disabled button is drawn faded (see Look::dimWhenDisabled).
    void setDimsWhenDisabled(bool dims);
    qreal drawnOpacity() const { return isEnabled() || !m_look.dimWhenDisabled ? 1.0 : 0.45; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look m_look;
    // The title as drawn, kept per title, font and width.
    ElidedLine m_shownTitle;
};

// The look of a dialog card's buttons: 12 points, inset 16 by 8, radius 9.
LabelButton::Look dialogButtonLook(const QColor &fill, const QColor &text, QFont::Weight weight,
                                   std::optional<QColor> border = std::nullopt);
