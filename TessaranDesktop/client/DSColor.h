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
QColor regenPrice(); // #8A7BC8, the price on a segment's regenerate button
QColor regenOutline(); // #D9CEFF, the outline of a segment's regenerate button
// video
QColor refFailedRow(); // #FFFBF0, a launch row whose reference failed or is missing
QColor sceneThumbTop(); // #E8DCC8, the placeholder of a reference scene, top left
QColor sceneThumbBottom(); // #A89078, the placeholder of a reference scene, bottom right
QColor videoThumbTop(); // #3A2F22, the placeholder of a ready reference video, top
QColor videoThumbBottom(); // #1C1410, the placeholder of a ready reference video, bottom
QColor preparingThumbTop(); // #2A3A2F, the placeholder of a reference being prepared, top
QColor preparingThumbBottom(); // #101C14, the placeholder of a reference being prepared, bottom
// -- dashboard --
QColor reviewCardInk(); // #8A6D1B, the title of the copy-review card
QColor reviewCardLine(); // #F1D488, the outline of the copy-review card
QColor copyBatchTile(); // #FDF0DC, the tile of a copy batch row
QColor referenceBatchTile(); // #E4EFFF, the tile of a reference batch row
QColor referenceBatchInk(); // #1A73E8, the mark and progress of a reference batch row
QColor settleFill(); // #F6FBF8, the fill of today's settlement bar
QColor settleLine(); // #CFE9D9, the outline of today's settlement bar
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
QColor cautionFill(); // #FFFDF6, failed material rows and the reference sheet's side panel
QColor cautionLine(); // #F1D488, their outline, and a pending avatar tile's
QColor addCardDash(); // #D9CEFF, the dashed outline of the materials sheet's add cards
QColor videoCoverTop(); // #3A2F22, the top of a reference video's cover placeholder
QColor videoCoverBottom(); // #1C1410, its bottom
QColor scenePictureLight(); // #E8DCC8, the top-left corner of a scene's picture placeholder
QColor scenePictureDark(); // #A89078, its bottom-right corner
// -- review, copywriting and video --
QColor pickedCopyCard(); // #F6FBF8, the fill of a review card picked for video
QColor randomSourceInk(); // #3C6E8F, the text of the history's "random" source chip
QColor randomSourceFill(); // #E4EFFF, the fill of the history's "random" source chip
QColor ideaOverrideLine(); // #D9CEFF, the outline of an idea card with its own text
// -- assets, outputs, square, notifications, invites, credits, shell --
// assets: the scene upload tile, the sample scene and the video history
QColor sceneTileLine(); // #D9CEFF, the upload tile's dashed outline and the sample scene's fill
QColor sceneTileFill(); // #FDFCFF, the upload tile's fill
QColor videoSettleRow(); // #FFFBF0, a video history row waiting for a recharge
// notifications: the panel
QColor notifyBannerInk(); // #8A6D1B, the text of the panel's system-banner strip
// -- the kit --
QColor forcedCover(); // #30B0C7, the platform's teal: the fixed cover picture of the forced cover modes
// The two ends of a scene thumbnail's placeholder gradient, by row (0 to 9,
// see SceneThumb::placeholderRow): #E8DCC8 to #A89078, #D8C8B0 to #8A7050,
// #C8D5E0 to #6A8098, #D5E0C8 to #80986A, #E0D0C8 to #987A6A, #D0C8E0 to
// #7A6A98, #C8D0D8 to #5F6D7A, #D8D2C0 to #8A8060, #C0D4D8 to #607E86,
// #DCC8C8 to #8A5F5F.
QColor scenePlaceholderStart(int row);
QColor scenePlaceholderEnd(int row);
} // namespace DSColor
