#pragma once

#include <QString>

// A word of `count` letters ("abc…xyzabc…"): no place a line may break, the
// longest word a line can meet.
inline QString longWord(int count)
{
    QString text;
    text.reserve(count);
    for (int i = 0; i < count; ++i)
        text.append(QChar(u'a' + i % 26));
    return text;
}
