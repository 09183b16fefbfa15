#pragma once

#include "ui/RoundedBox.h"

class CopyFormState;
class CopyIdeaBlock;
class CopyLaunchState;
class CopyReplicateBlock;

class QStackedWidget;
class SegmentedControl;
struct CopywritingStores;

// Step ② of the launch form: how to write. The mode picker over the chosen
// mode's block (replicating hit videos, one's own idea, random writing) and
// the note that each account's persona is settled in the accounts section.
class CopyModeStep final : public RoundedBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CopyModeStep)

public:
    CopyModeStep(const CopywritingStores &stores, CopyFormState *form, QWidget *parent);

    CopyReplicateBlock *replicateBlock() const { return m_replicate; }
    CopyIdeaBlock *ideaBlock() const { return m_idea; }

private:
    void refresh();

    CopyLaunchState *m_launch;
    SegmentedControl *m_modes = nullptr;
    QStackedWidget *m_blocks = nullptr;
    CopyReplicateBlock *m_replicate = nullptr;
    CopyIdeaBlock *m_idea = nullptr;
};
