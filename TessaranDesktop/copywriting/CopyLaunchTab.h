#pragma once

#include "copywriting/CopyFormState.h"

#include <QString>
#include <QWidget>

class Clock;
class CopyAccountStep;
class CopyIdeaBlock;
class CopyModeStep;
class CopyStartPanel;
struct CopywritingStores;

// The copywriting section's launch tab: the launch form, its steps
// (accounts, then how to write) scrolling beside the start panel, over the
// form's state the steps and the panel share.
class CopyLaunchTab final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CopyLaunchTab)

public:
    // unifiedIdea: the idea block's text to start with.
    CopyLaunchTab(const CopywritingStores &stores, Clock *clock, QString unifiedIdea, QWidget *parent);

    const CopyFormState &form() const { return m_form; }
    CopyAccountStep *accountStep() const { return m_accountStep; }
    CopyIdeaBlock *ideaBlock() const;
    CopyStartPanel *startPanel() const { return m_startPanel; }

Q_SIGNALS:
    // The replicate block's button: the square, to pick hit videos from.
    void pickHitsRequested();
    // The start panel's button.
    void startRequested();

private:
    CopyFormState m_form;
    CopyAccountStep *m_accountStep = nullptr;
    CopyModeStep *m_modeStep = nullptr;
    CopyStartPanel *m_startPanel = nullptr;
};
