#include "shell/MainWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>

MainWindow::MainWindow(QWidget *content, QWidget *parent)
    : QMainWindow(parent)
{
    buildMenu();
    setContent(content);
}

MainWindow::MainWindow()
{
    buildMenu();
}

void MainWindow::buildMenu()
{
    setObjectName(QStringLiteral("main.window"));
    setWindowTitle(title);
    // Nothing here lays out text, so the menu can be made while the font
    // configuration is still being read.
    QMenu *app = menuBar()->addMenu(title);
    app->setObjectName(QStringLiteral("menu.app"));
    m_checkForUpdates = app->addAction(QStringLiteral("检查更新"));
    m_checkForUpdates->setObjectName(QStringLiteral("menu.checkForUpdates"));
    connect(m_checkForUpdates, &QAction::triggered, this, &MainWindow::checkForUpdatesRequested);
    app->addSeparator();
    m_quit = app->addAction(QStringLiteral("退出Quellit企业版"));
    m_quit->setObjectName(QStringLiteral("menu.quit"));
    m_quit->setShortcut(QKeySequence::Quit);
    m_quit->setShortcutContext(Qt::ApplicationShortcut);
    connect(m_quit, &QAction::triggered, this, &MainWindow::quitRequested);
}

void MainWindow::setContent(QWidget *content)
{
    content->setMinimumSize(contentMinimum);
    setCentralWidget(content);
    setContentSize(contentDefault);
}

MainWindow::~MainWindow() = default;

QSize MainWindow::contentSize() const
{
    return centralWidget() ? centralWidget()->size() : size();
}

void MainWindow::setContentSize(const QSize &size)
{
    const int menuHeight = menuBar()->isVisibleTo(this) || !isVisible() ? menuBar()->sizeHint().height() : 0;
    resize(size.width(), size.height() + menuHeight);
}

QSize MainWindow::contentSizeOnScreen(const QSize &size) const
{
    const QScreen *shown = screen();
    if (!shown)
        return size;
    const int menuHeight = menuBar()->isVisibleTo(this) || !isVisible() ? menuBar()->sizeHint().height() : 0;
    // The frame the window system adds, once it has said how large it is.
    const QSize frame = isVisible() ? frameGeometry().size() - geometry().size() : QSize(0, 0);
    const QSize free = shown->availableGeometry().size() - frame - QSize(0, menuHeight);
    return size.boundedTo(free).expandedTo(contentMinimum);
}

void MainWindow::fitContentSize(const QSize &size)
{
    setContentSize(contentSizeOnScreen(size));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        Q_EMIT closed();
}
