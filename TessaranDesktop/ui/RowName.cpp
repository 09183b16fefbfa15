#include "ui/RowName.h"

#include <QWidget>

QString rowControlName(const QString &text, const QString &row)
{
    const QString name = row.trimmed();
    return name.isEmpty() ? text : text + QStringLiteral(" · ") + name;
}

void nameForRow(QWidget *control, const QString &text, const QString &row)
{
    const QString name = rowControlName(text, row);
    // Assistive technology is told of a new name only.
    if (control->accessibleName() != name)
        control->setAccessibleName(name);
}
