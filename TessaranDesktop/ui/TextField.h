#pragma once

#include <QLineEdit>

// The program's one text field: the text on a white rounded face outlined
// in the stroke colour, the outline in the brand colour while the field has the
// focus; the placeholder in the faint ink.
class TextField final : public QLineEdit
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TextField)

public:
    explicit TextField(qreal pointSize, QWidget *parent = nullptr);

    static constexpr int hPadding = 9;
    static constexpr int vPadding = 5;
    static constexpr qreal radius = 6;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
};
