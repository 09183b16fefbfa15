#pragma once

#include "support/TestUtils.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QString>

// Runs turns of the event loop, deleting what went with deleteLater (which
// a bare processEvents leaves): the accounts screens redraw parts that way.
inline void settle(int turns = 40)
{
    for (int i = 0; i < turns; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The text of the one label named name under root.
inline QString labelText(QWidget *root, const QString &name)
{
    auto *label = findByName<QLabel>(root, name);
    return label ? label->text() : QStringLiteral("<missing %1>").arg(name);
}
