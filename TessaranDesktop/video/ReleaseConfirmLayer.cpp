/*
 * Supplies the wording for releasing an unverified row's copy and passes the base layer's
 * confirmation on as released, keyed by the copy id given to ask().
 */
#include "video/ReleaseConfirmLayer.h"

#include "videolaunch/LaunchTexts.h"

ReleaseConfirmLayer::ReleaseConfirmLayer(QWidget *host)
    : AgainConfirmLayer(host, QStringLiteral("video.releaseConfirm"), releaseConfirmOkText())
{
    connect(this, &AgainConfirmLayer::confirmed, this, &ReleaseConfirmLayer::released);
}

void ReleaseConfirmLayer::ask(quint64 copyId, const QString &copyTitle, const QString &accountName)
{
    AgainConfirmLayer::ask(copyId, releaseConfirmTitle(), releaseConfirmBody(copyTitle, accountName));
}
