#include "shell/MainWindow.h"

#include <QAction>
#include <QApplication>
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
    m_quit->setShortcuts(quitShortcuts());
    m_quit->setShortcutContext(Qt::ApplicationShortcut);
    connect(m_quit, &QAction::triggered, this, &MainWindow::quitRequested);
    // Qt gives no shortcut to a window that a modal one blocks, and every
    // sheet blocks the menu bar: each modal window of this window carries the
    // quit command as well, so the key quits from the innermost sheet too.
    qApp->installEventFilter(this);
}

QList<QKeySequence> MainWindow::quitShortcuts()
{
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Quit);
    if (keys.isEmpty())
        keys.append(QKeySequence(Qt::CTRL | Qt::Key_Q));
    return keys;
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType() && watched != this) {
        auto *shown = static_cast<QWidget *>(watched);
        if (shown->isWindow() && shown->isModal() && !shown->actions().contains(m_quit)) {
            // The window at the bottom of its chain of parents.
            const QWidget *base = shown;
            while (base->parentWidget())
                base = base->parentWidget()->window();
            if (base == this)
                shown->addAction(m_quit);
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::setContent(QWidget *content)
{
    content->setMinimumSize(contentMinimum);
    setCentralWidget(content);
    setContentSize(contentDefault);
}

MainWindow::~MainWindow()
{
    qApp->removeEventFilter(this);
}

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
