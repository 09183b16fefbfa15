#pragma once

#include "ui/RoundedBox.h"

class LabelButton;
class QLabel;

// The program's one notice band across a screen, in a look per kind: a mark
// and the notice's text (wrapped) in the kind's ink on its tint, padded 24 by
// 8; a close button at its end when it has one. Success: "✓" in the deep
// success ink on the success tint; failure: "⚠" in the danger ink on the
// danger tint. Assistive technology reads the text as the band's
// description.
class NoticeBand final : public RoundedBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NoticeBand)

public:
    enum class Kind { success, failure };

    NoticeBand(Kind kind, const QString &objectName, QWidget *parent = nullptr);

    void setNotice(Kind kind, const QString &text);
    Kind kind() const { return m_kind; }
    QLabel *mark() const { return m_mark; }
    QLabel *textLabel() const { return m_text; }

    // A "✕" close button at the band's end, read as accessibleName.
    LabelButton *addCloseButton(const QString &objectName, const QString &accessibleName);
    LabelButton *closeButton() const { return m_close; }

private:
    void applyKind();

    Kind m_kind;
    QLabel *m_mark;
    QLabel *m_text;
    LabelButton *m_close = nullptr;
};
