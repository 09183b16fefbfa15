#include "BuildConfig.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TessaranDesktop"));
    QApplication::setOrganizationName(QStringLiteral("cc.vusk"));
    QApplication::setApplicationDisplayName(QString::fromUtf8(BuildConfig::displayName));
    QApplication::setApplicationVersion(QString::fromUtf8(BuildConfig::marketingVersion));
    return 0;
}
