/*
 * Sets Qt's application-wide identity in two stages, with a drawn icon first and the themed one
 * later.
 */
#include "shell/AppIdentity.h"

#include "BuildConfig.h"
#include "shell/FilmDrawing.h"

#include <QGuiApplication>

void applyApplicationIdentity()
{
    // Qt builds its standard per-application folders from these two names, so changing either
    // moves the cache folder that AppUpdater::shared() uses.
    QGuiApplication::setApplicationName(QStringLiteral("TessaranDesktop"));
    QGuiApplication::setOrganizationName(QStringLiteral("cc.vusk"));
    QGuiApplication::setApplicationDisplayName(QString::fromUtf8(BuildConfig::displayName));
    QGuiApplication::setApplicationVersion(QString::fromUtf8(BuildConfig::marketingVersion));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(applicationIdentifier));
    QGuiApplication::setWindowIcon(filmStripIcon());
}

void applyThemedApplicationIcon()
{
    QGuiApplication::setWindowIcon(applicationIcon());
}

QIcon applicationIcon()
{
    return QIcon::fromTheme(QString::fromLatin1(applicationIdentifier), filmStripIcon());
}
