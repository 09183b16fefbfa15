#pragma once

#include <QAbstractButton>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

// The keys that press a focused button, as a table's column ("key", with
// its "modifiers"): Return, Enter on the keypad and Space. rows: the
// button's object names, each added with every key.
inline void addPressKeyRows(const QStringList &names)
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    for (const QString &name : names) {
        QTest::addRow("%s, Return", qPrintable(name)) << name << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::addRow("%s, Enter", qPrintable(name)) << name << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
        QTest::addRow("%s, Space", qPrintable(name)) << name << int(Qt::Key_Space) << int(Qt::NoModifier);
    }
}

// How many clicks one press and release of the key on the focused button
// gives.
inline int clicksFromKey(QAbstractButton *button, int key, int modifiers)
{
    button->setFocus(Qt::TabFocusReason);
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    QTest::keyClick(button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    return int(clicks.size());
}
