#pragma once

#include "ui/RoundedBox.h"

#include <QFont>
#include <QHash>
#include <QList>
#include <QPointer>

#include <functional>

#include <optional>

class LabelButton;
class QHBoxLayout;
class QLabel;
class QLayout;
class QVBoxLayout;
class WrappedLabel;

// The program's one notice, in a look per kind: a mark and the notice's text
// (wrapped), under a heading when it has one, in the kind's ink on its tint;
// an action, controls of its own and a close button at its end when it has
// them. Success: "✓" in the deep
// success ink on the success tint; failure: "⚠" in the danger ink on the
// danger tint; warning: "⚠" in the warning ink on the warning tint; info:
// "ℹ" in the deep brand ink on the brand tint. A band may show a mark of its
// own in place of its kind's. Assistive technology reads the text as the
// band's description.
//
// Its shape says where it sits: a band across a screen (square, padded 24
// by 8), a notice inside a card or sheet (rounded by 8, padded 10 by 8) or a
// notice card of its own on a screen (white, outlined in a line of the kind's ink,
// rounded by 12, padded 15, its mark in a round badge of the kind's tint and
// a larger heading). Its controls sit at its end, or in a row under its text.
class NoticeBand final : public RoundedBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NoticeBand)

public:
    enum class Kind { success, failure, warning, info };
    enum class Shape { band, inCard, card };

    // The notice's text size, and the smaller one of a notice in a narrow card.
    static constexpr qreal textPoints = 11;
    static constexpr qreal smallTextPoints = 10.5;
    // A heading over the text, at the bolder weight.
    static constexpr qreal headingPoints = 12;
    // A band across a screen: square, padded 24 by 8.
    static constexpr int bandHPadding = 24;
    static constexpr int bandVPadding = 8;
    // A notice inside a card: rounded, padded 10 by 8.
    static constexpr qreal inCardRadius = 8;
    static constexpr int inCardHPadding = 10;
    static constexpr int inCardVPadding = 8;
    // A notice card: rounded by 12, padded 15, its heading at 13.5, its mark
    // in a round badge 26 across.
    static constexpr qreal cardRadius = 12;
    static constexpr int cardPadding = 15;
    static constexpr qreal cardHeadingPoints = 13.5;
    static constexpr int badgeSide = 26;
    static constexpr qreal badgePoints = 13;

    // How a notice looks beyond its kind.
    struct Style
    {
        Shape shape = Shape::band;
        // A mark before the text (the kind's, or the band's own); false:
        // the text alone.
        bool marked = true;
        qreal points = textPoints;
        QFont::Weight weight = QFont::Normal;
        // The text's ink in place of the kind's (the mark, the action and the
        // close button keep the kind's).
        std::optional<QColor> ink;
        // A fill in place of the kind's tint.
        std::optional<QColor> tint;
        // The mark's ink in place of the kind's (a quiet notice whose mark
        // is drawn as faint as its text).
        std::optional<QColor> markInk;
        // The heading's ink in place of the kind's.
        std::optional<QColor> headingInk;
        // The action and the controls in a row under the text, from its
        // start, in place of at the band's end.
        bool controlsBelow = false;

        // A notice inside a card, its text alone.
        static Style inCard()
        {
            Style style;
            style.shape = Shape::inCard;
            style.marked = false;
            return style;
        }
        // A notice card, its controls under its text.
        static Style card()
        {
            Style style;
            style.shape = Shape::card;
            style.controlsBelow = true;
            return style;
        }
    };

    NoticeBand(Kind kind, const QString &objectName, QWidget *parent = nullptr);
    NoticeBand(Kind kind, const QString &objectName, const Style &style, QWidget *parent = nullptr);

    void setNotice(Kind kind, const QString &text);
    // The notice's text in the band's kind.
    void setText(const QString &text) { setNotice(m_kind, text); }
    QString text() const;
    // A mark of the band's own, kept whatever its kind.
    void setMark(const QString &glyph);
    // The text's and the mark's ink in place of the style's (none: the
    // kind's), for a notice whose ink changes with what it says.
    void setInk(std::optional<QColor> ink);
    Kind kind() const { return m_kind; }
    const Style &style() const { return m_style; }
    // The mark (hidden when the band has none) and the text, named
    // objectName + ".mark" and objectName + ".text".
    QLabel *mark() const { return m_mark; }
    QLabel *textLabel() const;
    // Names the band, its mark and its text as the constructor does.
    void rename(const QString &objectName);
    // A heading over the text (wrapped) in the style's heading ink (none:
    // the kind's) at the bolder weight, named objectName + ".heading"; with no text, the heading shows
    // alone, and an empty heading does not show.
    void setHeading(const QString &heading);
    QLabel *headingLabel() const;

    // An action at the band's end (before its close button) or under its
    // text: its title in the kind's ink at the bolder weight.
    LabelButton *addAction(const QString &title, const QString &objectName);
    // A control of the caller's own after the others at the band's end
    // (before its close button) or under its text, in its own look; the band
    // takes it as a child.
    void addControl(QWidget *control);
    // A "✕" close button at the band's end, read as accessibleName. Tab
    // reaches the action and the controls in the order they stand, then the
    // close button, whichever was added first.
    LabelButton *addCloseButton(const QString &objectName, const QString &accessibleName);
    LabelButton *closeButton() const { return m_close; }

protected:
    // Moved to another window, the band orders its controls' tabs again.
    void changeEvent(QEvent *event) override;

private:
    void applyKind();
    // With a heading: the heading while it has a text, the text while it
    // has one or the heading has none.
    void showLines();
    // Places a widget after the other controls: at the band's end, before
    // the close button, or in the row under the text.
    void addAtEnd(QWidget *widget);
    // Tab goes through the controls in their order, then to the close button.
    void orderTabs();

    Kind m_kind;
    Style m_style;
    QString m_ownMark;
    QLabel *m_mark;
    // A card's round badge around its mark.
    RoundedBox *m_badge = nullptr;
    QVBoxLayout *m_lines;
    // The row of controls under the text, made with the first of them.
    QHBoxLayout *m_controlRow = nullptr;
    WrappedLabel *m_heading = nullptr;
    WrappedLabel *m_text;
    LabelButton *m_action = nullptr;
    LabelButton *m_close = nullptr;
    // The action and the controls, in the order they stand.
    QList<QPointer<QWidget>> m_controls;
};

// Notices kept by a key (a copy, an account) in a layout of their own: retires
// every notice whose key keep() refuses. A notice's own button may have
// started this, so each goes on a later turn; it is hidden and its
// identifiers cleared at once.
void retireNoticesExcept(QHash<quint64, QPointer<NoticeBand>> &notices, QLayout *layout,
                         const std::function<bool(quint64)> &keep);

