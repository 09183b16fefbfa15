#pragma once

#include "client/Clock.h"
#include "shell/GateView.h"

#include <QObject>
#include <QPointer>
#include <QSize>

#include <memory>

class AppDelegate;
class AppState;
class LaunchWork;
class MainWindow;
class WindowSurface;

// Tells once when a window (or anything in it) is first painted, or after
// fallbackMs on the clock when it never is.
class FirstPaintWatch final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FirstPaintWatch)

public:
    static constexpr int fallbackMs = 3000;

    FirstPaintWatch(QWidget *window, Clock &clock, QObject *parent = nullptr);
    ~FirstPaintWatch() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

Q_SIGNALS:
    void painted();

private:
    void fire();

    QPointer<QWidget> m_window;
    Clock &m_clock;
    Clock::TimerId m_fallback = 0;
    bool m_fired = false;
};

// The application: one AppState, one main window with the gate as its
// content, and the delegate that does the launch work. The signed-in content
// comes from the factory it is given. Its steps in the start-up: Program.cpp.
class TessaranApp final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TessaranApp)

public:
    explicit TessaranApp(GateView::SignedInFactory signedInFactory, QObject *parent = nullptr);
    ~TessaranApp() override;

    // Shows the window; the launch work (the themed window icon, the updater,
    // the watchdog and the close coordinator) runs once it has been painted,
    // one step a turn (LaunchWork).
    void start();
    // Another launch of the program, or the tray icon: bring the window back.
    void reopen();
    // Quits the program (Ctrl+Q, the tray's quit entry, the close setting).
    static void terminate();

    // The size the window's content starts with.
    static QSize defaultContentSize();

    AppState &appState() { return *m_appState; }
    MainWindow &mainWindow() { return *m_window; }
    AppDelegate &delegate() { return *m_delegate; }

private:
    void finishLaunching();
    // The update check's answers reach the user (once).
    void connectUpdater();
    void applyTestWindowSize();
    void showUpdateCheckResult(int outcome, const QString &version);

    std::unique_ptr<AppState> m_appState;
    std::unique_ptr<MainWindow> m_window;
    // Made ready while the window is built; gone before it is shown, and
    // before the window.
    std::unique_ptr<WindowSurface> m_surface;
    std::unique_ptr<AppDelegate> m_delegate;
    // A child of this object ("app.launchWork"), started at the first paint.
    // Its steps reach the window and the delegate: it goes before them.
    LaunchWork *m_launchWork = nullptr;
    bool m_launched = false;
    bool m_updaterConnected = false;
};
