/*
 * Redirects QSettings to a temporary folder by changing process-wide state: the application's
 * identity, the default format and the search paths. The constructor saves what can be read back
 * before it switches, and the destructor undoes it. Sandboxes must not overlap, since the first
 * one destroyed points the paths away from the other.
 */
#include "SettingsSandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace {

const QString kOrganization = QStringLiteral("cc.vusk");
const QString kApplication = QStringLiteral("TessaranDesktop");

void pointSettingsAt(const QString &userPath, const QString &systemPath)
{
    // Setting both formats also catches a QSettings that names its format instead of taking the
    // default.
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, userPath);
        QSettings::setPath(format, QSettings::SystemScope, systemPath);
    }
}

} // namespace

SettingsSandbox::SettingsSandbox()
    : m_previousOrganization(QCoreApplication::organizationName())
    , m_previousApplication(QCoreApplication::applicationName())
    , m_previousFormat(QSettings::defaultFormat())
{
    if (!m_dir.isValid())
        qWarning("SettingsSandbox: cannot create a temporary folder: %s", qPrintable(m_dir.errorString()));
    // System-wide defaults get their own empty folder, so the fallback lookup of QSettings finds
    // nothing from the machine.
    QDir(m_dir.path()).mkpath(QStringLiteral("system"));
    QCoreApplication::setOrganizationName(kOrganization);
    QCoreApplication::setApplicationName(kApplication);
    QSettings::setDefaultFormat(QSettings::IniFormat);
    pointSettingsAt(m_dir.path(), m_dir.filePath(QStringLiteral("system")));
}

SettingsSandbox::~SettingsSandbox()
{
    // The previous paths cannot be read back; the standard ones are restored.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    pointSettingsAt(config, QStringLiteral("/etc/xdg"));
    QSettings::setDefaultFormat(m_previousFormat);
    QCoreApplication::setOrganizationName(m_previousOrganization);
    QCoreApplication::setApplicationName(m_previousApplication);
}

bool SettingsSandbox::isValid() const
{
    return m_dir.isValid();
}

QString SettingsSandbox::path() const
{
    return m_dir.path();
}

QString SettingsSandbox::filePath() const
{
    // QSettings stores user-scope INI files as organization/application.ini below the path that
    // was set.
    return m_dir.filePath(kOrganization + QLatin1Char('/') + kApplication + QStringLiteral(".ini"));
}

std::unique_ptr<QSettings> SettingsSandbox::settings() const
{
    // The names are given outright, so a test that changes the application's name still gets the
    // same file.
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, kOrganization, kApplication);
}
