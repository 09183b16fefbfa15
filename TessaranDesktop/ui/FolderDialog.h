#pragma once

#include <QString>

#include <optional>

class QFileDialog;

// Runs a folder dialog modally and returns the chosen folder's path; none
// when cancelled, when nothing was chosen or when the dialog went while it
// ran. The dialog is deleted afterwards.
std::optional<QString> runFolderDialog(QFileDialog *dialog);
