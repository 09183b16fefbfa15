#pragma once

#include "support/TestUtils.h"

#include <QLabel>
#include <QString>

// The text of the one label named name under root.
inline QString labelText(QWidget *root, const QString &name)
{
    auto *label = findByName<QLabel>(root, name);
    return label ? label->text() : QStringLiteral("<missing %1>").arg(name);
}
