#include "support/TestMain.h"

#include "ui/Sheet.h"

#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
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

// Where a sheet of `size` (frame included) belongs on its window's content:
// centred at the top.
QRect placeOn(const QRect &room, QSize size)
{
    return QRect(room.left() + (room.width() - size.width()) / 2, room.top(), size.width(), size.height());
}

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
};

TESSARAN_TEST_MAIN(TestSheet)
#include "tst_sheet.moc"
