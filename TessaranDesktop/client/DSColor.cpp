/*
 * Supplies the interface's colours as functions that build a fresh QColor on each call. Opaque
 * colours come from rgb(); translucent ones pass a base colour through atOpacity(), so a change to
 * black(), white() or bar() carries over to those built on it. Spinner opacities are plain
 * factors, and scene placeholders come from a table looked up by row.
 */
#include "client/DSColor.h"

#include <utility>

namespace DSColor {

namespace {
// Takes 0xRRGGBB: 0x7B61FF gives red 123, green 97 and blue 255. The result is opaque;
// translucency has to come from atOpacity().
QColor rgb(quint32 hex)
{
    return QColor::fromRgb(QRgb(0xFF000000u | hex));
}
} // namespace

QColor brand() { return rgb(0x7B61FF); }
QColor brandDeep() { return rgb(0x5B3CC4); }
QColor brandTint() { return rgb(0xF4F1FF); }
QColor brandSoft() { return rgb(0xEDE7FF); }
QColor brandLine() { return rgb(0xE4DCFF); }
QColor success() { return rgb(0x10B267); }
QColor successDeep() { return rgb(0x0D904F); }
QColor successTint() { return rgb(0xE6F4EA); }
QColor warning() { return rgb(0xE37400); }
QColor warningDeep() { return rgb(0xB26A00); }
QColor warningTint() { return rgb(0xFEF7E0); }
QColor danger() { return rgb(0xD93025); }
QColor dangerTint() { return rgb(0xFCE8E6); }
QColor ink() { return rgb(0x1D1D1F); }
QColor inkSecondary() { return rgb(0x3C3C43); }
QColor inkTertiary() { return rgb(0x6E6E73); }
QColor inkMuted() { return rgb(0x86868B); }
QColor inkFaint() { return rgb(0xAEAEB2); }
QColor surface() { return rgb(0xFAFAFB); }
QColor surfaceSunken() { return rgb(0xEFEFF4); }
QColor white() { return rgb(0xFFFFFF); }
QColor hairline() { return rgb(0xE9E9EC); }
QColor brandWash() { return rgb(0xFAF8FF); }
QColor black() { return rgb(0x000000); }
QColor field() { return rgb(0xF7F7F9); }
QColor control() { return rgb(0xF2F2F7); }
QColor well() { return rgb(0xEDEDF0); }
QColor stroke() { return rgb(0xE5E5EA); }
QColor strokeStrong() { return rgb(0xD2D2D7); }
QColor inkPale() { return rgb(0xC7C7CC); }
QColor bar() { return rgb(0xFDFDFD); }
QColor brandOutline() { return rgb(0xD9CEFF); }
QColor cautionInk() { return rgb(0x8A6D1B); }
QColor cautionFill() { return rgb(0xFFFDF6); }
QColor cautionLine() { return rgb(0xF1D488); }
QColor cautionWash() { return rgb(0xFFFBF0); }
QColor successWash() { return rgb(0xF6FBF8); }
QColor infoTint() { return rgb(0xE4EFFF); }
QColor scenePictureLight() { return rgb(0xE8DCC8); }
QColor scenePictureDark() { return rgb(0xA89078); }
QColor videoCoverTop() { return rgb(0x3A2F22); }
QColor videoCoverBottom() { return rgb(0x1C1410); }

namespace {
// Replaces the alpha instead of multiplying it, on a copy of the caller's colour. An opacity of
// 0.45 gives 114.75, rounded to 115; values outside 0 to 1 end at 0 or 255.
QColor atOpacity(QColor color, qreal opacity)
{
    color.setAlpha(qBound(0, qRound(255 * opacity), 255));
    return color;
}
} // namespace

QColor faintRule() { return atOpacity(black(), 0.03); }
QColor scrim() { return atOpacity(black(), 0.28); }
QColor pictureChip() { return atOpacity(black(), 0.45); }
QColor inkOnDark() { return atOpacity(white(), 0.86); }
QColor inkOnDarkMuted() { return atOpacity(white(), 0.7); }
QColor inkOnDarkDisabled() { return atOpacity(white(), 0.4); }
QColor washOnDark() { return atOpacity(white(), 0.25); }
QColor glass() { return atOpacity(white(), 0.9); }
QColor frostedBar() { return atOpacity(bar(), 0.94); }
// Any alpha the tone already has is discarded: an opaque and a half-transparent tone both end at
// 89.
QColor toneLine(const QColor &tone) { return atOpacity(tone, 0.35); }
// Scales the alpha already there, so translucent colours stay lighter than opaque ones: 255
// becomes 153, and washOnDark() goes from 64 to 38.
QColor pressed(const QColor &color) { return atOpacity(color, color.alphaF() * 0.6); }
// Relative like pressed(): an opaque fill ends at alpha 140, and a fully transparent one stays
// invisible.
QColor disabledFill(const QColor &fill) { return atOpacity(fill, fill.alphaF() * 0.55); }

namespace Opacity {
// Age 0 is fully opaque, 12 gives about 0.08 and 13 gives 0. The result is not clamped, so callers
// keep age within 0 to 13.
qreal signInSpinnerArm(int age) { return 1.0 - age / 13.0; }
// Rises from 0.25 at place 0 to 1.0 at place 7, so no arm in that range vanishes entirely.
qreal cellSpinnerArm(int place) { return 0.25 + 0.75 * place / 7.0; }
} // namespace Opacity

QColor regenPrice() { return rgb(0x8A7BC8); }
QColor preparingThumbTop() { return rgb(0x2A3A2F); }
QColor preparingThumbBottom() { return rgb(0x101C14); }
QColor copyBatchTile() { return rgb(0xFDF0DC); }
QColor referenceBatchInk() { return rgb(0x1A73E8); }
QColor settleLine() { return rgb(0xCFE9D9); }
QColor renewFailedInk() { return rgb(0xB3261E); }
QColor optionRingDisabled() { return rgb(0xE0E0E4); }
QColor loginBackdropTop() { return rgb(0xFDFCFB); }
QColor loginBackdropMiddle() { return rgb(0xF7F5FA); }
QColor loginBackdropBottom() { return rgb(0xF4F1F8); }
QColor enterpriseAvatarLight() { return rgb(0xD0B0FF); }
QColor randomSourceInk() { return rgb(0x3C6E8F); }
QColor sceneTileFill() { return rgb(0xFDFCFF); }
QColor forcedCover() { return rgb(0x30B0C7); }

namespace {
// Each pair holds the start colour, then the end colour. The length is tied to the upper bound in
// scenePlaceholder(); change both together.
constexpr std::pair<quint32, quint32> kScenePlaceholders[10] = {
    {0xE8DCC8, 0xA89078}, {0xD8C8B0, 0x8A7050}, {0xC8D5E0, 0x6A8098}, {0xD5E0C8, 0x80986A},
    {0xE0D0C8, 0x987A6A}, {0xD0C8E0, 0x7A6A98}, {0xC8D0D8, 0x5F6D7A}, {0xD8D2C0, 0x8A8060},
    {0xC0D4D8, 0x607E86}, {0xDCC8C8, 0x8A5F5F},
};
const std::pair<quint32, quint32> &scenePlaceholder(int row)
{
    // Rows are clamped, not wrapped: -1 uses the first pair, and 9, 10 and 25 all use the last.
    return kScenePlaceholders[qBound(0, row, 9)];
}
} // namespace

// Start and end share one lookup, so the same row yields two colours of one pair even when it is
// out of range.
QColor scenePlaceholderStart(int row) { return rgb(scenePlaceholder(row).first); }
QColor scenePlaceholderEnd(int row) { return rgb(scenePlaceholder(row).second); }

} // namespace DSColor
