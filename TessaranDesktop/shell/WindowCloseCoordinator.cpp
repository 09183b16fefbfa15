/*
 * Takes over the closing of the attached window and turns it into either quitting or staying
 * behind a tray icon. The event filter swallows the close event, the stored preference or the
 * user's answer picks the outcome, and a remembered answer spares later questions. In tray mode
 * the window is hidden, not destroyed, and the icon and its menu exist until showMainWindow()
 * brings the window back. Without a tray the window is minimised instead, so it stays reachable.
 */
#include "shell/WindowCloseCoordinator.h"

#include "shell/ActivationPolicy.h"
#include "shell/FilmDrawing.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>

namespace {

// The tray symbol: a strip of film.
QIcon filmIcon()
{
    // The desktop theme may lack this icon; the drawn film strip then stands in.
    const QIcon themed = QIcon::fromTheme(QStringLiteral("video-x-generic"));
    return themed.isNull() ? filmStripIcon() : themed;
}

} // namespace

// The terminate and tray checks start with Qt's own functions and are held as members, so they can
// be replaced.
WindowCloseCoordinator::WindowCloseCoordinator(SettingsPrefs &prefs, ChoicePresenter presentChoice, QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
    , m_presentChoice(std::move(presentChoice))
    , m_terminate([] { QCoreApplication::quit(); })
    , m_trayAvailable([] { return QSystemTrayIcon::isSystemTrayAvailable(); })
{
}

WindowCloseCoordinator::~WindowCloseCoordinator()
{
    if (m_window)
        m_window->removeEventFilter(this);
    // The icon goes before the menu it refers to. The menu has no parent and the icon does not own
    // it, so it needs its own delete.
    delete m_statusItem;
    delete m_statusMenu;
}

void WindowCloseCoordinator::attach(QWidget *window)
{
    // A null window leaves the present one attached.
    if (!window || window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    // Every other event goes on to the window unchanged.
    window->installEventFilter(this);
}

bool WindowCloseCoordinator::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close) {
        // Ignoring the event keeps the window open, and returning true keeps it from the window's
        // own close handler. What happens to the window is then up to handleCloseRequest().
        event->ignore();
        handleCloseRequest();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void WindowCloseCoordinator::handleCloseRequest()
{
    // A second request while the question is open waits for that answer.
    if (m_handling)
        return;
    // A presenter such as askWindowCloseChoice() runs a nested event loop, in which another close
    // event can arrive before this call returns.
    m_handling = true;
    const bool quit = shouldQuitOnClose();
    m_handling = false;
    if (quit)
        m_terminate();
    else
        enterMenuBarMode();
}

bool WindowCloseCoordinator::shouldQuitOnClose()
{
    switch (m_prefs.windowClose()) {
    case WindowCloseBehavior::Quit:
        return true;
    case WindowCloseBehavior::KeepInMenuBar:
        return false;
    case WindowCloseBehavior::Ask:
        break;
    }
    // Without a presenter, or when it gives no decision, the window goes to the tray and nothing
    // is stored, so the next close asks again.
    const WindowCloseBehavior answer = m_presentChoice ? m_presentChoice(m_window) : WindowCloseBehavior::Ask;
    if (answer == WindowCloseBehavior::Ask)
        return false;
    m_prefs.setWindowClose(answer);
    return answer == WindowCloseBehavior::Quit;
}

WindowCloseBehavior WindowCloseCoordinator::askWindowCloseChoice(QWidget *window)
{
    QMessageBox box(window);
    box.setWindowTitle(QStringLiteral("Quellit企业版"));
    box.setText(QStringLiteral("关掉窗口后要怎样?"));
    box.setInformativeText(QStringLiteral("保留在菜单栏:任务跑完弹系统通知,点菜单栏图标随时回来。\n"
                                          "退出程序:任务继续在云端跑,下次打开可查看结果。\n\n"
                                          "选择会记住,以后可以在设置里改。"));
    box.setTextFormat(Qt::PlainText);
    QPushButton *keep = box.addButton(WindowCloseBehaviors::title(WindowCloseBehavior::KeepInMenuBar), QMessageBox::AcceptRole);
    box.addButton(WindowCloseBehaviors::title(WindowCloseBehavior::Quit), QMessageBox::DestructiveRole);
    box.setDefaultButton(keep);
    // No escape button and no close button: only a choice ends the alert.
    box.setWindowFlag(Qt::WindowCloseButtonHint, false);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    // Never returns Ask: whatever is not the keep button counts as quitting.
    return box.clickedButton() == keep ? WindowCloseBehavior::KeepInMenuBar : WindowCloseBehavior::Quit;
}

void WindowCloseCoordinator::enterMenuBarMode()
{
    if (!m_trayAvailable || !m_trayAvailable()) {
        // No tray to come back from: the window is only minimised.
        if (m_window)
            m_window->showMinimized();
        return;
    }
    // The icon is put up before the window is hidden, so there is a way back once it disappears.
    installStatusItem();
    if (m_window)
        m_window->hide();
    setActivationPolicy(ActivationPolicy::Accessory);
}

void WindowCloseCoordinator::installStatusItem()
{
    if (m_statusItem)
        return;
    m_statusMenu = new QMenu;
    m_statusMenu->setObjectName(QStringLiteral("tray.menu"));
    QAction *show = m_statusMenu->addAction(showWindowTitle);
    show->setObjectName(QStringLiteral("tray.show"));
    connect(show, &QAction::triggered, this, &WindowCloseCoordinator::showMainWindow);
    m_statusMenu->addSeparator();
    QAction *quit = m_statusMenu->addAction(quitTitle);
    quit->setObjectName(QStringLiteral("tray.quit"));
    quit->setShortcut(QKeySequence::Quit);
    // m_terminate is read when the entry is triggered, so a function set after the menu was built
    // is the one that runs.
    connect(quit, &QAction::triggered, this, [this]() { m_terminate(); });

    m_statusItem = new QSystemTrayIcon(filmIcon(), this);
    m_statusItem->setObjectName(QStringLiteral("tray.item"));
    m_statusItem->setToolTip(trayTooltip);
    m_statusItem->setContextMenu(m_statusMenu);
    connect(m_statusItem, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A context click is left to the menu; reacting to it here would remove the icon while its
        // menu is wanted.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            showMainWindow();
    });
    m_statusItem->show();
}

void WindowCloseCoordinator::removeStatusItem()
{
    // Through the event loop: this may run inside the item's own menu action.
    if (m_statusItem) {
        // Deletion waits for the event loop, so the icon is hidden at once. Clearing the pointers
        // now lets installStatusItem() build a new pair even before the old one is deleted.
        m_statusItem->hide();
        m_statusItem->deleteLater();
        m_statusItem = nullptr;
    }
    if (m_statusMenu) {
        m_statusMenu->deleteLater();
        m_statusMenu = nullptr;
    }
}

void WindowCloseCoordinator::showMainWindow()
{
    setActivationPolicy(ActivationPolicy::Regular);
    if (m_window) {
        // A plain show() would leave a minimised window minimised.
        if (m_window->isMinimized())
            m_window->showNormal();
        else
            m_window->show();
        m_window->raise();
        m_window->activateWindow();
    }
    // Last, once the window is back and the icon is no longer needed. The next close to the tray
    // builds a new one.
    removeStatusItem();
}
