#pragma once

#include <Qt>

// The model role under which list and table models publish each row's
// identifier (the row's objectName-style id), so tests find rows by it.
enum { IdentifierRole = Qt::UserRole + 1000 };
