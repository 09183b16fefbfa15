#pragma once

#include <QColor>
#include <QString>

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
QColor field(); // #F7F7F9, the quiet fill of cards inside cards and of fields
QColor control(); // #F2F2F7, the fill of secondary buttons and segmented controls
QColor well(); // #EDEDF0, a fill sunk one step below field()
QColor stroke(); // #E5E5EA, the outline of controls and unselected cards
QColor strokeStrong(); // #D2D2D7, dashed outlines and drawn strokes
QColor inkPale(); // #C7C7CC, placeholder glyphs and faint marks
QColor bar(); // #FDFDFD, the fill of header bars

// Black or white at an opacity between 0 and 1 (shadows, dimming, hairlines
// on pictures, text over pictures).
QColor shade(qreal opacity);
QColor light(qreal opacity);

// A colour as a style sheet writes it: #RRGGBB, or rgba() when translucent.
QString css(const QColor &color);

// Colours of one screen each, named for what they paint.
// -- board and player --
// -- dashboard --
// -- accounts and persona --
// accounts list: a row's reference mark, video (top to bottom) or scene (left to right)
QColor videoMarkTop(); // #3A2F22
QColor videoMarkBottom(); // #1C1410
QColor sceneMarkLeft(); // #E8DCC8
QColor sceneMarkRight(); // #A89078
// accounts, batch sheets and the recharge gap banner: text on the warning tint
QColor cautionInk(); // #8A6D1B
// renewal results: the all-failed box's title and text
QColor renewFailedInk(); // #B3261E
// persona sheet: the ring of an option that cannot be chosen
QColor optionRingDisabled(); // #E0E0E4
// preferences sheet: the default-reference card
QColor referenceCardFill(); // #FFFDF6
QColor referenceCardOutline(); // #F1D488
// login: the backdrop gradient when the background picture is missing
QColor loginBackdropTop(); // #FDFCFB
QColor loginBackdropMiddle(); // #F7F5FA
QColor loginBackdropBottom(); // #F4F1F8
// sidebar: the light end of the enterprise avatar's gradient
QColor enterpriseAvatarLight(); // #D0B0FF
// -- avatars and pickers --
// -- review, copywriting and video --
// -- assets, outputs, square, notifications, invites, credits, shell --
} // namespace DSColor
