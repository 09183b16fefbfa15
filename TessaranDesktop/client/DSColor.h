#pragma once

#include <QColor>

// The palette every view paints with: fixed, fully opaque sRGB colours that
// look the same in light and dark appearance. Views never write colour
// literals of their own.
namespace DSColor {
QColor brand(); // #7B61FF
QColor brandDeep(); // #5B3CC4
QColor brandTint(); // #F4F1FF
QColor brandSoft(); // #EDE7FF
QColor brandLine(); // #E4DCFF
QColor success(); // #10B267
QColor successDeep(); // #0D904F
QColor successTint(); // #E6F4EA
QColor warning(); // #E37400
QColor warningDeep(); // #B26A00
QColor warningTint(); // #FEF7E0
QColor danger(); // #D93025
QColor dangerTint(); // #FCE8E6
QColor ink(); // #1D1D1F
QColor inkSecondary(); // #3C3C43
QColor inkTertiary(); // #6E6E73
QColor inkMuted(); // #86868B
QColor inkFaint(); // #AEAEB2
QColor surface(); // #FAFAFB
QColor surfaceSunken(); // #EFEFF4
QColor white(); // #FFFFFF
QColor hairline(); // #E9E9EC
QColor brandWash(); // #FAF8FF
QColor black(); // #000000, the design's shadows and dimming
} // namespace DSColor
