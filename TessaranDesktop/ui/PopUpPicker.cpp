/*
 * Keeps QComboBox's items and list but draws the closed control through PickerFace, and computes
 * its size hints from the face's paddings and chevron.
 */
#include "ui/PopUpPicker.h"

#include "client/DSColor.h"
#include "client/Graphemes.h"
#include "ui/KeyboardFocus.h"
#include "ui/PickerFace.h"
#include "ui/PickerList.h"

#include <QPainter>

namespace {

constexpr int kHPadding = PickerFace::hPadding;
constexpr int kVPadding = PickerFace::vPadding;
constexpr int kChevron = PickerFace::chevron;

} // namespace

PopUpPicker::PopUpPicker(QWidget *parent)
    : QComboBox(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    KeyboardFocus::setRingRadius(this, PickerFace::radius);
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    PickerList::dress(this);
}

QSize PopUpPicker::sizeHint() const
{
    const QFontMetrics metrics(font());
    int widest = 0;
    // All items are measured, not just the current one, so the hint stays put when the choice
    // changes. With no items, widest stays 0 and only the paddings and chevron count.
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(shownHead(itemText(i), kMaxLineCharacters)));
    return QSize(widest + 3 * kHPadding + kChevron, metrics.height() + 2 * kVPadding);
}

QSize PopUpPicker::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    // Fits a short sample, not the longest item, so a layout may squeeze the picker below its
    // sizeHint; paintEvent then elides the choice to the width left.
    return QSize(metrics.horizontalAdvance(QStringLiteral("全部…")) + 3 * kHPadding + kChevron,
                 metrics.height() + 2 * kVPadding);
}

void PopUpPicker::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    PickerFace::paint(painter, rect(), isEnabled());
    const QRect text = PickerFace::textRect(rect());
    painter.setFont(font());
    painter.setPen(isEnabled() ? DSColor::ink() : DSColor::inkFaint());
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     m_shownChoice.elided(currentText(), font(), text.width()));
}
