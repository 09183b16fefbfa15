#pragma once

#include <QPushButton>

// A push button whose face is a layout of child widgets (set with
// setLayout or by constructing a layout on it): it asks for the size its
// layout needs, so a row of texts in it is never squashed to a text button's
// height. Assistive technology reads it by the texts of its face, unless its
// owner names it. Space, and Return or Enter while it has the focus, press
// it, as they do every kit button.
class LayoutButton final : public QPushButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LayoutButton)

public:
    explicit LayoutButton(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString faceText() const;
    void nameAfterFace();

    // The name taken from the face, while the owner gave none.
    QString m_faceName;
};
