/*
 * Measures a button's label and turns the result into size limits and a matching size policy.
 */
#include "ui/DSButtonBox.h"

#include <QAbstractButton>
#include <QFontMetrics>

#include <cmath>

namespace {
// Space between an icon and the text beside it.
constexpr int kIconTextSpacing = 4;
} // namespace

int DSButtonBox::contentWidth(const QAbstractButton *button)
{
    const QString text = button->text();
    int width = 0;
    if (!text.isEmpty()) {
        const QFontMetricsF metrics(button->font());
        // The flag leaves the ampersand that marks a shortcut out of the width. Rounding up gives
        // 41 for 40.2, so the text is not clipped.
        width = int(std::ceil(metrics.size(Qt::TextShowMnemonic, text).width()));
    }
    if (!button->icon().isNull()) {
        width += button->iconSize().width();
        if (!text.isEmpty())
            width += kIconTextSpacing;
    }
    return width;
}

void DSButtonBox::apply(QAbstractButton *button) const
{
    const int boxWidth = contentWidth(button) + 2 * hPadding;
    button->setFixedHeight(height);
    if (fill) {
        button->setMinimumWidth(boxWidth);
        // Lifts the maximum an earlier setFixedWidth may have left, which would keep the button
        // from stretching.
        button->setMaximumWidth(QWIDGETSIZE_MAX);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        button->setFixedWidth(boxWidth);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
}
