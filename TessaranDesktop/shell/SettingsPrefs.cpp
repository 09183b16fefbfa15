/*
 * Holds the notification switch and the window-close choice, read from QSettings once at
 * construction and written back on each change. Both setters ignore an equal value, then update
 * the field, store it and emit, so listeners always find the new state in place. The banner mute
 * is derived from the switch and a silencing flag fixed at construction.
 */
#include "shell/SettingsPrefs.h"

#include "client/LaunchArgs.h"
#include "shell/BannersMuted.h"
#include "shell/OutputDefaults.h"

#include <QCoreApplication>
#include <QSettings>

namespace WindowCloseBehaviors {

const QList<WindowCloseBehavior> &all()
{
    // fromRawValue() searches this list, so an enumerator left out of it could be saved but not
    // read back.
    static const QList<WindowCloseBehavior> behaviors{WindowCloseBehavior::Ask, WindowCloseBehavior::KeepInMenuBar,
                                                      WindowCloseBehavior::Quit};
    return behaviors;
}

QString rawValue(WindowCloseBehavior behavior)
{
    switch (behavior) {
    case WindowCloseBehavior::Ask:
        // These strings are the stored form; changing one makes values saved earlier unknown, and
        // they load as Ask.
        return QStringLiteral("ask");
    case WindowCloseBehavior::KeepInMenuBar:
        return QStringLiteral("keepInMenuBar");
    case WindowCloseBehavior::Quit:
        return QStringLiteral("quit");
    }
    return QString();
}

QString title(WindowCloseBehavior behavior)
{
    switch (behavior) {
    case WindowCloseBehavior::Ask:
        return QStringLiteral("每次问我");
    case WindowCloseBehavior::KeepInMenuBar:
        return QStringLiteral("保留在菜单栏");
    case WindowCloseBehavior::Quit:
        return QStringLiteral("退出程序");
    }
    return QString();
}

std::optional<WindowCloseBehavior> fromRawValue(const QString &text)
{
    for (WindowCloseBehavior behavior : all()) {
        if (rawValue(behavior) == text)
            return behavior;
    }
    return std::nullopt;
}

} // namespace WindowCloseBehaviors

SettingsPrefs &SettingsPrefs::shared()
{
    // Built on the first call and owned by the application object. That object must exist by then,
    // or the preferences get no parent to delete them.
    static SettingsPrefs *prefs = new SettingsPrefs(outputDefaults(), isMockLoginRun(), QCoreApplication::instance());
    return *prefs;
}

SettingsPrefs::SettingsPrefs(QSettings &defaults, bool uiTestSilenced, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_uiTestSilenced(uiTestSilenced)
{
    // A missing or unrecognised value counts as enabled.
    m_notifyEnabled = storedBool(m_defaults.value(notifyEnabledKey)).value_or(true);
    const QVariant close = m_defaults.value(windowCloseKey);
    // A value that is absent or not a string leaves the field's initial value; an unknown string
    // gives Ask.
    if (close.typeId() == QMetaType::QString)
        m_windowClose = WindowCloseBehaviors::fromRawValue(close.toString()).value_or(WindowCloseBehavior::Ask);
    // Needed at start as well, because setNotifyEnabled() returns early when the value is
    // unchanged.
    updateBannersMuted();
}

SettingsPrefs::~SettingsPrefs() = default;

std::optional<bool> SettingsPrefs::storedBool(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // QSettings back-ends that store text return booleans as strings. Only the exact lower-case
    // words count: "TRUE" or the number 1 gives nullopt.
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        if (text == QLatin1String("true"))
            return true;
        if (text == QLatin1String("false"))
            return false;
    }
    return std::nullopt;
}

void SettingsPrefs::updateBannersMuted()
{
    // With silencing on, banners stay muted even when the user enables notifications; otherwise
    // the mute is the inverse of the switch.
    setBannersMuted(m_uiTestSilenced || !m_notifyEnabled);
}

void SettingsPrefs::setNotifyEnabled(bool enabled)
{
    if (enabled == m_notifyEnabled)
        return;
    m_notifyEnabled = enabled;
    m_defaults.setValue(notifyEnabledKey, enabled);
    updateBannersMuted();
    Q_EMIT notifyEnabledChanged(enabled);
}

void SettingsPrefs::setWindowClose(WindowCloseBehavior behavior)
{
    if (behavior == m_windowClose)
        return;
    m_windowClose = behavior;
    // Saved as text because the constructor accepts only a string for this key.
    m_defaults.setValue(windowCloseKey, WindowCloseBehaviors::rawValue(behavior));
    Q_EMIT windowCloseChanged(behavior);
}
