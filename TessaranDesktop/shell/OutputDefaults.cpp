/*
 * Picks the store on the first call to outputDefaults and hands out that same object afterwards,
 * falling back to the program's settings when the scripted suite fails to open.
 */
#include "shell/OutputDefaults.h"

#include "client/LaunchArgs.h"
#include "client/SettingsFiles.h"

#include <QCoreApplication>
#include <QSettings>

QSettings *OutputDefaults::openScriptedSuite()
{
    SettingsFiles::guard(QSettings::IniFormat, scriptedSuiteName, QString());
    auto *suite = new QSettings(QSettings::IniFormat, QSettings::UserScope, scriptedSuiteName, QString());
    // An error found on opening frees the suite and gives null, which outputDefaults takes as the
    // signal to fall back.
    if (suite->status() != QSettings::NoError) {
        delete suite;
        return nullptr;
    }
    // Each scripted launch starts without saved settings.
    suite->clear();
    return suite;
}

QSettings *OutputDefaults::openProgramSettings()
{
    SettingsFiles::guard(QSettings::NativeFormat, organization, application);
    return new QSettings(organization, application);
}

QSettings &outputDefaults()
{
    static QSettings *store = [] {
        QSettings *settings = nullptr;
        if (isMockLoginRun())
            settings = OutputDefaults::openScriptedSuite();
        if (!settings)
            settings = OutputDefaults::openProgramSettings();
        // Written back when the application object goes away.
        if (QCoreApplication *app = QCoreApplication::instance())
            settings->setParent(app);
        // Without an application object at this first call, the store stays parentless.
        return settings;
    }();
    return *store;
}
