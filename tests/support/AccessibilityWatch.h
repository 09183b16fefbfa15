#pragma once

#include <QAccessible>
#include <QList>
#include <QPointer>
#include <QString>

// What the program tells assistive technology (AccessibleTell) while a
// watch lives: every event is noted, its kind, its object, the child it
// names and what that is read as at that moment. One watch at a time.
class AccessibilityWatch
{
public:
    struct Told
    {
        QAccessible::Event type = QAccessible::InvalidEvent;
        QPointer<QObject> object;
        int child = -1;
        // The name of what the event is about (the child when it names one).
        QString name;
    };

    AccessibilityWatch();
    ~AccessibilityWatch();
    AccessibilityWatch(const AccessibilityWatch &) = delete;
    AccessibilityWatch &operator=(const AccessibilityWatch &) = delete;

    const QList<Told> &told() const { return m_told; }
    void clear() { m_told.clear(); }
    // The events of a kind about an object, oldest first.
    QList<Told> told(QAccessible::Event type, const QObject *object) const;

private:
    QList<Told> m_told;
};
