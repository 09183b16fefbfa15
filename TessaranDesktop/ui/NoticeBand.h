#pragma once

#include "ui/RoundedBox.h"

class LabelButton;
class QLabel;

// The program's one notice band across a screen, in a look per kind: a mark
// and the notice's text (wrapped) in the kind's ink on its tint, padded 24 by
// 8; an action and a close button at its end when it has them. Success: "✓"
// in the deep success ink on the success tint; failure: "⚠" in the danger
// ink on the danger tint; warning: "⚠" in the warning ink on the warning
// tint; info: "ℹ" in the deep brand ink on the brand tint. A band may show a
// mark of its own in place of its kind's. Assistive technology reads the
// text as the band's description.
class NoticeBand final : public RoundedBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NoticeBand)

public:
    enum class Kind { success, failure, warning, info };

    NoticeBand(Kind kind, const QString &objectName, QWidget *parent = nullptr);

    void setNotice(Kind kind, const QString &text);
    // The notice's text in the band's kind.
    void setText(const QString &text) { setNotice(m_kind, text); }
    // A mark of the band's own, kept whatever its kind.
    void setMark(const QString &glyph);
    Kind kind() const { return m_kind; }
    QLabel *mark() const { return m_mark; }
    QLabel *textLabel() const { return m_text; }

    // An action at the band's end (before its close button): its title in
    // the kind's ink at the bolder weight.
    LabelButton *addAction(const QString &title, const QString &objectName);
    // A "✕" close button at the band's end, read as accessibleName.
    LabelButton *addCloseButton(const QString &objectName, const QString &accessibleName);
    LabelButton *closeButton() const { return m_close; }

private:
    void applyKind();

    Kind m_kind;
    QString m_ownMark;
    QLabel *m_mark;
    QLabel *m_text;
    LabelButton *m_action = nullptr;
    LabelButton *m_close = nullptr;
};
