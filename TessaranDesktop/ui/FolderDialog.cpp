/*
 * Runs the dialog's own event loop, which may destroy it, hence the guarded pointer, and reads the
 * choice before scheduling the deletion.
 */
#include "ui/FolderDialog.h"

#include <QFileDialog>
#include <QPointer>

std::optional<QString> runFolderDialog(QFileDialog *dialog)
{
    QPointer<QFileDialog> guarded = dialog;
    const int result = guarded->exec();
    if (!guarded)
        return std::nullopt;
    const QStringList chosen = guarded->selectedFiles();
    guarded->deleteLater();
    if (result != QDialog::Accepted || chosen.isEmpty() || chosen.first().isEmpty())
        return std::nullopt;
    return chosen.first();
}
