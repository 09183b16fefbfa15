#pragma once

#include <QList>
#include <QSize>
#include <QString>

// The window sizes the client is looked at in tests (the layout check over
// every screen, the seeded tour): the list TESSARAN_SCREEN_SIZES of
// tests/CMakeLists.txt, which registers a CTest entry per size as well.
namespace ScreenSizes {
QList<QSize> all();
// The sizes this run covers: the one TESSARAN_SCREEN_SIZE names ("1100x720",
// in the entry of that size), else all of them.
QList<QSize> toRun();
// "1100x720".
QString name(QSize size);
} // namespace ScreenSizes
