#include "video/ReleaseConfirmLayer.h"

#include "client/DSColor.h"
#include "ui/Buttons.h"
#include "ui/LabelButton.h"
#include "ui/WrappedLabel.h"
#include "videolaunch/LaunchTexts.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

constexpr int kCardWidth = 400;

} // namespace

ReleaseConfirmLayer::ReleaseConfirmLayer(QWidget *host)
    : DimmedOverlay(host)
{
    setObjectName(QStringLiteral("video.releaseConfirmLayer"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new OverlayCard(QStringLiteral("video.releaseConfirm"), kCardWidth, 0.22, this);
    outer->addWidget(card, 0, Qt::AlignCenter);

    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(9);
    m_title = makeWrappedLabel(QString(), 13.5, QFont::Bold, DSColor::ink(), card,
                               QStringLiteral("video.releaseConfirm.title"));
    m_body = makeWrappedLabel(QString(), 12, QFont::Normal, DSColor::inkTertiary(), card,
                              QStringLiteral("video.releaseConfirm.body"));
    column->addWidget(m_title);
    column->addWidget(m_body);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 3, 0, 0);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    LabelButton::Look cancelLook = Buttons::outlined();
    cancelLook.fill = DSColor::white();
    cancelLook.border = DSColor::strokeStrong();
    m_cancel = Buttons::make(QStringLiteral("再想想"), cancelLook, QStringLiteral("video.releaseConfirm.cancel"), card);
    m_ok = Buttons::make(releaseConfirmOkText(), dialogButtonLook(DSColor::danger(), DSColor::white(), QFont::Bold),
                         QStringLiteral("video.releaseConfirm.ok"), card);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_ok);
    column->addLayout(buttons);
    // A second charge is never one key away: the focus starts on 再想想.
    setDefaultButton(m_cancel);

    connect(m_cancel, &QAbstractButton::clicked, this, &ReleaseConfirmLayer::withdraw);
    connect(m_ok, &QAbstractButton::clicked, this, &ReleaseConfirmLayer::confirm);
    setPresent(false);
}

void ReleaseConfirmLayer::ask(quint64 copyId, const QString &copyTitle, const QString &accountName)
{
    m_copyId = copyId;
    const QString title = releaseConfirmTitle();
    const QString body = releaseConfirmBody(copyTitle, accountName);
    m_title->setText(title);
    m_title->setAccessibleName(title);
    m_body->setText(body);
    m_body->setAccessibleName(body);
    setPresent(true);
}

void ReleaseConfirmLayer::withdraw()
{
    m_copyId.reset();
    setPresent(false);
}

void ReleaseConfirmLayer::confirm()
{
    const std::optional<quint64> copyId = m_copyId;
    withdraw();
    if (copyId)
        Q_EMIT released(*copyId);
}
