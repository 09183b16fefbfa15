#pragma once

#include <QColor>

// The palette every view paints with: fixed sRGB colours that look the same
// in light and dark appearance, fully opaque but for the few transparencies
// named below. Views never write colour literals or opacities of their own.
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
QColor brandOutline(); // #D9CEFF, light brand outlines: dashed add cards, the chosen idea card, a regenerate button
QColor cautionInk(); // #8A6D1B, text on a caution fill
QColor cautionFill(); // #FFFDF6, a card that needs a look (failed materials, a reference with a warning)
QColor cautionLine(); // #F1D488, its outline
QColor cautionWash(); // #FFFBF0, a list row that failed or waits for the user
QColor successWash(); // #F6FBF8, a card picked or settled
QColor infoTint(); // #E4EFFF, a neutral blue chip or tile
QColor scenePictureLight(); // #E8DCC8, the light end of a scene picture's placeholder
QColor scenePictureDark(); // #A89078, its dark end
QColor videoCoverTop(); // #3A2F22, the top of a video cover's placeholder
QColor videoCoverBottom(); // #1C1410, its bottom

// The few transparencies the design uses, named for what they paint. A view
// takes one of these and never gives an opacity of its own; an outline or a
// rule on a light surface is an opaque colour above (hairline(), stroke(),
// strokeStrong()) or faintRule().
QColor faintRule(); // black at 3 %, the faint rule between sections and between rows
QColor scrim(); // black at 28 %, dims what lies under a layer or under a busy picture
QColor pictureChip(); // black at 45 %, a badge or a small button over a picture
QColor inkOnDark(); // white at 86 %, text and glyphs over a picture or a dark bar
QColor inkOnDarkMuted(); // white at 70 %, secondary text and glyphs there
QColor inkOnDarkDisabled(); // white at 40 %, a control there that cannot be used now
QColor washOnDark(); // white at 25 %, a circle or a rule over a picture or a dark bar
QColor glass(); // white at 90 %, the sign-in card and tile over the backdrop, and their inner edge
QColor frostedBar(); // bar() at 94 %, a bar floating over scrolled content
QColor toneLine(const QColor &tone); // a tone at 35 %, the outline of a white card in that tone
QColor pressed(const QColor &color); // a colour at 60 %, text or a glyph while pressed
QColor disabledFill(const QColor &fill); // a fill at 55 %, a filled button that waits or cannot be used now

// The few opacities a whole drawing is painted at (a painter's opacity, an
// opacity effect over a widget), named for what they fade. A view takes one
// of these and never gives a number of its own.
namespace Opacity {
constexpr qreal opaque = 1.0; // drawn as it is
constexpr qreal unavailable = 0.45; // a control that cannot be used now, a picture that cannot be chosen yet
constexpr qreal glyphInner = 0.45; // the fainter inner part of a two-tone glyph, of the glyph's opacity
constexpr qreal setAside = 0.5; // a row or a picture set aside: a section without accounts, a failed set, a queued renewal
constexpr qreal alreadyAdded = 0.55; // a found account that is already among the user's
constexpr qreal expiredAvatar = 0.6; // the avatar of an account whose sign-in expired
constexpr qreal missingAvatar = 0.4; // the tile of a chosen avatar that is no longer in the list
constexpr qreal waitingTask = 0.72; // a board task row that waits, is queued or was cancelled
constexpr qreal downloaded = 0.88; // an output card whose file is downloaded
constexpr qreal billRowRule = 0.3; // the rule under a bill row, in inkFaint()
constexpr qreal billHeaderRule = 0.5; // the rule under the bill table's header, in inkFaint()
// The sign-in page's spinner: each of its 12 arms by its age (0 the newest),
// fading from opaque by a thirteenth a step.
qreal signInSpinnerArm(int age);
// A launch-table cell's spinner: each of its 8 arms by its place from the
// oldest (0), from a quarter up to opaque in even steps; of the painter's
// opacity.
qreal cellSpinnerArm(int place);
} // namespace Opacity

// Colours of one screen each, named for what they paint.
QColor regenPrice(); // #8A7BC8, the price on a segment's regenerate button
QColor preparingThumbTop(); // #2A3A2F, the placeholder of a reference being prepared, top
QColor preparingThumbBottom(); // #101C14, the placeholder of a reference being prepared, bottom
QColor copyBatchTile(); // #FDF0DC, the tile of a copy batch row
QColor referenceBatchInk(); // #1A73E8, the mark and progress of a reference batch row
QColor settleLine(); // #CFE9D9, the outline of today's settlement bar
QColor renewFailedInk(); // #B3261E, the renewal results' all-failed title and text
QColor optionRingDisabled(); // #E0E0E4, the ring of a persona option that cannot be chosen
QColor loginBackdropTop(); // #FDFCFB, the sign-in backdrop when its picture is missing: top
QColor loginBackdropMiddle(); // #F7F5FA, middle
QColor loginBackdropBottom(); // #F4F1F8, bottom
QColor enterpriseAvatarLight(); // #D0B0FF, the light end of the sidebar's enterprise avatar gradient
QColor randomSourceInk(); // #3C6E8F, the text of the history's "random" source chip
QColor sceneTileFill(); // #FDFCFF, the upload tile's fill
// The kit's own pictures.
QColor forcedCover(); // #30B0C7, the platform's teal: the fixed cover picture of the forced cover modes
// The two ends of a scene thumbnail's placeholder gradient, by row (0 to 9,
// see SceneThumb::placeholderRow): #E8DCC8 to #A89078, #D8C8B0 to #8A7050,
// #C8D5E0 to #6A8098, #D5E0C8 to #80986A, #E0D0C8 to #987A6A, #D0C8E0 to
// #7A6A98, #C8D0D8 to #5F6D7A, #D8D2C0 to #8A8060, #C0D4D8 to #607E86,
// #DCC8C8 to #8A5F5F.
QColor scenePlaceholderStart(int row);
QColor scenePlaceholderEnd(int row);
} // namespace DSColor
