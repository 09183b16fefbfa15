#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

class QSettings;

// What closing the main window does, in the order the settings list them.
enum class WindowCloseBehavior { Ask, KeepInMenuBar, Quit };

namespace WindowCloseBehaviors {
const QList<WindowCloseBehavior> &all();
// The stored text: "ask", "keepInMenuBar", "quit"; also the id.
QString rawValue(WindowCloseBehavior behavior);
// "每次问我", "保留在菜单栏", "退出程序".
QString title(WindowCloseBehavior behavior);
// Exactly one of the three raw values (case-sensitive), else none.
std::optional<WindowCloseBehavior> fromRawValue(const QString &text);
} // namespace WindowCloseBehaviors

// The shell's two user settings: system notification banners on or off, and
// what closing the main window does. Read from the store once, at creation;
// written back on every change. Main thread only.
class SettingsPrefs final : public QObject
{
    Q_OBJECT

public:
    static inline const QString notifyEnabledKey = QStringLiteral("settings.notifyEnabled");
    static inline const QString windowCloseKey = QStringLiteral("settings.windowClose");

    // The one instance, on outputDefaults(), silenced in the scripted mode.
    static SettingsPrefs &shared();

    // Reads both settings and sets bannersMuted; writes nothing.
    SettingsPrefs(QSettings &defaults, bool uiTestSilenced, QObject *parent = nullptr);
    ~SettingsPrefs() override;
    Q_DISABLE_COPY_MOVE(SettingsPrefs)

    bool uiTestSilenced() const { return m_uiTestSilenced; }

    bool notifyEnabled() const { return m_notifyEnabled; }
    // A different value is stored and re-decides bannersMuted.
    void setNotifyEnabled(bool enabled);

    WindowCloseBehavior windowClose() const { return m_windowClose; }
    // A different value is stored as its raw value.
    void setWindowClose(WindowCloseBehavior behavior);

    // A stored boolean: a boolean value, or exactly the text "true" or
    // "false" (how an INI file gives it back); anything else is none.
    static std::optional<bool> storedBool(const QVariant &value);

Q_SIGNALS:
    void notifyEnabledChanged(bool enabled);
    void windowCloseChanged(WindowCloseBehavior behavior);

private:
    void updateBannersMuted();

    QSettings &m_defaults;
    const bool m_uiTestSilenced;
    bool m_notifyEnabled = true;
    WindowCloseBehavior m_windowClose = WindowCloseBehavior::Ask;
};
