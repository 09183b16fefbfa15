#pragma once

#include <QString>

class QTextBoundaryFinder;

// Character counting for user texts. "Characters" are user-perceived
// characters (grapheme clusters: an emoji with its modifiers or a ZWJ
// sequence, a letter with its combining marks, a CR LF pair count as one);
// "scalars" are Unicode code points. QString::size() counts UTF-16 units,
// which is neither, so no caller uses it to count characters. No cut made
// here ends between the two halves of a surrogate pair.

// The finder's next grapheme boundary, or -1 past the end. Qt's finder puts
// a boundary inside a surrogate pair now and then (an emoji followed by a
// Myanmar letter splits the emoji); such a boundary is skipped, so a cluster
// never ends with half a scalar. Every walk over clusters takes its
// boundaries from here.
qsizetype toNextGraphemeBoundary(QTextBoundaryFinder &finder);

// Number of grapheme clusters in text.
qsizetype graphemeCount(const QString &text);

// The first n grapheme clusters of text (the whole text when it has no more
// than n; an empty text when n <= 0). A cluster is never split.
QString leftGraphemes(const QString &text, qsizetype n);

// The first n grapheme clusters of text for showing: a cluster longer than
// maxClusterUnits UTF-16 units (a letter with thousands of combining marks is
// one cluster) keeps only its first maxClusterUnits units, one fewer where
// the last would be half a surrogate pair.
QString leftGraphemes(const QString &text, qsizetype n, qsizetype maxClusterUnits);

// The most UTF-16 units one shown character keeps: a letter may carry any
// number of combining marks and still be one character, and laying out
// thousands of marks takes longer than a frame.
inline constexpr qsizetype kShownClusterUnits = 64;

// The most characters one line of text can ever show: a line across the
// widest screen (7680 pixels) of characters 2 pixels wide. A text cut to fit
// a line is first cut to this many (shownHead), so that a text of any length
// costs what a line of it does to measure, elide and lay out.
inline constexpr qsizetype kMaxLineCharacters = 3840;

// text as a box that shows at most maxCharacters characters can ever show
// it: the text itself when it has no more characters and none longer than
// maxClusterUnits; else its first maxCharacters characters, each cut to
// maxClusterUnits UTF-16 units (one fewer where the last would be half a
// surrogate pair), followed by "…". Only the head of the text is looked at,
// at most (maxCharacters + 1) x maxClusterUnits units, so a text of millions
// of characters costs what its head does; where the head ends inside a
// character, what follows that character is not shown.
QString shownHead(const QString &text, qsizetype maxCharacters, qsizetype maxClusterUnits = kShownClusterUnits);
// The same from the text's end: "…" followed by its last maxCharacters
// characters (a line cut at its start).
QString shownTail(const QString &text, qsizetype maxCharacters, qsizetype maxClusterUnits = kShownClusterUnits);

// The longest prefix of text of at most units UTF-16 units that does not end
// between the two halves of a surrogate pair.
QString leftWholeScalars(const QString &text, qsizetype units);

// Number of Unicode scalars (code points) in text. An unpaired surrogate
// counts as one (it decodes to U+FFFD).
qsizetype scalarCount(const QString &text);

// The longest prefix of text that ends at a character (grapheme cluster)
// boundary and takes at most maxBytes bytes in UTF-8.
QString cutToUtf8Bytes(const QString &text, qsizetype maxBytes);
