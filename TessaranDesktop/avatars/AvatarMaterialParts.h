#pragma once

#include "ui/DimmedOverlay.h"
#include "ui/ElidedLabel.h"
#include "ui/KitButton.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QString>

#include <QLabel>

class AvatarMaterialStore;

// What the materials sheet's sections share.

// A plain-text label; wrap: breaks onto as many lines as it needs.
QLabel *materialText(const QString &text, qreal pointSize, QFont::Weight weight, const QColor &color, bool wrap,
                     QWidget *parent);

// The program's elided label (cut at its end to the width it gets, the
// whole text as its accessible name) in a design font and colour.
ElidedLabel *elidedText(const QString &text, qreal pointSize, QFont::Weight weight, const QColor &color, QWidget *parent);

// The placeholder card of a list read for the first time: a thumbnail block
// of thumb size and two bars, on #F7F7F9; identifier and accessible name.
QWidget *materialLoadingCard(const QString &identifier, const QString &label, QSize thumb, QWidget *parent);

// The notice of a failed list: a failure notice headed by the title
// ("<id>.title"), the failure text ("<id>.msg", left out when it is the
// title) and a red "重试" ("<id>.retry") at its end that reads store's list
// again (while the store exists); named identifier.
QWidget *materialErrorCard(const QString &identifier, const QString &title, const QString &text,
                           AvatarMaterialStore *store, QWidget *parent);

// The dashed add card of sets and outfits: "+", a title and a caption.
class DashedAddCard final : public KitButton
{
    Q_OBJECT

public:
    DashedAddCard(const QString &title, const QString &caption, bool dimmed, QWidget *parent = nullptr);

    bool dimmed() const { return m_dimmed; }
    QString caption() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool m_dimmed;
    QLabel *m_plus;
    QLabel *m_title;
    QLabel *m_caption;
};

// The confirmation laid over the materials sheet before a set or outfit is
// deleted: a dimmed backdrop that ignores clicks and a card with a title, a
// body and "再想想" / "确认删除", the focus starting on "再想想".
// identifier: "asheet.deleteConfirm" or "asheet.outfit.deleteConfirm"
// (buttons add ".cancel" and ".confirm").
class MaterialDeleteConfirm final : public DimmedOverlay
{
    Q_OBJECT

public:
    MaterialDeleteConfirm(const QString &identifier, int cardWidth, QWidget *host);

    // Shows the layer for title, or hides it for an empty title.
    void present(const QString &title, const QString &body);
    bool isPresent() const { return m_wanted; }

Q_SIGNALS:
    // "再想想" and "确认删除".
    void cancelled();
    void confirmed();

protected:
    void backdropClicked() override {}
    // Escape, wherever it is pressed in the window, is 再想想.
    void escapePressed() override { Q_EMIT cancelled(); }

private:
    bool m_wanted = false;
    QLabel *m_title;
    QLabel *m_body;
};

// A voice chip: a capsule with the play mark (or a pause mark while playing)
// and the tag's text; brand colours for the default voice.
class VoiceChip final : public KitButton
{
    Q_OBJECT

public:
    VoiceChip(const QString &text, bool isDefault, bool playing, QWidget *parent = nullptr);

    bool playing() const { return m_playing; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_default;
    bool m_playing;
};

// An outlined button with a leading 8-point dot (the record button).
class DotButton final : public KitButton
{
    Q_OBJECT

public:
    DotButton(QWidget *parent = nullptr);

    void setLook(const QString &text, const QColor &dot, const QColor &textColor, const QColor &outline);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_dot;
    QColor m_text;
    QColor m_outline;
};
