/*
 * Turns a copy's text into a chain of figures: spoken characters give seconds, and seconds give
 * both segments and credits. spokenEstimate runs the chain in that order, while affordablePrefix
 * works separately on a list of finished charges. The functions keep no state, and the divisions
 * round up by adding the divisor less one before an integer division.
 */
#include "videolaunch/LaunchArithmetic.h"

#include <QChar>
#include <QStringView>

namespace {

// Opening and closing brackets are matched by depth only, not by kind, so "(a】b" counts just the
// b.
bool isOpeningBracket(char32_t c)
{
    switch (c) {
    case 0x0028: case 0xFF08: case 0x005B: case 0x3010: case 0x007B:
    case 0xFF5B: case 0x003C: case 0x300A: case 0x300C: case 0x300E:
        return true;
    default:
        return false;
    }
}

bool isClosingBracket(char32_t c)
{
    switch (c) {
    case 0x0029: case 0xFF09: case 0x005D: case 0x3011: case 0x007D:
    case 0xFF5D: case 0x003E: case 0x300B: case 0x300D: case 0x300F:
        return true;
    default:
        return false;
    }
}

// The Unicode White_Space property.
bool isWhiteSpace(char32_t c)
{
    if ((c >= 0x0009 && c <= 0x000D) || c == 0x0020 || c == 0x0085 || c == 0x00A0 || c == 0x1680)
        return true;
    if (c >= 0x2000 && c <= 0x200A)
        return true;
    return c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isPunctuation(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
        return true;
    default:
        return false;
    }
}

// Marks of spoken text that are not all punctuation in Unicode's sense.
bool isSpokenTextMark(char32_t c)
{
    switch (c) {
    case 0x00B7: case 0x2014: case 0x2026: case 0xFF5E: case 0x301C: case 0xFF1A: case 0xFF1B:
    case 0x3001: case 0x3002: case 0xFF0C: case 0xFF1F: case 0xFF01: case 0xFF3F: case 0xFE4F:
        return true;
    default:
        return false;
    }
}

} // namespace

int spokenCharCount(const QString &text)
{
    int depth = 0;
    int count = 0;
    const QStringView view(text);
    const qsizetype size = view.size();
    for (qsizetype i = 0; i < size; ++i) {
        char32_t c = view[i].unicode();
        // Joins a surrogate pair into one scalar and skips its second half, so an emoji stored as
        // two UTF-16 units counts once, not twice.
        if (QChar::isHighSurrogate(c) && i + 1 < size && view[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(view[i], view[i + 1]);
            ++i;
        } else if (QChar::isSurrogate(c)) {
            c = 0xFFFD; // an unpaired surrogate reads as the replacement character
        }
        if (isOpeningBracket(c)) {
            ++depth;
            continue;
        }
        if (isClosingBracket(c)) {
            if (depth > 0)
                --depth;
            continue;
        }
        // An opening bracket that is never closed keeps the depth above 0, so nothing after it is
        // counted.
        if (depth > 0)
            continue;
        if (isWhiteSpace(c) || isPunctuation(c) || isSpokenTextMark(c))
            continue;
        ++count;
    }
    return count;
}

// 7 characters give 13 / 7 = 1 second, 8 give 14 / 7 = 2.
int spokenSeconds(int chars)
{
    return chars >= 1 ? (chars + 6) / 7 : 0;
}

// 14 seconds give 27 / 14 = 1 segment, 15 give 28 / 14 = 2.
int segmentCount(int seconds)
{
    return seconds > 0 ? (seconds + 13) / 14 : 0;
}

int preChargeCredits(int seconds)
{
    return 10 * seconds;
}

// For 100 spoken characters: 106 / 7 = 15 seconds, 28 / 14 = 2 segments and 150 credits.
SpokenEstimate spokenEstimate(const QString &text)
{
    SpokenEstimate estimate;
    estimate.chars = spokenCharCount(text);
    estimate.seconds = spokenSeconds(estimate.chars);
    estimate.segments = segmentCount(estimate.seconds);
    estimate.preCharge = preChargeCredits(estimate.seconds);
    return estimate;
}

// With a balance of 100 and charges 40, 50, 30, 5 the sums run 40, 90, 120, so the answer is 2.
// The sum is 64-bit, so adding many int charges doesn't overflow it.
int affordablePrefix(qint64 balance, const QList<int> &preCharges)
{
    if (balance <= 0)
        return 0;
    qint64 sum = 0;
    int count = 0;
    for (const int preCharge : preCharges) {
        sum += qMax(0, preCharge);
        if (sum > balance)
            break;
        ++count;
    }
    return count;
}
