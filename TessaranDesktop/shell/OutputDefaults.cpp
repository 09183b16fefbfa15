#include "shell/OutputDefaults.h"

#include "client/LaunchArgs.h"

#include <QCoreApplication>
#include <QSettings>

QSettings *OutputDefaults::openScriptedSuite()
{
    auto *suite = new QSettings(QSettings::IniFormat, QSettings::UserScope, scriptedSuiteName, QString());
    if (suite->status() != QSettings::NoError) {
        delete suite;
        return nullptr;
    }
    // Each scripted launch starts without saved settings.
    suite->clear();
    return suite;
}

QSettings &outputDefaults()
{
    static QSettings *store = [] {
        QSettings *settings = nullptr;
        if (isMockLoginRun())
            settings = OutputDefaults::openScriptedSuite();
        if (!settings)
            settings = new QSettings(QStringLiteral("cc.vusk"), QStringLiteral("TessaranDesktop"));
        // Written back when the application object goes away.
        if (QCoreApplication *app = QCoreApplication::instance())
            settings->setParent(app);
        return settings;
    }();
    return *store;
}
