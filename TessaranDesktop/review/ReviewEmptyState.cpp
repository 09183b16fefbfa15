#include "review/ReviewEmptyState.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "review/ReviewDeskLooks.h"
#include "review/ReviewWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

using namespace ReviewWidgets;

ReviewEmptyState::ReviewEmptyState(std::function<void()> onGoLaunch, QWidget *parent)
    : QWidget(parent)
    , m_onGoLaunch(std::move(onGoLaunch))
{
    setObjectName(QStringLiteral("review.empty"));
    auto *column = new QVBoxLayout(this);
    column->setSpacing(10);
    column->addStretch(1);
    m_text = label(QString(), 13.5, QFont::DemiBold, DSColor::ink(), this, QStringLiteral("review.empty.text"));
    column->addWidget(m_text, 0, Qt::AlignHCenter);
    m_buttons = new QWidget(this);
    auto *row = new QHBoxLayout(m_buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    ButtonLook goLook;
    goLook.text = DSColor::white();
    goLook.fill = DSColor::brand();
    goLook.hPadding = 18;
    goLook.vPadding = 9;
    auto *go = button(QStringLiteral("去发起一批"), QStringLiteral("review.empty.golaunch"), designFont(12, QFont::Bold),
                      goLook, m_buttons);
    connect(go, &QPushButton::clicked, this, [this]() {
        if (m_onGoLaunch)
            m_onGoLaunch();
    });
    row->addWidget(go);
    auto *all = button(QStringLiteral("看全部待选 ›"), QStringLiteral("review.empty.allpending"),
                       designFont(12, QFont::DemiBold),
                       ReviewDeskLooks::outlinedLook(DSColor::inkSecondary(), DSColor::white(), 15, 9), m_buttons);
    connect(all, &QPushButton::clicked, this, &ReviewEmptyState::allPendingAsked);
    row->addWidget(all);
    column->addWidget(m_buttons, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

void ReviewEmptyState::setRecovering(bool recovering)
{
    m_text->setText(recovering ? QStringLiteral("正在把往期待选的文案找回来…") : QStringLiteral("这一批还没有可审的文案"));
    m_buttons->setVisible(!recovering);
}
