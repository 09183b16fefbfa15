#pragma once

#include <QPoint>
#include <QTest>
#include <QWidget>

// Clicks whatever widget of `window` lies at `pos` (window coordinates), as
// a mouse press there would; returns that widget.
inline QWidget *clickAt(QWidget *window, const QPoint &pos)
{
    QWidget *target = window->childAt(pos);
    if (!target)
        target = window;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(window, pos));
    return target;
}

// The centre of `widget` in `window`'s coordinates.
inline QPoint centreOf(QWidget *widget, QWidget *window)
{
    return widget->mapTo(window, widget->rect().center());
}
