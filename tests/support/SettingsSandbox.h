#pragma once

#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// Points QSettings (organization "cc.vusk", application "TessaranDesktop",
// INI files) at a fresh temporary folder for the lifetime of the sandbox, so
// a test starts with empty settings and leaves nothing behind. On
// destruction the organization, application name and default format are
// restored and the paths point at the standard configuration folder again.
class SettingsSandbox final
{
public:
    SettingsSandbox();
    ~SettingsSandbox();
    Q_DISABLE_COPY_MOVE(SettingsSandbox)

    bool isValid() const;
    // The folder that holds the settings files.
    QString path() const;
    // The INI file of the default QSettings().
    QString filePath() const;
    // A QSettings on the sandboxed user defaults.
    std::unique_ptr<QSettings> settings() const;

private:
    QTemporaryDir m_dir;
    QString m_previousOrganization;
    QString m_previousApplication;
    QSettings::Format m_previousFormat;
};
