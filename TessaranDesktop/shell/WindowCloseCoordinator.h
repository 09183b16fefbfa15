#pragma once

#include "shell/SettingsPrefs.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QMenu;
class QSystemTrayIcon;
class QWidget;

// Answers every close request of the main window by the stored close
// setting: quit, or hide the window and keep running as a tray item, asking
// once when the setting is "ask". The window itself is never closed through
// its close button. Main thread only.
class WindowCloseCoordinator final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowCloseCoordinator)

public:
    // Asks the user what closing should do.
    using ChoicePresenter = std::function<WindowCloseBehavior(QWidget *window)>;

    static inline const QString trayTooltip = QStringLiteral("Quellit企业版 · 任务在云端跑");
    static inline const QString showWindowTitle = QStringLiteral("显示主窗口");
    static inline const QString quitTitle = QStringLiteral("退出Quellit企业版");

    explicit WindowCloseCoordinator(SettingsPrefs &prefs, ChoicePresenter presentChoice = askWindowCloseChoice,
                                    QObject *parent = nullptr);
    ~WindowCloseCoordinator() override;

    // Watches window's close requests; attaching the watched window again
    // changes nothing.
    void attach(QWidget *window);
    QWidget *window() const { return m_window; }

    // Leaves the tray mode: the window shown, raised and active, the tray
    // item removed.
    void showMainWindow();

    // The tray item while in tray mode, else null.
    QSystemTrayIcon *statusItem() const { return m_statusItem; }

    // How the program ends (QCoreApplication::quit by default).
    void setTerminate(std::function<void()> terminate) { m_terminate = std::move(terminate); }
    // Whether the desktop shows tray items (QSystemTrayIcon's answer by
    // default). Without a tray, "keep in the menu bar" minimises the window
    // instead of hiding it, so the program never becomes invisible.
    void setTrayAvailable(std::function<bool()> available) { m_trayAvailable = std::move(available); }

    // The close request: quits or enters the tray mode; the window is never
    // closed by it.
    void handleCloseRequest();
    // True means quit; asks when the setting is "ask" and remembers a
    // definite answer.
    bool shouldQuitOnClose();
    void enterMenuBarMode();

    // The default question: a modal alert with "保留在菜单栏" and "退出程序",
    // no cancel button, not dismissable without choosing.
    static WindowCloseBehavior askWindowCloseChoice(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void installStatusItem();
    void removeStatusItem();

    SettingsPrefs &m_prefs;
    ChoicePresenter m_presentChoice;
    QPointer<QWidget> m_window;
    QSystemTrayIcon *m_statusItem = nullptr;
    QMenu *m_statusMenu = nullptr;
    std::function<void()> m_terminate;
    std::function<bool()> m_trayAvailable;
    bool m_handling = false;
};
