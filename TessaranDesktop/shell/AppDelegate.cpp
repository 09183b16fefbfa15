/*
 * Runs the launch steps, brings a hidden main window back on reopen and closes open dialogs. The
 * steps are held as functions, so a caller can pass its own set in place of standard(). Launch
 * builds the close coordinator at once but attaches it to a window later through the clock, and
 * reopening relies on that same coordinator. In scripted mode none is built, so handleReopen()
 * answers true.
 */
#include "shell/AppDelegate.h"

#include "shell/AppUpdater.h"
#include "shell/MainThreadWatchdog.h"
#include "shell/SettingsPrefs.h"
#include "shell/WindowCloseCoordinator.h"

#include <QApplication>
#include <QDialog>
#include <QMainWindow>

AppDelegate::LaunchSteps AppDelegate::LaunchSteps::standard()
{
    LaunchSteps steps;
    steps.startWatchdog = [] { MainThreadWatchdog::shared().start(); };
    steps.startUpdater = [] { AppUpdater::shared().start(); };
    steps.makeCloseCoordinator = [] { return std::make_unique<WindowCloseCoordinator>(SettingsPrefs::shared()); };
    return steps;
}

AppDelegate::AppDelegate(bool scriptedMode, LaunchSteps steps, Clock *clock, QObject *parent)
    : QObject(parent)
    , m_scriptedMode(scriptedMode)
    , m_steps(std::move(steps))
    , m_clock(Clock::required(clock, "AppDelegate"))
{
}

AppDelegate::~AppDelegate()
{
    *m_alive = false;
}

void AppDelegate::applicationDidFinishLaunching()
{
    if (m_steps.startWatchdog)
        m_steps.startWatchdog();
    if (m_steps.startUpdater)
        m_steps.startUpdater();
    if (!m_scriptedMode)
        installCloseCoordinator();
}

void AppDelegate::installCloseCoordinator()
{
    if (!m_steps.makeCloseCoordinator)
        return;
    m_closeCoordinator = m_steps.makeCloseCoordinator();
    std::weak_ptr<bool> alive = m_alive;
    // The callbacks hold only a weak reference to m_alive, which expires with this object, so one
    // that fires after destruction returns before touching a member. The second delay counts from
    // the first attempt, not from launch.
    m_clock->schedule(0, [this, alive]() {
        if (alive.expired())
            return;
        attachCloseCoordinator();
        // A second attempt whether or not the first found a window; no third.
        m_clock->schedule(secondAttachDelayMs, [this, alive]() {
            if (!alive.expired())
                attachCloseCoordinator();
        });
    });
}

QWidget *AppDelegate::firstMainWindowCandidate()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // Dialogs and tool windows have another window type and are passed over. Visibility is not
        // checked, so a hidden main window is found too.
        if (qobject_cast<QMainWindow *>(widget) && widget->windowType() == Qt::Window)
            return widget;
    }
    return nullptr;
}

void AppDelegate::attachCloseCoordinator()
{
    if (!m_closeCoordinator)
        return;
    if (QWidget *window = firstMainWindowCandidate())
        m_closeCoordinator->attach(window);
}

bool AppDelegate::handleReopen()
{
    if (m_closeCoordinator) {
        bool anyVisible = false;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->windowType() == Qt::Window && widget->isVisible() && !widget->isMinimized())
                anyVisible = true;
        }
        if (!anyVisible) {
            m_closeCoordinator->showMainWindow();
            return false;
        }
    }
    return true;
}

void AppDelegate::endAllSheets()
{
    // The innermost open sheet first, until none is left.
    for (int round = 0; round < 64; ++round) {
        // If dialog A owns dialog B, round one rejects B, round two A, and round three finds none
        // and returns. The list is read afresh because rejecting can change it, and 64 rounds
        // bound the loop if dialogs keep opening.
        QDialog *innermost = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QDialog *>(widget);
            if (!dialog || !dialog->isVisible())
                continue;
            bool hasOpenChild = false;
            for (QDialog *child : dialog->findChildren<QDialog *>()) {
                if (child->isVisible())
                    hasOpenChild = true;
            }
            if (!hasOpenChild) {
                innermost = dialog;
                break;
            }
        }
        if (!innermost)
            return;
        innermost->reject();
        // An override of reject() can leave the dialog visible; hiding it keeps the next round
        // from picking it again.
        if (innermost->isVisible())
            innermost->hide();
    }
}
