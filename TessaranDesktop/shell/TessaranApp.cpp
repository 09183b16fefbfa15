#include "shell/TessaranApp.h"

#include "client/APIClient.h"
#include "client/LaunchArgs.h"
#include "shell/AppDelegate.h"
#include "shell/AppIdentity.h"
#include "shell/AppState.h"
#include "shell/AppUpdater.h"
#include "shell/LaunchWork.h"
#include "shell/LoginService.h"
#include "shell/MainWindow.h"
#include "shell/ServiceFactories.h"
#include "shell/StartupHelpers.h"
#include "shell/StartupTrace.h"
#include "shell/UpdateReadyPanel.h"
#include "shell/WindowCloseCoordinator.h"
#include "shell/WindowSurface.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

namespace {

bool isMinWindowRun()
{
    static const bool value = processArguments().contains(QStringLiteral("-uiTestWindowMin"));
    return value;
}

} // namespace

FirstPaintWatch::FirstPaintWatch(QWidget *window, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_clock(clock)
{
    qApp->installEventFilter(this);
    // A window that is never exposed (minimised at start, no display
    // server answering) still gets its launch work.
    m_fallback = m_clock.schedule(fallbackMs, [this] { fire(); });
}

FirstPaintWatch::~FirstPaintWatch()
{
    if (!m_fired) {
        m_clock.cancel(m_fallback);
        qApp->removeEventFilter(this);
    }
}

bool FirstPaintWatch::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_fired && event->type() == QEvent::Paint && m_window && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (widget == m_window || m_window->isAncestorOf(widget))
            fire();
    }
    return false;
}

void FirstPaintWatch::fire()
{
    if (m_fired)
        return;
    m_fired = true;
    m_clock.cancel(m_fallback);
    qApp->removeEventFilter(this);
    Q_EMIT painted();
}

QSize TessaranApp::defaultContentSize()
{
    return isMinWindowRun() ? MainWindow::contentMinimum : MainWindow::contentDefault;
}

TessaranApp::TessaranApp(GateView::SignedInFactory signedInFactory, QObject *parent)
    : QObject(parent)
    , m_appState(std::make_unique<AppState>(processArguments(), &Clock::system()))
{
    APIClient &client = APIClient::shared();
    m_window = std::make_unique<MainWindow>();
    // A screen smaller than the default gets a window that fits it. The
    // window's pixels are made ready at that size while its content is built
    // (see WindowSurface.h; the start-up's order: Program.cpp).
    m_window->fitContentSize(defaultContentSize());
    m_surface = std::make_unique<WindowSurface>(m_window.get());
    m_window->setContent(new GateView(*m_appState, makeLoginService(isMockLoginRun()), std::move(signedInFactory), client, &Clock::system()));
    // Setting the content gave the window the default size again.
    m_window->fitContentSize(defaultContentSize());

    AppDelegate::LaunchSteps steps = AppDelegate::LaunchSteps::standard();
    auto makeCoordinator = steps.makeCloseCoordinator;
    steps.makeCloseCoordinator = [makeCoordinator]() {
        auto coordinator = makeCoordinator();
        coordinator->setTerminate(&TessaranApp::terminate);
        return coordinator;
    };
    m_delegate = std::make_unique<AppDelegate>(isMockLoginRun(), std::move(steps), &Clock::system());
    // The launch work, started by the window's first paint (start()): one
    // step a turn, in this order.
    m_launchWork = new LaunchWork(this);
    m_launchWork->setObjectName(QStringLiteral("app.launchWork"));
    m_launchWork->add([] { applyThemedApplicationIcon(); });
    m_launchWork->add([this] { connectUpdater(); });
    m_launchWork->add([this] { m_delegate->applicationDidFinishLaunching(); });

    connect(m_window.get(), &MainWindow::checkForUpdatesRequested, this, [this] {
        connectUpdater();
        checkForUpdatesNow();
    });
    connect(m_window.get(), &MainWindow::quitRequested, this, &TessaranApp::terminate);
    // Without a close coordinator (the scripted mode) the program ends with
    // its window.
    connect(m_window.get(), &MainWindow::closed, this, &TessaranApp::terminate);
    connect(qApp, &QCoreApplication::aboutToQuit, this, [] { AppDelegate::endAllSheets(); });
}

TessaranApp::~TessaranApp()
{
    delete m_launchWork;
}

void TessaranApp::start()
{
    // The launch work (themed icon, updater, watchdog, close coordinator)
    // waits until the window has been painted once; nothing of it shows in
    // the first frame.
    if (StartupHelpers::isOn(StartupHelpers::Helper::LaunchAfterFirstFrame)) {
        auto *firstPaint = new FirstPaintWatch(m_window.get(), Clock::system(), this);
        connect(firstPaint, &FirstPaintWatch::painted, this, &TessaranApp::finishLaunching, Qt::QueuedConnection);
    } else {
        m_launched = true;
        m_launchWork->runAllNow();
    }
    // The first frame writes into memory already mapped (see WindowSurface.h).
    m_surface.reset();
    m_window->show();
    StartupTrace::write("window-shown");
    applyTestWindowSize();
}

void TessaranApp::finishLaunching()
{
    if (m_launched)
        return;
    m_launched = true;
    m_launchWork->start();
}

void TessaranApp::connectUpdater()
{
    if (m_updaterConnected)
        return;
    m_updaterConnected = true;
    AppUpdater &updater = AppUpdater::shared();
    updater.setReadyHandler([](const QString &version, std::function<void()> installNow) {
        UpdateReadyPanel::shared().show(version, std::move(installNow));
    });
    connect(&updater.updater(), &Updater::userCheckFinished, this,
            [this](Updater::CheckOutcome outcome, const QString &version) { showUpdateCheckResult(int(outcome), version); });
}

void TessaranApp::terminate()
{
    AppDelegate::endAllSheets();
    QCoreApplication::quit();
}

void TessaranApp::reopen()
{
    if (!m_delegate->handleReopen())
        return;
    if (m_window->isMinimized())
        m_window->showNormal();
    else
        m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void TessaranApp::applyTestWindowSize()
{
    if (!isMockLoginRun() && !processArguments().contains(QStringLiteral("-uiTestLoggedIn")))
        return;
    const QSize size = defaultContentSize();
    QPointer<MainWindow> window(m_window.get());
    const auto resize = [window, size]() {
        if (window)
            window->fitContentSize(size);
    };
    QTimer::singleShot(0, this, resize);
    QTimer::singleShot(500, this, resize);
}

void TessaranApp::showUpdateCheckResult(int outcome, const QString &version)
{
    QString text;
    switch (Updater::CheckOutcome(outcome)) {
    case Updater::CheckOutcome::UpToDate:
        text = QStringLiteral("当前已是最新版本。");
        break;
    case Updater::CheckOutcome::Downloading:
        text = QStringLiteral("发现新版本 ") + version + QStringLiteral(",正在后台下载,下载好后会提示安装。");
        break;
    case Updater::CheckOutcome::Failed:
        text = QStringLiteral("检查更新失败,请稍后重试。");
        break;
    case Updater::CheckOutcome::Ready:
        return; // the update-ready panel says it
    }
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("检查更新"), text, QMessageBox::Ok, m_window.get());
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
