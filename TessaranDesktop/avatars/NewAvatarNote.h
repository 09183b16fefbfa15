#pragma once

#include "ui/Sheet.h"
#include <QAbstractButton>
#include <QDialog>
#include <QFont>

class LabelButton;

// The grid's filled brand button label: title in 12 points of weight,
// white, on a brand rounded rectangle (radius 9) of height and padding.
LabelButton *primaryLabel(const QString &title, QFont::Weight weight, int height, int hPadding,
                          QWidget *parent = nullptr);

// The dashed "+ 新建数字人" card of the avatar grid (identifier "avatar.new").
class NewAvatarCard final : public QAbstractButton
{
    Q_OBJECT

public:
    explicit NewAvatarCard(QWidget *parent = nullptr);

    QSize sizeHint() const override { return QSize(220, 168); }
    QSize minimumSizeHint() const override { return QSize(120, 168); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The note that says digital humans are made on the phone: 420 wide,
// "知道了" closes it (identifiers "avatar.new.note", "avatar.new.note.close").
class NewAvatarNote final : public Sheet
{
    Q_OBJECT

public:
    explicit NewAvatarNote(QWidget *parent = nullptr);
};
