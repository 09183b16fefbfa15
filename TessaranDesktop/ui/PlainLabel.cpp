/*
 * Builds labels in layers: makeLabel turns a size and weight into a font and hands over to
 * makePlainLabel, which colours its new label through setTextColor.
 */
#include "ui/PlainLabel.h"

#include "client/DesignFont.h"

#include <QLabel>
#include <QPalette>

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    if (palette.color(QPalette::WindowText) == color && palette.color(QPalette::Text) == color)
        return;
    // Without a colour group, setColor writes the active, inactive and disabled groups alike, so
    // disabling the widget does not change its text colour.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QLabel *makePlainLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Under QLabel's default, AutoText, text that looks like HTML would be rendered as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setTextColor(label, color);
    return label;
}

QLabel *makeLabel(const QString &text, qreal points, QFont::Weight weight, const QColor &color, QWidget *parent,
                  const QString &objectName)
{
    QLabel *label = makePlainLabel(text, designFont(points, weight), color, parent);
    if (!objectName.isEmpty())
        label->setObjectName(objectName);
    return label;
}
