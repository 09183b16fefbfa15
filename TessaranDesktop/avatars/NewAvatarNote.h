#pragma once

#include "ui/Sheet.h"
#include <QAbstractButton>
#include <QDialog>
#include <QFont>
#include "ui/KitButton.h"

// The dashed "+ 新建数字人" card of the avatar grid (identifier "avatar.new").
class NewAvatarCard final : public KitButton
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
