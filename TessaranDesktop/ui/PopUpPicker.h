#pragma once

#include "client/TextLineCache.h"

#include <QComboBox>

// A pop-up picker: the chosen item's text on a white rounded face outlined
// in the stroke colour, with a down chevron at its trailing end; clicking opens
// the list of items as a combo box does.
class PopUpPicker final : public QComboBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PopUpPicker)

public:
    explicit PopUpPicker(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The choice as drawn, kept per text, font and width.
    ElidedLine m_shownChoice;
};
