/*
 * Builds the row of counts, hint and two buttons once, then fills in what varies from the store on
 * refresh(). The constructor leaves the counts and the launch title empty and listens to no store
 * signal, so the owner has to call refresh() after construction and whenever the counts or the
 * unlock state change. Clicks go the other way: the unlock button writes to the store, while the
 * launch button only emits a signal.
 */
#include "review/ReviewLaunchBar.h"

#include "ui/Chip.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "review/ReviewDeskLooks.h"
#include "review/ReviewStore.h"
#include "review/ReviewWidgets.h"
#include "ui/Buttons.h"
#include "ui/PlainLabel.h"
#include "ui/WrappedLabel.h"

#include <QHBoxLayout>
#include <QLabel>

#include <utility>

using namespace ReviewWidgets;
using ReviewDeskLooks::outlinedLook;

namespace {

LabelButton::Look launchLook(bool enabled)
{
    LabelButton::Look look = Buttons::primary(Buttons::Size{13.5, QFont::Bold, 19, 10, 9});
    if (!enabled)
        look.fill = DSColor::disabledFill(look.fill);
    // The disabled fill above already greys the button; dimming on top of it would fade it twice.
    look.dimWhenDisabled = false;
    return look;
}

} // namespace

ReviewLaunchBar::ReviewLaunchBar(ReviewStore *store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    setObjectName(QStringLiteral("review.launchbar"));
    ReviewDeskLooks::fillBackground(this, DSColor::frostedBar());
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(24, 12, 24, 12);
    row->setSpacing(14);
    auto *count = new QHBoxLayout();
    count->setSpacing(0);
    m_count = makeLabel(QString(), 12, QFont::Bold, DSColor::ink(), this, QStringLiteral("review.launch.count"));
    count->addWidget(m_count);
    m_accounts = makeLabel(QString(), 12, QFont::Normal, DSColor::ink(), this, QStringLiteral("review.launch.accounts"));
    count->addWidget(m_accounts);
    row->addLayout(count);
    auto *unlocked = new Chip(QStringLiteral("已解锁多条 · 单号可确定多条,各自生成一条视频"), DSColor::brandDeep(),
                              DSColor::brandSoft(), this);
    unlocked->setObjectName(QStringLiteral("review.launch.unlocked"));
    m_unlockedChip = unlocked;
    row->addWidget(m_unlockedChip);
    QLabel *hint = makeWrappedLabel(QStringLiteral("默认每号确定 1 条,其余自动存历史备用 · 一天要发多条时可解锁"), 11,
                                    QFont::Normal, DSColor::inkMuted(), this, QStringLiteral("review.launch.hint"));
    // Two lines of text at most, so that a narrow window does not let the hint grow the bar.
    hint->setMaximumHeight(hint->fontMetrics().lineSpacing() * 2);
    row->addWidget(hint, 1);
    row->addSpacing(8);
    m_unlock = Buttons::make(QStringLiteral("解锁多条"), outlinedLook(QFont::DemiBold, 15, 9), QStringLiteral("review.unlock"),
                             this);
    // Only the store's flag flips here; the chip and the button's look follow at the next
    // refresh().
    connect(m_unlock, &QAbstractButton::clicked, this, [this]() { m_store->setUnlockMulti(!m_store->unlockMulti()); });
    row->addWidget(m_unlock);
    m_launch = Buttons::make(QString(), launchLook(false), QStringLiteral("review.launchvideo"), this);
    connect(m_launch, &QAbstractButton::clicked, this, &ReviewLaunchBar::launchVideoAsked);
    row->addWidget(m_launch);
}

void ReviewLaunchBar::refresh()
{
    const int confirmed = m_store->confirmedCount();
    m_count->setText(QString::number(confirmed) + QStringLiteral(" 条已确定"));
    m_accounts->setText(QStringLiteral(" · 来自 ") + QString::number(m_store->confirmedAccountCount())
                        + QStringLiteral(" 个账号(每号 1 条)"));
    const bool unlocked = m_store->unlockMulti();
    m_unlockedChip->setVisible(unlocked);
    // The button's title is the same in both states, so the description is what tells assistive
    // tools which one holds.
    m_unlock->setAccessibleDescription(unlocked ? QStringLiteral("已解锁") : QStringLiteral("未解锁"));
    restyle(m_unlock, outlinedLook(QFont::DemiBold, 15, 9, unlocked));
    m_launch->setTitle(QStringLiteral("用这 ") + QString::number(confirmed) + QStringLiteral(" 条发起视频"));
    // With 0 confirmed there is nothing to launch. The same test picks the look below, so state
    // and colour agree.
    m_launch->setEnabled(confirmed > 0);
    restyle(m_launch, launchLook(confirmed > 0));
}
