#pragma once

#include "ui/ChoiceRow.h"

#include <QRadioButton>

// One option of a choice whose face is a layout of child widgets (a card's
// mark, title, chip and description), where a row of segments does not fit:
// a radio button, read by assistive technology as one (checked while
// chosen), by the name its owner gives it. It draws nothing itself (its face
// shows the state) and the whole face takes clicks; it asks for the size its
// layout needs. As the options of a row do, it is a stop of the Tab chain,
// chosen by a click, Space, Return or Enter, or assistive technology's
// toggle (toggled(true) reports the choice), and a chosen option stays
// chosen.
class OptionButton final : public ChoiceButton<QRadioButton>
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OptionButton)

public:
    explicit OptionButton(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void paintEvent(QPaintEvent *event) override;
};
