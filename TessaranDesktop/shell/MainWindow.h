#pragma once

#include <QKeySequence>
#include <QList>
#include <QMainWindow>
#include <QSize>

class QAction;

// The one main window: titled with the product's name, the gate as its
// content, and the application menu with "检查更新" and the quit command.
class MainWindow final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    static inline const QString title = QStringLiteral("Quellit企业版");
    static constexpr QSize contentMinimum{1080, 700};
    static constexpr QSize contentDefault{1200, 780};

    // content becomes the central widget.
    explicit MainWindow(QWidget *content, QWidget *parent = nullptr);
    // The window and its menu, without content yet: setContent gives it.
    MainWindow();
    ~MainWindow() override;

    // content becomes the central widget and the window takes the default
    // content size.
    void setContent(QWidget *content);

    // Resizes the window so that its content is size.
    void setContentSize(const QSize &size);
    QSize contentSize() const;
    // The content size of at most `size` that lets the whole window, its
    // frame and menu included, fit the screen's free area; never below the
    // content minimum.
    QSize contentSizeOnScreen(const QSize &size) const;
    // setContentSize with the size fitted to the screen first.
    void fitContentSize(const QSize &size);

    QAction *checkForUpdatesAction() const { return m_checkForUpdates; }
    // The quit command; its key works from the window and from every modal
    // window (sheet, alert) opened over it.
    QAction *quitAction() const { return m_quit; }
    // The platform's keys for quitting, and Ctrl+Q where it binds none.
    static QList<QKeySequence> quitShortcuts();

Q_SIGNALS:
    void checkForUpdatesRequested();
    void quitRequested();
    // The window was closed (nothing took over its close request).
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenu();

    QAction *m_checkForUpdates = nullptr;
    QAction *m_quit = nullptr;
};
