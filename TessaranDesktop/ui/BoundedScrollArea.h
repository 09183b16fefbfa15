#pragma once

#include <QScrollArea>

// A vertical scroll area (frameless, content resized to its width) that is as
// tall as its content up to a maximum height and scrolls only beyond it: a
// short list takes the height of its rows, a long one the maximum.
class BoundedScrollArea final : public QScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BoundedScrollArea)

public:
    BoundedScrollArea(int maxHeight, QWidget *content, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int wantedHeight() const;
};
