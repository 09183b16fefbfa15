#pragma once

#include "ui/LabelButton.h"
#include "ui/NoticeBand.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QWidget>

#include <optional>

class CapsuleLabel;
class QVBoxLayout;

// Small views shared by the renewal confirm card, progress panel, results
// and banner.

namespace RenewUi {
// A plain-text label in that font and colour, wrapping when asked.
QLabel *label(const QString &objectName, qreal pointSize, QFont::Weight weight, const QColor &color, bool wrap,
              QWidget *parent = nullptr);
QColor textColor(const QWidget *widget);
} // namespace RenewUi

// Tones of the panel's action buttons.
enum class RenewButtonTone { brand, danger, warning, outline };

// The action button of the renewal panel, in one of four tones.
class RenewActionButton final : public LabelButton
{
    Q_OBJECT

public:
    RenewActionButton(const QString &title, RenewButtonTone tone, const QString &identifier,
                      QWidget *parent = nullptr);

    static Look lookFor(RenewButtonTone tone);
    RenewButtonTone tone() const { return m_tone; }
    void setTone(RenewButtonTone tone);
    // Binds Escape (the cancel action) to the button.
    void setCancelShortcut();

private:
    RenewButtonTone m_tone;
};

// "已确认过,未重复扣费": the request had been processed before, nothing was
// charged twice.
CapsuleLabel *renewReplayedBadge(QWidget *parent);

// State marks of the panel's rows.
class RenewMark final : public QWidget
{
    Q_OBJECT

public:
    enum class Shape {
        arc,    // circle outline trimmed to 70 %, round caps
        circle, // circle outline inside the frame
        check,  // checkmark
    };

    RenewMark(Shape shape, const QColor &color, int side, qreal lineWidth, QWidget *parent = nullptr);
    void set(Shape shape, const QColor &color, int side, qreal lineWidth);
    Shape shape() const { return m_shape; }
    QColor color() const { return m_color; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Shape m_shape;
    QColor m_color;
    int m_side;
    qreal m_lineWidth;
};

// A vertical list that grows with its rows up to a maximum height, then
// scrolls.
class RenewScrollList final : public QScrollArea
{
    Q_OBJECT

public:
    // width: the width the list is laid out at (inside its card).
    RenewScrollList(int width, int maxHeight, int spacing, QWidget *parent = nullptr);
    QWidget *content() const { return m_content; }
    // Places the widgets in order and shows them (they become the content's
    // children); the list's height follows them.
    void setRows(const QList<QWidget *> &rows);
    QSize sizeHint() const override;

private:
    QWidget *m_content;
    QVBoxLayout *m_layout;
    int m_width;
    int m_maxHeight;
};

// The notice of an interrupted run in its kind's tint: its title (named
// identifier + ".title") in the ink over its message (identifier + ".detail")
// in messageInk, and two buttons under them.
NoticeBand *renewSectionNotice(NoticeBand::Kind kind, const QString &identifier, const QColor &messageInk,
                               QWidget *first, QWidget *second, QWidget *parent);
