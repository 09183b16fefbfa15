#pragma once

#include "copywriting/CopySource.h"

#include <QList>
#include <QWidget>

#include <optional>

class CopyFormState;
class RoundedBox;
class CopyLaunchState;
class LinkInfoStore;
class QLabel;
class QPlainTextEdit;
class QVBoxLayout;
struct CopywritingStores;

// The replicate block of the launch form's step ②: the pasted video links
// (looked up as they are typed) and the square's picks, listed as the hit
// videos a batch writes after, each removable; its button asks for the
// square to pick more from.
class CopyReplicateBlock final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CopyReplicateBlock)

public:
    CopyReplicateBlock(const CopywritingStores &stores, CopyFormState *form, QWidget *parent);

    // A pasted link leaves the text (both of its lines), a square pick the
    // picks (every pick of its key).
    void removeSource(const CopySource &source);

Q_SIGNALS:
    void pickHitsRequested();

private:
    void refreshRows();
    // One hit video's row: its cover on a dark tile, its title and where it
    // came from, and the button that removes it.
    RoundedBox *makeRow(const CopySource &source, int index);

    CopyLaunchState *m_launch;
    LinkInfoStore *m_linkInfo;
    CopyFormState *m_form;
    bool m_scriptedMode;
    // What the rows show now; an unchanged list is not rebuilt.
    std::optional<QList<CopySource>> m_shownSources;

    QPlainTextEdit *m_linksEdit = nullptr;
    QLabel *m_summary = nullptr;
    QWidget *m_rows = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
};
