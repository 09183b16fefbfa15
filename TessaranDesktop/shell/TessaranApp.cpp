#include "shell/TessaranApp.h"

#include "client/APIClient.h"
#include "client/LaunchArgs.h"
#include "shell/AppDelegate.h"
#include "shell/AppState.h"
#include "shell/AppUpdater.h"
#include "shell/FontWarmUp.h"
#include "shell/LoginService.h"
#include "shell/MainWindow.h"
#include "shell/UpdateReadyPanel.h"
#include "shell/WindowCloseCoordinator.h"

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

QSize TessaranApp::defaultContentSize()
{
    return isMinWindowRun() ? MainWindow::contentMinimum : MainWindow::contentDefault;
}

TessaranApp::TessaranApp(GateView::SignedInFactory signedInFactory, QObject *parent)
    : QObject(parent)
    , m_appState(std::make_unique<AppState>())
{
    APIClient &client = APIClient::shared();
    // The first text is laid out below.
    finishFontConfigurationWarmUp();
    auto *gate = new GateView(*m_appState, makeLoginService(), std::move(signedInFactory), client);
    m_window = std::make_unique<MainWindow>(gate);
    m_window->setContentSize(defaultContentSize());

    AppDelegate::LaunchSteps steps = AppDelegate::LaunchSteps::standard();
    auto makeCoordinator = steps.makeCloseCoordinator;
    steps.makeCloseCoordinator = [makeCoordinator]() {
        auto coordinator = makeCoordinator();
        coordinator->setTerminate(&TessaranApp::terminate);
        return coordinator;
    };
    m_delegate = std::make_unique<AppDelegate>(isMockLoginRun(), std::move(steps));

    connect(m_window.get(), &MainWindow::checkForUpdatesRequested, this, [] { checkForUpdatesNow(); });
    connect(m_window.get(), &MainWindow::quitRequested, this, &TessaranApp::terminate);
    // Without a close coordinator (the scripted mode) the program ends with
    // its window.
    connect(m_window.get(), &MainWindow::closed, this, &TessaranApp::terminate);
    connect(qApp, &QCoreApplication::aboutToQuit, this, [] { AppDelegate::endAllSheets(); });

    AppUpdater &updater = AppUpdater::shared();
    updater.setReadyHandler([](const QString &version, std::function<void()> installNow) {
        UpdateReadyPanel::shared().show(version, std::move(installNow));
    });
    connect(&updater.updater(), &Updater::userCheckFinished, this,
            [this](Updater::CheckOutcome outcome, const QString &version) { showUpdateCheckResult(int(outcome), version); });
}

TessaranApp::~TessaranApp() = default;

void TessaranApp::start()
{
    m_window->show();
    applyTestWindowSize();
    m_delegate->applicationDidFinishLaunching();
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
            window->setContentSize(size);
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
