/*
 * Writes text to the clipboard through Qt, or does nothing when there is none.
 */
#include "client/TextClipboard.h"

#include <QClipboard>
#include <QGuiApplication>

void SystemClipboard::copy(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr)
        return;
    clipboard->clear();
    clipboard->setText(text);
}
