/*
 * Stacks a line of text over a row of two buttons and switches both between the recovering and the
 * empty state. The buttons only emit signals; acting on them is left to whoever connects.
 */
#include "review/ReviewEmptyState.h"

#include "client/DSColor.h"
#include "review/ReviewDeskLooks.h"
#include "review/ReviewWidgets.h"
#include "ui/BareLayout.h"
#include "ui/Buttons.h"
#include "ui/PlainLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <utility>

using namespace ReviewWidgets;

ReviewEmptyState::ReviewEmptyState(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("review.empty"));
    auto *column = new QVBoxLayout(this);
    column->setSpacing(10);
    // This stretch and its equal at the end share the spare height, which keeps the text and
    // buttons in the middle.
    column->addStretch(1);
    m_text = makeLabel(QString(), 13.5, QFont::DemiBold, DSColor::ink(), this, QStringLiteral("review.empty.text"));
    column->addWidget(m_text, 0, Qt::AlignHCenter);
    // Both buttons sit in one widget, so setRecovering() hides them with a single call.
    m_buttons = new QWidget(this);
    auto *row = bareRow(m_buttons, 10);
    auto *go = Buttons::make(QStringLiteral("去发起一批"), Buttons::primary(Buttons::Size{12, QFont::Bold, 18, 9, 9}),
                             QStringLiteral("review.empty.golaunch"), m_buttons);
    connect(go, &QAbstractButton::clicked, this, &ReviewEmptyState::goLaunchAsked);
    row->addWidget(go);
    auto *all = Buttons::make(QStringLiteral("看全部待选 ›"), ReviewDeskLooks::outlinedLook(QFont::DemiBold, 15, 9),
                              QStringLiteral("review.empty.allpending"), m_buttons);
    connect(all, &QAbstractButton::clicked, this, &ReviewEmptyState::allPendingAsked);
    row->addWidget(all);
    column->addWidget(m_buttons, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

// Gives the text its first content too: until this is called the line is empty and the buttons are
// not hidden.
void ReviewEmptyState::setRecovering(bool recovering)
{
    m_text->setText(recovering ? QStringLiteral("正在把往期待选的文案找回来…") : QStringLiteral("这一批还没有可审的文案"));
    m_buttons->setVisible(!recovering);
}
