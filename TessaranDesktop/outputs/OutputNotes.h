#pragma once

#include "outputs/OutputItem.h"

#include <QString>
#include <QStringList>

#include <optional>

class QFileDialog;
class QWidget;

// The fixed texts inside the outputs screen's loading panel, empty panel
// and footer tile, and the download-folder chooser of its change-folder
// button.
namespace OutputNotes {

QString loadingTitle();  // "正在加载成片…"
QString loadingHint();
QString emptyTitle(OutputTab tab);
QString emptyHint();
QString emptyAfterword();
QStringList footerTexts();

// A centred column (spacing given) of: a busy indicator and the two
// loading texts; the empty panel's three texts for tab; the footer's three
// notes.
QWidget *makeLoadingNotes(QWidget *parent);
QWidget *makeEmptyNotes(OutputTab tab, QWidget *parent);
QWidget *makeFooterNotes(QWidget *parent);

} // namespace OutputNotes

// The chooser's dialog, not yet shown: folders only, one, new folders
// allowed, accept label "选这里", title "成片下载到哪个文件夹", starting where
// the platform puts it.
QFileDialog *makeOutputFolderDialog(QWidget *parent);

// Runs the chooser modally and returns the chosen folder's path; none when
// cancelled, when nothing was chosen, or at once (no dialog) when the
// arguments hold "-uiTestMockLogin".
std::optional<QString> pickOutputFolder(const QStringList &arguments, QWidget *parent = nullptr);
