/*
 * Lays out the launch page in its constructor, with the form steps in a scroll area that takes the
 * spare width and the start panel beside it. The steps and the panel all receive a pointer to the
 * same m_form, so they work on one state and not on copies. Once built, the tab only has the form
 * recompute its reasons and passes signals between its parts.
 */
#include "copywriting/CopyLaunchTab.h"

#include "accounts/AccountsStore.h"
#include "copywriting/CopyAccountStep.h"
#include "copywriting/CopyIdeaBlock.h"
#include "copywriting/CopyModeStep.h"
#include "copywriting/CopyReplicateBlock.h"
#include "copywriting/CopyStartPanel.h"
#include "copywriting/CopywritingStores.h"
#include "ui/BareLayout.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

CopyLaunchTab::CopyLaunchTab(const CopywritingStores &stores, Clock *clock, QString unifiedIdea, QWidget *parent)
    : QWidget(parent)
    , m_form(stores, clock, std::move(unifiedIdea))
{
    setObjectName(QStringLiteral("copy.page.launch"));
    // The reasons are worked out again before any part of the form shows them.
    connect(stores.accounts, &AccountsStore::accountsChanged, this, [this]() { m_form.recomputeReasons(); });
    // Qt runs directly connected slots in connection order, so both connections must stay above
    // the creation of the steps and the panel.
    connect(stores.accounts, &AccountsStore::subStatusChanged, this, [this]() { m_form.recomputeReasons(); });

    auto *row = bareRow(this, 0);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("copy.launch.scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *form = new QWidget(scroll);
    auto *stack = new QVBoxLayout(form);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(16);
    m_accountStep = new CopyAccountStep(stores, &m_form, clock, form);
    stack->addWidget(m_accountStep);
    m_modeStep = new CopyModeStep(stores, &m_form, form);
    stack->addWidget(m_modeStep);
    stack->addStretch(1);
    scroll->setWidget(form);
    row->addWidget(scroll, 1);

    auto *side = new QVBoxLayout();
    // No left margin, as the form's own right margin of 20 already makes the gap.
    side->setContentsMargins(0, 20, 20, 20);
    m_startPanel = new CopyStartPanel(stores, &m_form, this);
    side->addWidget(m_startPanel, 0, Qt::AlignTop);
    side->addStretch(1);
    row->addLayout(side);

    connect(m_modeStep->replicateBlock(), &CopyReplicateBlock::pickHitsRequested, this,
            &CopyLaunchTab::pickHitsRequested);
    // The idea block is reached through m_modeStep, so this must follow the creation of that step.
    connect(ideaBlock(), &CopyIdeaBlock::ideasChanged, m_startPanel, &CopyStartPanel::refresh);
    connect(m_startPanel, &CopyStartPanel::startRequested, this, &CopyLaunchTab::startRequested);
}

CopyIdeaBlock *CopyLaunchTab::ideaBlock() const
{
    return m_modeStep->ideaBlock();
}
