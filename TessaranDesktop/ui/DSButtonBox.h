#pragma once

class QAbstractButton;

// The shared sizing of button labels: a fixed height, padding on the left and
// right of the content, and optionally the full width the container offers.
// The whole box is the button's hit area, padding included. A rounded
// background the view paints covers the whole box.
struct DSButtonBox
{
    int height = 0;
    int hPadding = 0;
    bool fill = false;

    // Sizes button: height fixed to `height`; width the content plus twice
    // `hPadding` (at least that, and stretching, when `fill`). Apply again
    // after changing the button's text, icon or font.
    void apply(QAbstractButton *button) const;

    // Width of the button's label content: its icon, the spacing and its text.
    static int contentWidth(const QAbstractButton *button);
};
