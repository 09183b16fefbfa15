#include "support/TestMain.h"

#include "client/DSColor.h"
#include "ui/Buttons.h"
#include "ui/LabelButton.h"
#include "ui/Sheet.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// A window of the program: a main window with a menu bar over its content.
std::unique_ptr<QMainWindow> mainWindow(QSize content)
{
    auto window = std::make_unique<QMainWindow>();
    window->menuBar()->addMenu(QStringLiteral("Quellit企业版"));
    auto *central = new QWidget;
    central->setObjectName(QStringLiteral("content"));
    window->setCentralWidget(central);
    window->resize(content.width(), content.height() + window->menuBar()->sizeHint().height());
    return window;
}

// A window of the program, shown.
std::unique_ptr<QMainWindow> shownWindow(QSize content)
{
    auto window = mainWindow(content);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        qWarning("the window was not exposed");
    return window;
}

// A sheet on the window that goes when it closes.
Sheet *sheetOn(QMainWindow *window)
{
    auto *sheet = new Sheet(window->centralWidget());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    return sheet;
}

// Where a sheet of `size` (frame included) belongs on its window's content:
// centred at the top.
QRect placeOn(const QRect &room, QSize size)
{
    return QRect(room.left() + (room.width() - size.width()) / 2, room.top(), size.width(), size.height());
}

// Notes each focus-in that reaches a widget while its window does not have
// the keyboard (is not the active window).
class FocusWithoutKeyboard final : public QObject
{
public:
    explicit FocusWithoutKeyboard(QWidget *watched)
        : QObject(watched)
    {
        watched->installEventFilter(this);
    }

    int count() const { return m_count; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn && !static_cast<QWidget *>(watched)->isActiveWindow())
            ++m_count;
        return false;
    }

private:
    int m_count = 0;
};

} // namespace

// A sheet is part of its window: centred at the top of the window's content,
// inside it, whatever the window does after the sheet opened.
class TestSheet final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keepsItsPlaceOnTheWindow_data()
    {
        QTest::addColumn<int>("stacked");
        QTest::newRow("one sheet") << 0;
        QTest::newRow("a sheet stacked on another") << 1;
    }

    // Opened at 1920x1080, the window then shrunk to 1100x720 and moved: the
    // sheet stays centred at the top of the content, inside the window.
    void keepsItsPlaceOnTheWindow()
    {
        QFETCH(int, stacked);
        auto window = mainWindow(QSize(1920, 1080));
        window->move(0, 0);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QWidget *content = window->centralWidget();
        QTRY_COMPARE(content->size(), QSize(1920, 1080));

        QWidget *parent = content;
        QList<QPointer<Sheet>> sheets;
        for (int i = 0; i <= stacked; ++i) {
            auto *sheet = new Sheet(parent);
            sheet->setFixedSize(640 - 140 * i, 600 - 100 * i);
            sheet->open();
            QVERIFY(QTest::qWaitForWindowExposed(sheet));
            QCOMPARE(sheet->hostWindow(), window.get());
            sheets.append(sheet);
            parent = sheet;
        }
        const auto placed = [&]() {
            const QRect room = Sheet::roomIn(window.get());
            for (const QPointer<Sheet> &sheet : std::as_const(sheets)) {
                if (!sheet || sheet->frameGeometry() != placeOn(room, sheet->frameGeometry().size()))
                    return false;
            }
            return true;
        };
        QTRY_VERIFY(placed());
        QCOMPARE(Sheet::roomIn(window.get()), QRect(content->mapToGlobal(QPoint(0, 0)), QSize(1920, 1080)));

        window->resize(1100, 720 + window->menuBar()->height());
        QTRY_COMPARE(content->size(), QSize(1100, 720));
        QTRY_VERIFY(placed());
        const QRect room = Sheet::roomIn(window.get());
        for (const QPointer<Sheet> &sheet : std::as_const(sheets)) {
            QVERIFY2(room.contains(sheet->frameGeometry()), qPrintable(sheet->objectName()));
            // Its own size: the window has room for it.
            QCOMPARE(sheet->size(), sheet->minimumSize());
        }

        window->move(137, 64);
        QTRY_COMPARE(window->pos(), QPoint(137, 64));
        QTRY_VERIFY(placed());
        QVERIFY(Sheet::roomIn(window.get()).contains(sheets.first()->frameGeometry()));
    }

    // A window smaller than a sheet: the sheet is as large as the window's
    // content and no larger; it takes its own size back when the window grows.
    void neverLargerThanItsWindow()
    {
        auto window = mainWindow(QSize(1200, 800));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto *sheet = new Sheet(window->centralWidget());
        auto *column = new QVBoxLayout(sheet);
        column->addWidget(new QWidget(sheet), 1);
        sheet->setFixedSize(640, 600);
        sheet->open();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));

        window->resize(500, 400 + window->menuBar()->height());
        QTRY_COMPARE(window->centralWidget()->size(), QSize(500, 400));
        // Frame and all, it covers the content and no more.
        QTRY_COMPARE(sheet->frameGeometry(), Sheet::roomIn(window.get()));
        const QSize frame = sheet->frameGeometry().size() - sheet->size();
        QVERIFY(sheet->maximumWidth() <= 500 - frame.width() && sheet->maximumHeight() <= 400 - frame.height());

        // Wider but still short: its own width, the window's height.
        window->resize(900, 450 + window->menuBar()->height());
        QTRY_COMPARE(sheet->size(), QSize(640, 450 - frame.height()));
        QTRY_COMPARE(sheet->frameGeometry(), placeOn(Sheet::roomIn(window.get()), QSize(640, 450) + QSize(frame.width(), 0)));

        window->resize(1200, 800 + window->menuBar()->height());
        QTRY_COMPARE(sheet->size(), QSize(640, 600));
        QCOMPARE(sheet->minimumSize(), QSize(640, 600));
        QCOMPARE(sheet->maximumSize(), QSize(640, 600));
        QTRY_COMPARE(sheet->frameGeometry(), placeOn(Sheet::roomIn(window.get()), QSize(640, 600) + frame));
    }

    // A sheet that grows with its content stops at the window's height.
    void growsUpToItsWindow()
    {
        auto window = mainWindow(QSize(1080, 700));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto *sheet = new Sheet(window->centralWidget());
        sheet->setFixedWidth(620);
        auto *column = new QVBoxLayout(sheet);
        auto *body = new QWidget(sheet);
        body->setMinimumHeight(300);
        column->addWidget(body);
        sheet->open();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        sheet->resize(620, 900);
        QTRY_COMPARE(sheet->frameGeometry().height(), 700);
        QTRY_VERIFY(Sheet::roomIn(window.get()).contains(sheet->frameGeometry()));
        // A window without a main window's parts: its whole inside.
        QWidget plain;
        plain.resize(800, 500);
        QCOMPARE(Sheet::roomIn(&plain).size(), QSize(800, 500));
    }

    // A window taller than its screen and reaching past its bottom: a sheet
    // that grows with its content stops at the screen's free height less a
    // margin, lies inside the screen's free area, and its content scrolls.
    void neverPastItsScreen()
    {
        const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
        auto window = mainWindow(QSize(1080, free.height() + 400));
        window->move(free.left() + 20, free.top() + free.height() / 2);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto *sheet = new Sheet(window->centralWidget());
        sheet->setFixedWidth(620);
        auto *column = new QVBoxLayout(sheet);
        auto *scroll = new QScrollArea(sheet);
        scroll->setWidgetResizable(true);
        auto *tall = new QWidget;
        tall->setMinimumHeight(2 * free.height());
        scroll->setWidget(tall);
        scroll->setMinimumHeight(100);
        column->addWidget(scroll);
        auto *button = Buttons::make(QStringLiteral("保存"), Buttons::primary(), QStringLiteral("save"), sheet);
        column->addWidget(button);
        sheet->open();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        sheet->resize(620, 2 * free.height());
        QTRY_VERIFY(free.contains(sheet->frameGeometry()));
        QVERIFY(sheet->frameGeometry().height() <= free.height() - 2 * Sheet::kScreenMargin);
        QVERIFY(free.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())));
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
    }

    // The window manager is asked for a dialog of its window: a title bar
    // with a close button, no minimise (which took the main window along),
    // no maximise.
    void isADialogOfItsWindow()
    {
        auto window = shownWindow(QSize(1200, 800));
        auto *sheet = sheetOn(window.get());
        sheet->setFixedSize(400, 300);
        const auto dialogFlags = [](Qt::WindowFlags flags) {
            return (flags & Qt::WindowType_Mask) == Qt::Dialog && flags.testFlag(Qt::CustomizeWindowHint)
                   && flags.testFlag(Qt::WindowTitleHint) && flags.testFlag(Qt::WindowCloseButtonHint)
                   && !flags.testFlag(Qt::WindowMinimizeButtonHint) && !flags.testFlag(Qt::WindowMaximizeButtonHint)
                   && !flags.testFlag(Qt::WindowContextHelpButtonHint) && !flags.testFlag(Qt::WindowFullscreenButtonHint);
        };
        QVERIFY2(dialogFlags(sheet->windowFlags()), qPrintable(QString::number(int(sheet->windowFlags()), 16)));
        sheet->open();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QVERIFY(dialogFlags(sheet->windowFlags()));
        QVERIFY(sheet->windowHandle());
        QVERIFY(dialogFlags(sheet->windowHandle()->flags()));
        QCOMPARE(sheet->windowHandle()->transientParent(), window->windowHandle());
        sheet->close();
    }

    // Where the program draws its windows' frames itself (Qt's frame on a
    // Wayland compositor that draws none: it offers minimise and maximise
    // whatever the flags say), a sheet has no frame; elsewhere the window
    // system frames it as a dialog.
    void flagsOnEachPlatform_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QMargins>("hostFrame");
        QTest::addColumn<bool>("frameless");
        QTest::newRow("X11, framed by the window manager") << QStringLiteral("xcb") << QMargins(1, 24, 1, 1) << false;
        QTest::newRow("offscreen") << QStringLiteral("offscreen") << QMargins() << false;
        QTest::newRow("Wayland, Qt's frame") << QStringLiteral("wayland") << QMargins(3, 30, 3, 3) << true;
        QTest::newRow("Wayland, the compositor's frame") << QStringLiteral("wayland") << QMargins() << false;
    }

    void flagsOnEachPlatform()
    {
        QFETCH(QString, platform);
        QFETCH(QMargins, hostFrame);
        QFETCH(bool, frameless);
        const Qt::WindowFlags flags = Sheet::flagsFor(platform, hostFrame);
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
        QCOMPARE(flags.testFlag(Qt::FramelessWindowHint), frameless);
        QVERIFY(!flags.testAnyFlags(Qt::WindowMinMaxButtonsHint | Qt::WindowFullscreenButtonHint));
        if (!frameless)
            QCOMPARE(flags, Sheet::dialogFlags());
    }

    // Opened, the keyboard starts on the first text field, else on the
    // default button, unless the sheet's own code put it somewhere.
    void focusWhenItOpens_data()
    {
        QTest::addColumn<bool>("field");
        QTest::addColumn<bool>("defaultButton");
        QTest::addColumn<bool>("ownChoice");
        QTest::addColumn<QString>("focused");
        QTest::newRow("a field") << true << true << false << QStringLiteral("field");
        QTest::newRow("no field: the default button") << false << true << false << QStringLiteral("go");
        QTest::newRow("the sheet's own choice") << true << true << true << QStringLiteral("cancel");
        QTest::newRow("neither: the first stop") << false << false << false << QStringLiteral("cancel");
    }

    void focusWhenItOpens()
    {
        QFETCH(bool, field);
        QFETCH(bool, defaultButton);
        QFETCH(bool, ownChoice);
        QFETCH(QString, focused);
        auto window = shownWindow(QSize(1200, 800));
        auto *sheet = sheetOn(window.get());
        auto *column = new QVBoxLayout(sheet);
        auto *cancel = Buttons::make(QStringLiteral("取消"), Buttons::outlined(), QStringLiteral("cancel"), sheet);
        column->addWidget(cancel);
        auto *readOnly = new QLineEdit(QStringLiteral("只读"), sheet);
        readOnly->setReadOnly(true);
        column->addWidget(readOnly);
        if (field) {
            auto *input = new QLineEdit(sheet);
            input->setObjectName(QStringLiteral("field"));
            column->addWidget(input);
        }
        auto *go = Buttons::make(QStringLiteral("开始"), Buttons::primary(), QStringLiteral("go"), sheet);
        column->addWidget(go);
        if (defaultButton)
            sheet->setDefaultButton(go);
        if (ownChoice)
            cancel->setFocus();
        sheet->open();
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        QTRY_VERIFY(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget()->objectName(), focused);
        sheet->close();
    }

    // A field takes the focus (and shows its caret) only once the sheet has
    // the keyboard: never in a window without it, as on a compositor with no
    // keyboard, where painting the caret of an empty field ended the
    // program. What the sheet's own code focused waits too.
    void focusComesWithTheKeyboard_data()
    {
        QTest::addColumn<bool>("ownChoice");
        QTest::newRow("the first field") << false;
        QTest::newRow("the sheet's own choice") << true;
    }

    void focusComesWithTheKeyboard()
    {
        QFETCH(bool, ownChoice);
        auto window = shownWindow(QSize(1200, 800));
        auto *sheet = sheetOn(window.get());
        auto *column = new QVBoxLayout(sheet);
        auto *first = new QLineEdit(sheet);
        column->addWidget(first);
        auto *second = new QLineEdit(sheet);
        column->addWidget(second);
        QLineEdit *focused = ownChoice ? second : first;
        const auto *early = new FocusWithoutKeyboard(focused);
        if (ownChoice)
            second->setFocus();
        sheet->open();
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        QTRY_COMPARE(QApplication::focusWidget(), focused);
        QCOMPARE(early->count(), 0);
        sheet->close();
    }

    // Return presses the default button, except in a text field, which
    // takes its own Return.
    void returnPressesTheDefault()
    {
        auto window = shownWindow(QSize(1200, 800));
        auto *sheet = sheetOn(window.get());
        auto *column = new QVBoxLayout(sheet);
        auto *input = new QLineEdit(sheet);
        column->addWidget(input);
        auto *other = new QWidget(sheet);
        other->setFocusPolicy(Qt::ClickFocus);
        column->addWidget(other);
        auto *go = Buttons::make(QStringLiteral("开始"), Buttons::primary(), QStringLiteral("go"), sheet);
        column->addWidget(go);
        sheet->setDefaultButton(go);
        QSignalSpy pressed(go, &QAbstractButton::clicked);
        QSignalSpy entered(input, &QLineEdit::returnPressed);
        sheet->open();
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        QTRY_COMPARE(QApplication::focusWidget(), input);
        QTest::keyClick(input, Qt::Key_Return);
        QCOMPARE(entered.count(), 1);
        QCOMPARE(pressed.count(), 0);
        other->setFocus();
        QTest::keyClick(other, Qt::Key_Return);
        QCOMPARE(pressed.count(), 1);
        go->setEnabled(false);
        QTest::keyClick(other, Qt::Key_Enter);
        QCOMPARE(pressed.count(), 1);
        QVERIFY(sheet->isVisible());
        QTest::keyClick(other, Qt::Key_Escape);
        QTRY_VERIFY(!sheet->isVisible());
    }

    void escapeClosesTheTopmostOnly_data()
    {
        QTest::addColumn<bool>("child");
        QTest::newRow("opened from the sheet") << true;
        QTest::newRow("opened on the same window") << false;
    }

    // A sheet opened over another: an Escape pressed just after it opens,
    // while the window system still gives the keys to the sheet under it,
    // closes the new sheet only; the one under it stays.
    void escapeClosesTheTopmostOnly()
    {
        QFETCH(bool, child);
        auto window = shownWindow(QSize(1200, 800));
        auto *under = sheetOn(window.get());
        auto *column = new QVBoxLayout(under);
        auto *opener = Buttons::make(QStringLiteral("形象"), Buttons::secondary(), QStringLiteral("opener"), under);
        column->addWidget(opener);
        const QPointer<Sheet> underKept(under);
        under->open();
        QVERIFY(QTest::qWaitForWindowActive(under));
        auto *over = new Sheet(child ? static_cast<QWidget *>(opener) : window->centralWidget());
        over->setAttribute(Qt::WA_DeleteOnClose);
        (new QVBoxLayout(over))->addWidget(new QLineEdit(over));
        const QPointer<Sheet> overGone(over);
        over->open();
        // The key reaches the sheet under it, which still has the focus.
        QTest::keyClick(opener, Qt::Key_Escape);
        QTRY_VERIFY(!overGone || !overGone->isVisible());
        TestMain::drainEvents();
        QVERIFY(underKept && underKept->isVisible());
        underKept->close();
    }

    void prepareMakesAWhiteModalSheet_data()
    {
        QTest::addColumn<int>("height");
        QTest::newRow("width only") << 0;
        QTest::newRow("width and height") << 300;
    }
    void prepareMakesAWhiteModalSheet()
    {
        QFETCH(int, height);
        Sheet sheet;
        const QSize natural = sheet.minimumSize();
        Sheet::prepare(&sheet, QStringLiteral("test.sheet"), QStringLiteral("标题"), 420, height);
        QCOMPARE(sheet.objectName(), QStringLiteral("test.sheet"));
        QCOMPARE(sheet.windowTitle(), QStringLiteral("标题"));
        QCOMPARE(sheet.windowModality(), Qt::WindowModal);
        QCOMPARE(sheet.minimumWidth(), 420);
        QCOMPARE(sheet.maximumWidth(), 420);
        if (height > 0) {
            QCOMPARE(sheet.minimumHeight(), height);
            QCOMPARE(sheet.maximumHeight(), height);
        } else {
            // The height stays the layout's.
            QCOMPARE(sheet.minimumHeight(), natural.height());
        }
        QVERIFY(sheet.autoFillBackground());
        QCOMPARE(sheet.palette().color(QPalette::Window), DSColor::white());
    }
};

TESSARAN_TEST_MAIN(TestSheet)
#include "tst_sheet.moc"
