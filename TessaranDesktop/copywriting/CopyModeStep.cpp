/*
 * Shows the mode picker and, below it, the block of the chosen mode. The mode itself is held by
 * CopyLaunchState and the widgets only mirror it: a click on a segment calls setMode, modeChanged
 * runs refresh, and refresh moves the picker and the stack to the stored mode. The number of a
 * CopyMode value serves both as segment id and as page index, so the enum values and the page
 * order must agree.
 */
#include "copywriting/CopyModeStep.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/BareLayout.h"
#include "ui/NoticeBand.h"
#include "ui/PlainLabel.h"
#include "ui/SegmentedControl.h"
#include "ui/WrappedLabel.h"
#include "copywriting/CopyIdeaBlock.h"
#include "copywriting/CopyReplicateBlock.h"
#include "copywriting/CopySource.h"
#include "copywriting/CopyWidgets.h"
#include "copywriting/CopywritingStores.h"

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <tuple>

using namespace CopyWidgets;
using BatchMath::CopyMode;

namespace {

// The random mode's block: nothing to fill in, what the mode does.
QWidget *randomBlock(QWidget *parent)
{
    // The block has no input and no state, so no member points to it: the stack reaches it by
    // index and its parent deletes it.
    auto *block = new QWidget(parent);
    block->setObjectName(QStringLiteral("copy.randomblock"));
    auto *column = bareColumn(block, 8);
    auto *card = new RoundedBox(DSColor::field(), 8, block);
    auto *inner = new QVBoxLayout(card);
    inner->setContentsMargins(10, 10, 10, 10);
    inner->setSpacing(4);
    inner->addWidget(makeLabel(QStringLiteral("什么都不用填"), 12, QFont::Bold, DSColor::ink(), card));
    inner->addWidget(makeWrappedLabel(QStringLiteral("每个号按当前选定的人设(自己的 / 借的 / 对标的)自动选题、自动写,各出 3 篇。适合日更铺量、没灵感的日子。"),
                                      designFont(11), DSColor::inkTertiary(), card));
    column->addWidget(card);
    column->addWidget(makeLabel(QStringLiteral("✓ 选题避开该号最近 30 天写过的方向"), 11, QFont::Normal, DSColor::inkTertiary(), block));
    column->addWidget(makeLabel(QStringLiteral("✓ 同批多个号不会撞同一个选题"), 11, QFont::Normal, DSColor::inkTertiary(), block));
    return block;
}

} // namespace

CopyModeStep::CopyModeStep(const CopywritingStores &stores, CopyFormState *form, QWidget *parent)
    : RoundedBox(DSColor::white(), 11, parent)
    , m_launch(stores.launch)
{
    setObjectName(QStringLiteral("copy.step2"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);
    column->addWidget(makeLabel(QStringLiteral("② 怎么写"), 13.5, QFont::DemiBold, DSColor::ink(), this));

    auto *picker = new SegmentedControl(this);
    picker->setObjectName(QStringLiteral("copy.mode"));
    picker->setFixedWidth(300);
    picker->setFont(designFont(12));
    m_modes = picker;
    const QList<std::tuple<CopyMode, QString, QString>> modes{
        {CopyMode::replicate, QStringLiteral("复刻爆款"), QStringLiteral("copy.mode.replicate")},
        {CopyMode::idea, QStringLiteral("我的想法"), QStringLiteral("copy.mode.idea")},
        {CopyMode::random, QStringLiteral("随机写"), QStringLiteral("copy.mode.random")},
    };
    for (const auto &[mode, title, id] : modes)
        picker->addSegment(title, int(mode), id);
    // The page is not switched here. It follows from modeChanged, so a click and a mode set
    // elsewhere take the same path.
    connect(picker, &SegmentedControl::chosen, this, [this](int id) { m_launch->setMode(CopyMode(id)); });
    column->addWidget(picker);

    // Pages must be added in the order of the enum values: replicate, added first, becomes page 0
    // and so needs the value 0, idea needs 1 and random 2.
    m_blocks = new QStackedWidget(this);
    m_replicate = new CopyReplicateBlock(stores, form, m_blocks);
    m_blocks->addWidget(m_replicate);
    m_idea = new CopyIdeaBlock(stores, form, m_blocks);
    m_blocks->addWidget(m_idea);
    m_blocks->addWidget(randomBlock(m_blocks));
    column->addWidget(m_blocks);

    auto *note = new NoticeBand(NoticeBand::Kind::info, QStringLiteral("copy.persona.note.band"), NoticeBand::Style::inCard(),
                                this);
    note->textLabel()->setObjectName(QStringLiteral("copy.persona.note"));
    note->setText(QStringLiteral("人设不用在这里选。每个号用哪套人设(自己的 / 借的 / 对标的)在「账号」里已经定好,这里只管写什么。"));
    column->addWidget(note);

    connect(m_launch, &CopyLaunchState::modeChanged, this, &CopyModeStep::refresh);
    // The signal reports later changes only, so the mode already stored is applied once by hand.
    refresh();
}

// A page with the Ignored policy counts as zero height in the stack's size hint, though its width
// still counts. In idea mode page 1 is Preferred and pages 0 and 2 are Ignored, so a long list on
// the replicate page does not raise the height asked for.
void CopyModeStep::refresh()
{
    const CopyMode mode = m_launch->mode();
    m_modes->setCurrent(int(mode));
    m_blocks->setCurrentIndex(int(mode));
    // A stacked widget sizes to its largest page: keep only the current one in play.
    for (int i = 0; i < m_blocks->count(); ++i)
        m_blocks->widget(i)->setSizePolicy(QSizePolicy::Preferred,
                                           i == int(mode) ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    m_blocks->adjustSize();
}
