#include "support/KeyboardCheck.h"
#include "support/TestMain.h"

#include "client/DSColor.h"
#include "ui/Buttons.h"
#include "ui/KeyboardCells.h"
#include "ui/KeyboardFocus.h"
#include "ui/KitButton.h"
#include "ui/LabelButton.h"
#include "ui/LayoutButton.h"
#include "ui/MenuButton.h"
#include "ui/PopUpPicker.h"
#include "ui/RoundCloseButton.h"
#include "ui/SegmentedControl.h"

#include <QAccessible>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

std::unique_ptr<QWidget> shownActive(std::unique_ptr<QWidget> window)
{
    window->resize(640, 400);
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get()))
        qWarning("the window did not become active");
    // Qt puts the focus on the first stop of a window made active: the
    // keyboard starts before it.
    if (QWidget *focus = QApplication::focusWidget())
        focus->clearFocus();
    return window;
}

QString accessibleName(QWidget *w)
{
    QAccessibleInterface *read = QAccessible::queryAccessibleInterface(w);
    return read ? read->text(QAccessible::Name) : QString();
}

QAccessible::Role accessibleRole(QWidget *w)
{
    QAccessibleInterface *read = QAccessible::queryAccessibleInterface(w);
    return read ? read->role() : QAccessible::NoRole;
}

// A kit button with a face of its own (here none).
class FacedKitButton final : public KitButton
{
public:
    using KitButton::KitButton;

protected:
    void paintEvent(QPaintEvent *) override {}
};

// Two segments, "搜索" (chosen) and "批量", alone in a window shown active.
struct TwoSegments
{
    std::unique_ptr<QWidget> window;
    SegmentedControl *segments;
    QPushButton *first;
    QPushButton *second;
};

TwoSegments shownTwoSegments()
{
    auto window = std::make_unique<QWidget>();
    auto *column = new QVBoxLayout(window.get());
    auto *segments = new SegmentedControl(window.get());
    QPushButton *first = segments->addSegment(QStringLiteral("搜索"), 0, QStringLiteral("segment.0"));
    QPushButton *second = segments->addSegment(QStringLiteral("批量"), 1, QStringLiteral("segment.1"));
    first->setChecked(true);
    column->addWidget(segments);
    return {shownActive(std::move(window)), segments, first, second};
}

// Views as the program names them: the focus handed on from a control that
// went stays in the view it was in.
class RowsView final : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;
};

class SideView final : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;
};

} // namespace

// The keyboard path through the kit's controls: each a stop of the Tab
// chain, pressed by Space (and Return), with the kit's focus ring while the
// keyboard is on it, read by assistive technology as what it is.
class TestKeyboardFocus final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        if (QWidget *focus = QApplication::focusWidget())
            focus->clearFocus();
        TestMain::drainEvents();
    }

    // A row of the kit's controls and a scroll area around some: Tab reaches
    // every control in reading order, and only the controls.
    void everyKitControlIsAStop()
    {
        auto window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        auto *row = new QHBoxLayout;
        column->addLayout(row);
        auto *label = Buttons::make(QStringLiteral("开始生成"), Buttons::primary(), QStringLiteral("label"), window.get());
        row->addWidget(label);
        QAbstractButton *close = roundCloseButton(QStringLiteral("close"), window.get());
        row->addWidget(close);
        auto *segments = new SegmentedControl(window.get());
        QPushButton *first = segments->addSegment(QStringLiteral("搜索"), 0, QStringLiteral("segment.0"));
        QPushButton *second = segments->addSegment(QStringLiteral("批量"), 1, QStringLiteral("segment.1"));
        first->setChecked(true);
        row->addWidget(segments);
        auto *picker = new PopUpPicker(window.get());
        picker->setObjectName(QStringLiteral("picker"));
        picker->addItems({QStringLiteral("全部赛道"), QStringLiteral("美食")});
        row->addWidget(picker);
        auto *menu = new MenuButton(MenuButton::Kind::framed, QStringLiteral("menu"), 12, window.get());
        menu->setValue(QStringLiteral("全部状态"));
        menu->menu()->addAction(QStringLiteral("失败"));
        row->addWidget(menu);

        auto *scroll = new QScrollArea(window.get());
        scroll->setObjectName(QStringLiteral("scroll"));
        scroll->setWidgetResizable(true);
        auto *content = new QWidget;
        auto *inside = new QVBoxLayout(content);
        auto *card = new LayoutButton(content);
        card->setObjectName(QStringLiteral("card"));
        auto *face = new QHBoxLayout(card);
        face->addWidget(new QLabel(QStringLiteral("小李"), card));
        face->addWidget(new QLabel(QStringLiteral("已分析"), card));
        inside->addWidget(card);
        auto *text = new QPlainTextEdit(content);
        text->setObjectName(QStringLiteral("text"));
        text->setAccessibleName(QStringLiteral("备注"));
        inside->addWidget(text);
        auto *after = Buttons::make(QStringLiteral("保存"), Buttons::secondary(), QStringLiteral("after"), content);
        inside->addWidget(after);
        scroll->setWidget(content);
        column->addWidget(scroll);
        window = shownActive(std::move(window));

        const QList<QWidget *> chain = tabChain(window.get());
        const QList<QWidget *> expected{label, close, first, second, picker, menu, card, text, after};
        QCOMPARE(chain, expected);
        // The keyboard check finds nothing more to say.
        const QList<LayoutProblem> problems = checkKeyboard(window.get());
        QVERIFY2(problems.isEmpty(), qPrintable(describeLayoutProblems(problems)));
    }

    // Assistive technology reads each as a button with its text.
    void readAsButtons()
    {
        auto window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        auto *label = Buttons::make(QStringLiteral("+ 添加账号"), Buttons::primary(), QString(), window.get());
        QAbstractButton *close = roundCloseButton(QStringLiteral("close"), window.get());
        auto *card = new LayoutButton(window.get());
        auto *face = new QHBoxLayout(card);
        face->addWidget(new QLabel(QStringLiteral("小李"), card));
        face->addWidget(new QLabel(QStringLiteral("已分析"), card));
        auto *named = new LayoutButton(window.get());
        named->setAccessibleName(QStringLiteral("选这个"));
        (new QHBoxLayout(named))->addWidget(new QLabel(QStringLiteral("别的"), named));
        for (QWidget *w : std::initializer_list<QWidget *>{label, close, card, named})
            column->addWidget(w);
        window = shownActive(std::move(window));

        QCOMPARE(accessibleRole(label), QAccessible::PushButton);
        QCOMPARE(accessibleName(label), QStringLiteral("+ 添加账号"));
        QCOMPARE(accessibleRole(close), QAccessible::PushButton);
        QCOMPARE(accessibleName(close), QStringLiteral("关闭"));
        QCOMPARE(accessibleRole(card), QAccessible::PushButton);
        QCOMPARE(accessibleName(card), QStringLiteral("小李 已分析"));
        QCOMPARE(accessibleName(named), QStringLiteral("选这个"));
    }

    void spaceAndReturnPress_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("space") << int(Qt::Key_Space);
        QTest::newRow("return") << int(Qt::Key_Return);
        QTest::newRow("enter") << int(Qt::Key_Enter);
    }

    void spaceAndReturnPress()
    {
        QFETCH(int, key);
        auto window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        auto *button = Buttons::make(QStringLiteral("提交批次"), Buttons::primary(), QString(), window.get());
        column->addWidget(button);
        window = shownActive(std::move(window));
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        QTest::keyClick(window.get(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button);
        QTest::keyClick(button, Qt::Key(key));
        QCOMPARE(clicked.count(), 1);
        // Disabled: nothing.
        button->setEnabled(false);
        QTest::keyClick(button, Qt::Key(key));
        QCOMPARE(clicked.count(), 1);
    }

    // Every kit button answers Return and Enter as Space: the label, the
    // round close button, a button with a face of its own, a plain kit
    // button, the menu button (which opens its menu).
    void everyKitButtonAnswersReturn_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("key");
        for (const char *kind : {"label", "close", "layout", "kit", "menu"}) {
            QTest::addRow("%s return", kind) << QString::fromLatin1(kind) << int(Qt::Key_Return);
            QTest::addRow("%s enter", kind) << QString::fromLatin1(kind) << int(Qt::Key_Enter);
        }
    }
    void everyKitButtonAnswersReturn()
    {
        QFETCH(QString, kind);
        QFETCH(int, key);
        auto window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        QAbstractButton *button = nullptr;
        MenuButton *menu = nullptr;
        if (kind == QLatin1String("label")) {
            button = Buttons::make(QStringLiteral("提交"), Buttons::primary(), QString(), window.get());
        } else if (kind == QLatin1String("close")) {
            button = roundCloseButton(QStringLiteral("close"), window.get());
        } else if (kind == QLatin1String("layout")) {
            auto *card = new LayoutButton(window.get());
            (new QHBoxLayout(card))->addWidget(new QLabel(QStringLiteral("小李"), card));
            button = card;
        } else if (kind == QLatin1String("kit")) {
            button = new FacedKitButton(window.get());
            button->setText(QStringLiteral("点击刷新"));
            button->setFixedSize(60, 30);
        } else {
            menu = new MenuButton(MenuButton::Kind::framed, QStringLiteral("menu"), 12, window.get());
            menu->setValue(QStringLiteral("全部状态"));
            menu->menu()->addAction(QStringLiteral("失败"));
            button = menu;
        }
        column->addWidget(button);
        window = shownActive(std::move(window));
        QCOMPARE(button->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
        QTest::keyClick(window.get(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button);
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        QPointer<QWidget> opened;
        QTimer::singleShot(0, button, [&opened] {
            opened = QApplication::activePopupWidget();
            if (opened)
                opened->close();
        });
        QTest::keyClick(button, Qt::Key(key));
        if (menu) {
            QCOMPARE(opened.data(), static_cast<QWidget *>(menu->menu()));
        } else {
            QCOMPARE(clicked.count(), 1);
            // Held down: pressed once.
            QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
            QApplication::sendEvent(button, &repeat);
            QCOMPARE(clicked.count(), 1);
        }
    }

    // The ring shows where the keyboard is: after Tab and after the program
    // moved the focus, not after a click; it leaves with the focus.
    void ringFollowsTheKeyboard()
    {
        auto window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        auto *plain = new QPushButton(QStringLiteral("普通"), window.get());
        auto *kit = Buttons::make(QStringLiteral("充值"), Buttons::primary(), QString(), window.get());
        auto *field = new QLineEdit(window.get());
        column->addWidget(plain);
        column->addWidget(kit);
        column->addWidget(field);
        window = shownActive(std::move(window));

        QTest::mouseClick(plain, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), plain);
        QVERIFY(!KeyboardFocus::ringOn(plain));
        // A click on a kit button leaves the focus where it was.
        QTest::mouseClick(kit, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), plain);

        QTest::keyClick(plain, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), kit);
        QWidget *ring = KeyboardFocus::ringOn(kit);
        QVERIFY(ring);
        QCOMPARE(ring->geometry(), kit->geometry().adjusted(-3, -3, 3, 3));
        QVERIFY(ring->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(KeyboardFocus::ringRadius(kit), kit->look().radius);
        // Not among the button's parts for assistive technology.
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(kit);
        QVERIFY(read);
        for (int i = 0; i < read->childCount(); ++i)
            QVERIFY(read->child(i)->object() != ring);

        // A text field shows its caret, not the ring.
        QTest::keyClick(kit, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), field);
        QVERIFY(!KeyboardFocus::ringOn(kit));
        QVERIFY(!KeyboardFocus::ringOn(field));

        plain->setFocus(Qt::OtherFocusReason);
        QVERIFY(KeyboardFocus::ringOn(plain));
    }

    // The ring shows while the keyboard moves the focus: a press of the
    // pointer or a shortcut takes it away and leaves the focus where it is;
    // an arrow or a Tab brings it back. The program's focus after the
    // pointer shows none.
    void ringOnlyWhileTheKeyboardMoves()
    {
        auto window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        auto *first = Buttons::make(QStringLiteral("账号"), Buttons::secondary(), QStringLiteral("first"), window.get());
        auto *second = Buttons::make(QStringLiteral("视频"), Buttons::secondary(), QStringLiteral("second"), window.get());
        column->addWidget(first);
        column->addWidget(second);
        column->addStretch(1);
        int shortcuts = 0;
        auto *section = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_2), window.get());
        connect(section, &QShortcut::activated, window.get(), [&shortcuts] { ++shortcuts; });
        window = shownActive(std::move(window));
        const QPoint empty(window->width() / 2, window->height() - 10);

        QTest::keyClick(window.get(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), first);
        QVERIFY(KeyboardFocus::ringOn(first));
        QVERIFY(KeyboardFocus::keyboardMoves());
        // A click elsewhere: the focus stays, its ring goes.
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, empty);
        QCOMPARE(QApplication::focusWidget(), first);
        QVERIFY(!KeyboardFocus::ringOn(first));
        QVERIFY(!KeyboardFocus::keyboardMoves());
        QVERIFY(!window->findChild<QWidget *>(QStringLiteral("focus.ring")));
        // Tab again: the ring is back, on the next stop.
        QTest::keyClick(first, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), second);
        QVERIFY(KeyboardFocus::ringOn(second));
        // A shortcut (a section switched): the ring goes.
        QTest::keyClick(second, Qt::Key_2, Qt::ControlModifier);
        QCOMPARE(shortcuts, 1);
        QCOMPARE(QApplication::focusWidget(), second);
        QVERIFY(!KeyboardFocus::ringOn(second));
        // An arrow: the keyboard again, the ring on the control it moves to.
        QTest::keyClick(second, Qt::Key_Right);
        QVERIFY(QApplication::focusWidget());
        QVERIFY(KeyboardFocus::ringOn(QApplication::focusWidget()));

        // After the pointer, the program's focus shows no ring, unless it
        // is put as the keyboard would.
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, empty);
        first->setFocus(Qt::OtherFocusReason);
        QVERIFY(!KeyboardFocus::ringOn(first));
        QVERIFY(!KeyboardFocus::keyboardMoves());
        KeyboardFocus::focusAsFromKeyboard(second);
        QCOMPARE(QApplication::focusWidget(), second);
        QVERIFY(KeyboardFocus::ringOn(second));
        QVERIFY(KeyboardFocus::keyboardMoves());
        QTest::keyClick(second, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), first);
        QVERIFY(KeyboardFocus::ringOn(first));
    }

    // The ring lies around the control, outside its edge: it covers nothing
    // of the text, also on a text link whose box is its text; a control
    // flush with its parent's edge keeps its whole ring.
    void ringLiesAroundTheText_data()
    {
        QTest::addColumn<bool>("link");
        QTest::newRow("text link") << true;
        QTest::newRow("filled button") << false;
    }
    void ringLiesAroundTheText()
    {
        QFETCH(bool, link);
        LabelButton::Look look = Buttons::primary();
        if (link) {
            look = Buttons::text(DSColor::inkSecondary(), 11.5, QFont::DemiBold);
            look.hPadding = 0;
            look.vPadding = 0;
        }
        auto window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        column->setContentsMargins(20, 20, 20, 20);
        auto *holder = new QWidget(window.get());
        auto *row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        auto *button = Buttons::make(QStringLiteral("取消准备"), look, QStringLiteral("link"), holder);
        row->addWidget(button, 0, Qt::AlignLeft | Qt::AlignTop);
        column->addWidget(holder, 0, Qt::AlignLeft | Qt::AlignTop);
        column->addStretch(1);
        window = shownActive(std::move(window));
        QCOMPARE(button->pos(), QPoint(0, 0));

        QTest::keyClick(window.get(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button);
        QWidget *ring = KeyboardFocus::ringOn(button);
        QVERIFY(ring);
        const QRect placed(button->mapTo(window.get(), QPoint(0, 0)), button->size());
        QCOMPARE(ring->parentWidget(), window.get());
        QCOMPARE(ring->geometry(), placed.adjusted(-3, -3, 3, 3));

        QImage drawn(ring->size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        ring->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
        const QRect text = QFontMetrics(button->font())
                               .boundingRect(button->rect(), Qt::AlignCenter | Qt::TextSingleLine, button->text())
                               .translated(placed.topLeft() - ring->pos());
        // A link's whole box is its text.
        const QRect clear = link ? placed.translated(-ring->pos()) : text;
        QVERIFY(drawn.rect().contains(clear));
        for (int y = clear.top(); y <= clear.bottom(); ++y) {
            for (int x = clear.left(); x <= clear.right(); ++x)
                QVERIFY2(qAlpha(drawn.pixel(x, y)) == 0, qPrintable(QStringLiteral("ring at %1,%2").arg(x).arg(y)));
        }
        // The ring itself, above the control.
        QCOMPARE(drawn.pixelColor(drawn.width() / 2, 1).rgb(), DSColor::brand().rgb());

        // The control moves: the ring follows.
        column->setContentsMargins(30, 24, 20, 20);
        QTRY_COMPARE(button->mapTo(window.get(), QPoint(0, 0)), QPoint(30, 24));
        QCOMPARE(ring->geometry(), QRect(QPoint(27, 21), button->size() + QSize(6, 6)));
    }

    // In a scroll area the ring lies in the area's viewport, cut where the
    // area cuts the control, and follows the content as it scrolls.
    void ringInAScrollArea()
    {
        auto window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        auto *scroll = new QScrollArea(window.get());
        scroll->setWidgetResizable(true);
        auto *content = new QWidget;
        auto *inside = new QVBoxLayout(content);
        auto *button = Buttons::make(QStringLiteral("保存"), Buttons::secondary(), QStringLiteral("save"), content);
        inside->addWidget(button);
        inside->addSpacing(2000);
        scroll->setWidget(content);
        column->addWidget(scroll);
        window = shownActive(std::move(window));
        QTest::keyClick(window.get(), Qt::Key_Tab);
        button->setFocus(Qt::TabFocusReason);
        QWidget *ring = KeyboardFocus::ringOn(button);
        QVERIFY(ring);
        QCOMPARE(ring->parentWidget(), scroll->viewport());
        const QRect before = ring->geometry();
        scroll->verticalScrollBar()->setValue(5);
        QCOMPARE(ring->geometry(), before.translated(0, -5) & scroll->viewport()->rect());
    }

    // A click on a button whose action hides the control that had the focus
    // (a screen switched): the focus is not passed on to a control the user
    // did not choose. From the keyboard it moves on to the next stop, with
    // its ring, so the keyboard keeps its place.
    void hiddenUnderAClickPassesNoFocus_data()
    {
        QTest::addColumn<bool>("pointer");
        QTest::newRow("pointer") << true;
        QTest::newRow("keyboard") << false;
    }
    void hiddenUnderAClickPassesNoFocus()
    {
        QFETCH(bool, pointer);
        auto window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        auto *page = new QWidget(window.get());
        auto *pageColumn = new QVBoxLayout(page);
        auto *field = new QLineEdit(page);
        auto *start = Buttons::make(QStringLiteral("开始生成 6 篇"), Buttons::primary(), QStringLiteral("start"), page);
        pageColumn->addWidget(field);
        pageColumn->addWidget(start);
        column->addWidget(page);
        auto *next = Buttons::make(QStringLiteral("看全部待选 ›"), Buttons::outlined(), QStringLiteral("next"), window.get());
        column->addWidget(next);
        connect(start, &QAbstractButton::clicked, page, &QWidget::hide);
        window = shownActive(std::move(window));

        if (pointer) {
            QTest::mouseClick(field, Qt::LeftButton);
            QCOMPARE(QApplication::focusWidget(), field);
            QTest::mouseClick(start, Qt::LeftButton);
        } else {
            QTest::keyClick(window.get(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), field);
            QTest::keyClick(field, Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), start);
            QTest::keyClick(start, Qt::Key_Space);
        }
        QVERIFY(page->isHidden());
        TestMain::drainEvents();
        if (pointer) {
            QCOMPARE(QApplication::focusWidget(), nullptr);
            QVERIFY(!window->findChild<QWidget *>(QStringLiteral("focus.ring")));
        } else {
            QCOMPARE(QApplication::focusWidget(), next);
            QVERIFY(KeyboardFocus::ringOn(next));
        }
    }

    // A control pressed from the keyboard that then goes (hidden, disabled,
    // deleted, its list hidden): the focus goes to the nearest control of its
    // view that does nothing unasked, the next one in reading order, else
    // the one before; never to a close, cancel or select-all, a segment, the
    // view's filled main action or another view's control; none left: to
    // no one.
    void keyboardControlThatGoesHandsFocusNearby_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("expected");
        for (const char *how : {"hidden", "disabled", "deleted"}) {
            QTest::addRow("%s, a middle row", how) << QString::fromLatin1(how) << 1 << QStringLiteral("row.2");
            QTest::addRow("%s, the last row", how) << QString::fromLatin1(how) << 2 << QStringLiteral("row.1");
        }
        QTest::newRow("its whole list hidden") << QStringLiteral("list") << 1 << QString();
    }
    void keyboardControlThatGoesHandsFocusNearby()
    {
        QFETCH(QString, how);
        QFETCH(int, row);
        QFETCH(QString, expected);
        auto window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        auto *side = new SideView(window.get());
        (new QVBoxLayout(side))->addWidget(Buttons::make(QStringLiteral("仪表台"), Buttons::secondary(), QStringLiteral("dashboard"), side));
        column->addWidget(side);
        auto *view = new RowsView(window.get());
        column->addWidget(view);
        auto *inView = new QVBoxLayout(view);
        auto *header = new QHBoxLayout;
        header->addWidget(roundCloseButton(QStringLiteral("close"), view));
        header->addWidget(Buttons::make(QStringLiteral("全选"), Buttons::text(DSColor::brand()), QStringLiteral("all"), view));
        auto *segments = new SegmentedControl(view);
        segments->addSegment(QStringLiteral("搜索"), 0, QStringLiteral("segment.0"))->setChecked(true);
        segments->addSegment(QStringLiteral("批量"), 1, QStringLiteral("segment.1"));
        header->addWidget(segments);
        inView->addLayout(header);
        auto *list = new QWidget(view);
        auto *rows = new QVBoxLayout(list);
        QList<QPointer<QAbstractButton>> made;
        for (int i = 0; i < 3; ++i) {
            made.append(Buttons::make(QStringLiteral("行 %1").arg(i), Buttons::secondary(), QStringLiteral("row.%1").arg(i), list));
            rows->addWidget(made.last());
        }
        inView->addWidget(list);
        auto *footer = new QHBoxLayout;
        footer->addWidget(Buttons::make(QStringLiteral("取消"), Buttons::secondary(), QStringLiteral("cancel"), view));
        footer->addWidget(Buttons::make(QStringLiteral("添加并开始分析"), Buttons::primary(), QStringLiteral("start"), view));
        inView->addLayout(footer);
        QAbstractButton *pressed = made.at(row);
        connect(pressed, &QAbstractButton::clicked, view, [&how, pressed, list] {
            if (how == QLatin1String("hidden"))
                pressed->hide();
            else if (how == QLatin1String("disabled"))
                pressed->setEnabled(false);
            else if (how == QLatin1String("list"))
                list->hide();
            else
                QTimer::singleShot(0, list, [pressed] { delete pressed; });
        });
        window = shownActive(std::move(window));

        KeyboardFocus::focusAsFromKeyboard(pressed);
        QCOMPARE(QApplication::focusWidget(), pressed);
        QTest::keyClick(pressed, Qt::Key_Space);
        TestMain::drainEvents();
        QWidget *focus = QApplication::focusWidget();
        if (expected.isEmpty()) {
            QCOMPARE(focus, nullptr);
            QVERIFY(!window->findChild<QWidget *>(QStringLiteral("focus.ring")));
            return;
        }
        QVERIFY(focus);
        QCOMPARE(focus->objectName(), expected);
        QVERIFY(KeyboardFocus::ringOn(focus));
        // The keyboard goes on from there.
        QVERIFY(KeyboardFocus::keyboardMoves());
    }

    void handedFocusNeverChangesWhatIsSent_data()
    {
        QTest::addColumn<QString>("between");
        QTest::newRow("a row's pick, 选它") << QStringLiteral("pick");
        QTest::newRow("a picked row's 已选中, named with its row") << QStringLiteral("picked");
        QTest::newRow("a toggle") << QStringLiteral("toggle");
        QTest::newRow("a choice read as 未选") << QStringLiteral("described");
        QTest::newRow("a charged retry, filled with danger") << QStringLiteral("danger");
    }

    // The view's charged action pressed from the keyboard and then greyed
    // (its answer lost): the focus handed on passes over every control
    // that would change what the action sends, or charge, on the next
    // Space, to the nearest harmless one.
    void handedFocusNeverChangesWhatIsSent()
    {
        QFETCH(QString, between);
        auto window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        auto *view = new RowsView(window.get());
        column->addWidget(view);
        auto *inView = new QVBoxLayout(view);
        inView->addWidget(Buttons::make(QStringLiteral("搜索"), Buttons::secondary(), QStringLiteral("search"), view));
        QAbstractButton *control = nullptr;
        if (between == QLatin1String("pick")) {
            control = Buttons::make(QStringLiteral("选它"), Buttons::text(DSColor::brand()), QStringLiteral("between"), view);
        } else if (between == QLatin1String("picked")) {
            control = Buttons::make(QStringLiteral("已选中"), Buttons::text(DSColor::success()), QStringLiteral("between"), view);
            control->setAccessibleName(QStringLiteral("已选中 · 小明 @xiaoming"));
        } else if (between == QLatin1String("toggle")) {
            control = Buttons::make(QStringLiteral("加入"), Buttons::secondary(), QStringLiteral("between"), view);
            control->setCheckable(true);
        } else if (between == QLatin1String("described")) {
            control = Buttons::make(QStringLiteral("小明"), Buttons::secondary(), QStringLiteral("between"), view);
            control->setAccessibleDescription(QStringLiteral("未选"));
        } else {
            LabelButton::Look look = Buttons::primary();
            look.fill = DSColor::danger();
            control = Buttons::make(QStringLiteral("重试"), look, QStringLiteral("between"), view);
        }
        inView->addWidget(control);
        auto *start = Buttons::make(QStringLiteral("添加并开始分析"), Buttons::primary(), QStringLiteral("start"), view);
        inView->addWidget(start);
        connect(start, &QAbstractButton::clicked, start, [start] { start->setEnabled(false); });
        window = shownActive(std::move(window));

        KeyboardFocus::focusAsFromKeyboard(start);
        QTest::keyClick(start, Qt::Key_Space);
        TestMain::drainEvents();
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        QCOMPARE(focus->objectName(), QStringLiteral("search"));
    }

    // An area's safe choice (a layer's default button) takes the focus
    // handed on inside it first, even filled with the brand colour.
    void safeChoiceTakesTheHandedFocus()
    {
        auto window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        auto *view = new RowsView(window.get());
        column->addWidget(view);
        auto *inView = new QVBoxLayout(view);
        auto *card = new QWidget(view);
        auto *stop = Buttons::make(QStringLiteral("停止后续"), Buttons::secondary(), QStringLiteral("stop"), card);
        (new QVBoxLayout(card))->addWidget(stop);
        inView->addWidget(card);
        inView->addWidget(Buttons::make(QStringLiteral("看看"), Buttons::secondary(), QStringLiteral("other"), view));
        auto *done = Buttons::make(QStringLiteral("好的"), Buttons::primary(), QStringLiteral("done"), view);
        inView->addWidget(done);
        KeyboardFocus::setSafeChoice(done, true);
        connect(stop, &QAbstractButton::clicked, card, [card] { card->hide(); });
        window = shownActive(std::move(window));

        KeyboardFocus::focusAsFromKeyboard(stop);
        QTest::keyClick(stop, Qt::Key_Space);
        TestMain::drainEvents();
        QCOMPARE(QApplication::focusWidget(), done);
        QVERIFY(KeyboardFocus::ringOn(done));
    }

    // A control reached by Tab or Shift+Tab inside a scroll area scrolls
    // into sight with its ring, whichever way the focus came in.
    void keyboardScrollsTheControlIntoSight()
    {
        auto window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        auto *before = Buttons::make(QStringLiteral("前"), Buttons::secondary(), QStringLiteral("before"), window.get());
        column->addWidget(before);
        auto *scroll = new QScrollArea(window.get());
        scroll->setWidgetResizable(true);
        scroll->setFixedHeight(120);
        auto *content = new QWidget;
        auto *inside = new QVBoxLayout(content);
        QList<QWidget *> rows;
        for (int i = 0; i < 12; ++i) {
            rows.append(Buttons::make(QStringLiteral("行 %1").arg(i), Buttons::secondary(), QStringLiteral("row.%1").arg(i), content));
            rows.last()->setFixedHeight(40);
            inside->addWidget(rows.last());
        }
        scroll->setWidget(content);
        column->addWidget(scroll);
        auto *after = Buttons::make(QStringLiteral("后"), Buttons::secondary(), QStringLiteral("after"), window.get());
        column->addWidget(after);
        window = shownActive(std::move(window));
        const auto inSight = [scroll](QWidget *w) {
            const QRect at(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
            QWidget *ring = KeyboardFocus::ringOn(w);
            return scroll->viewport()->rect().contains(at) && ring && scroll->viewport()->rect().contains(ring->geometry());
        };

        KeyboardFocus::focusAsFromKeyboard(after);
        QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), rows.last());
        QVERIFY(inSight(rows.last()));
        QTest::keyClick(rows.last(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), after);
        KeyboardFocus::focusAsFromKeyboard(before);
        QTest::keyClick(before, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), rows.first());
        QVERIFY(inSight(rows.first()));
        // Placed by the program as the keyboard would: in sight too.
        KeyboardFocus::focusAsFromKeyboard(rows.at(8));
        QVERIFY(inSight(rows.at(8)));
    }

    // A confirmation a letter key opened (after the pointer was in use)
    // shows the ring on the button its focus starts on; one a click opened
    // shows none.
    void confirmationOpenedByAKeyShowsTheRing()
    {
        auto window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        auto *card = Buttons::make(QStringLiteral("第 1 段"), Buttons::secondary(), QStringLiteral("card"), window.get());
        auto *open = Buttons::make(QStringLiteral("重抽"), Buttons::secondary(), QStringLiteral("open"), window.get());
        column->addWidget(card);
        column->addWidget(open);
        auto *layer = new QWidget(window.get());
        auto *inLayer = new QHBoxLayout(layer);
        auto *cancel = Buttons::make(QStringLiteral("再想想"), Buttons::secondary(), QStringLiteral("cancel"), layer);
        inLayer->addWidget(cancel);
        inLayer->addWidget(Buttons::make(QStringLiteral("重抽"), Buttons::primary(), QStringLiteral("ok"), layer));
        column->addWidget(layer);
        layer->hide();
        const auto ask = [layer, cancel] {
            layer->show();
            cancel->setFocus(Qt::OtherFocusReason);
        };
        auto *regenerate = new QShortcut(QKeySequence(Qt::Key_R), window.get());
        connect(regenerate, &QShortcut::activated, window.get(), ask);
        connect(open, &QAbstractButton::clicked, window.get(), ask);
        window = shownActive(std::move(window));

        QTest::mouseClick(open, Qt::LeftButton);
        QVERIFY(layer->isVisible());
        QCOMPARE(QApplication::focusWidget(), cancel);
        QVERIFY(!KeyboardFocus::ringOn(cancel));
        layer->hide();
        TestMain::drainEvents();

        QTest::mouseClick(card, Qt::LeftButton);
        TestMain::drainEvents();
        QVERIFY(!KeyboardFocus::keyboardMoves());
        QTest::keyClick(window.get(), Qt::Key_R);
        QVERIFY(layer->isVisible());
        QCOMPARE(QApplication::focusWidget(), cancel);
        QVERIFY(KeyboardFocus::ringOn(cancel));
        QVERIFY(KeyboardFocus::keyboardMoves());
    }

    // A window's shortcut for Space or an arrow gives way to the control
    // the keyboard is on; a control the pointer focused leaves it the key.
    void focusedControlTakesItsKeys()
    {
        auto window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        auto *button = new QPushButton(QStringLiteral("合成本条"), window.get());
        column->addWidget(button);
        int shortcuts = 0;
        auto *space = new QShortcut(QKeySequence(Qt::Key_Space), window.get());
        space->setContext(Qt::WindowShortcut);
        connect(space, &QShortcut::activated, window.get(), [&shortcuts] { ++shortcuts; });
        window = shownActive(std::move(window));
        QSignalSpy clicked(button, &QAbstractButton::clicked);

        QTest::keyClick(window.get(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button);
        QTest::keyClick(button, Qt::Key_Space);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(shortcuts, 0);

        button->clearFocus();
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 2);
        QCOMPARE(QApplication::focusWidget(), button);
        QTest::keyClick(button, Qt::Key_Space);
        QCOMPARE(shortcuts, 1);
        QCOMPARE(clicked.count(), 2);
    }

    // The segments: Space chooses the focused one, the arrows move the
    // choice along.
    void segmentsFromTheKeyboard()
    {
        const auto [window, segments, first, second] = shownTwoSegments();
        QSignalSpy chosen(segments->group(), &QButtonGroup::idClicked);
        QTest::keyClick(window.get(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), first);
        QTest::keyClick(first, Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), second);
        QVERIFY(second->isChecked());
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.last().at(0).toInt(), 1);
        QTest::keyClick(second, Qt::Key_Left);
        QVERIFY(first->isChecked());
        QTest::keyClick(first, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), second);
        QTest::keyClick(second, Qt::Key_Space);
        QVERIFY(second->isChecked());
    }

    // Return and Enter choose the focused segment too; assistive technology
    // reads each segment by its title and its state, which follows the
    // choice however it was made.
    void segmentsChosenByReturnAndRead_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("return") << int(Qt::Key_Return);
        QTest::newRow("enter") << int(Qt::Key_Enter);
    }
    void segmentsChosenByReturnAndRead()
    {
        QFETCH(int, key);
        const auto [window, segments, first, second] = shownTwoSegments();
        QCOMPARE(accessibleName(first), QStringLiteral("搜索"));
        QCOMPARE(accessibleName(second), QStringLiteral("批量"));
        QCOMPARE(first->accessibleDescription(), QStringLiteral("已选"));
        QCOMPARE(second->accessibleDescription(), QStringLiteral("未选"));
        QSignalSpy chosen(segments->group(), &QButtonGroup::idClicked);
        QTest::keyClick(window.get(), Qt::Key_Tab);
        QTest::keyClick(window.get(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), second);
        QTest::keyClick(second, Qt::Key(key));
        QVERIFY(second->isChecked());
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.last().at(0).toInt(), 1);
        QCOMPARE(first->accessibleDescription(), QStringLiteral("未选"));
        QCOMPARE(second->accessibleDescription(), QStringLiteral("已选"));
        // The chosen segment again: nothing new to report.
        QTest::keyClick(second, Qt::Key(key));
        QCOMPARE(chosen.count(), 1);
        // Chosen by the program: the state follows.
        first->setChecked(true);
        QCOMPARE(first->accessibleDescription(), QStringLiteral("已选"));
        QCOMPARE(second->accessibleDescription(), QStringLiteral("未选"));
    }

    // The menu button opens its menu on Space and on the down arrow.
    void menuButtonOpensFromTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("space") << int(Qt::Key_Space);
        QTest::newRow("down") << int(Qt::Key_Down);
    }

    void menuButtonOpensFromTheKeyboard()
    {
        QFETCH(int, key);
        auto window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        auto *menu = new MenuButton(MenuButton::Kind::framed, QStringLiteral("menu"), 12, window.get());
        menu->setValue(QStringLiteral("A&B"));
        menu->menu()->addAction(QStringLiteral("全部状态"));
        column->addWidget(menu);
        window = shownActive(std::move(window));
        QCOMPARE(menu->accessibleDescription(), QStringLiteral("A&B"));
        QCOMPARE(accessibleName(menu), QStringLiteral("A&B"));
        QTest::keyClick(window.get(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), menu);
        QPointer<QWidget> opened;
        QTimer::singleShot(0, menu, [&opened] {
            opened = QApplication::activePopupWidget();
            if (opened)
                opened->close();
        });
        QTest::keyClick(menu, Qt::Key(key));
        QCOMPARE(opened.data(), static_cast<QWidget *>(menu->menu()));
    }

    // A table whose cells act: one stop; the arrows pass over the cells
    // that do not act; Space and Return press the current one; the ring lies
    // on it while the table has the focus.
    void tableCells()
    {
        auto window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        auto *before = new QPushButton(QStringLiteral("前"), window.get());
        column->addWidget(before);
        auto *model = new QStandardItemModel(3, 4, window.get());
        auto *table = new QTableView(window.get());
        table->setModel(model);
        table->setAccessibleName(QStringLiteral("行"));
        column->addWidget(table);
        QList<QModelIndex> pressed;
        // Columns 1 and 3 act, and column 0 of the last row.
        new KeyboardCells(
            table,
            [](const QModelIndex &index) { return index.column() == 1 || index.column() == 3 || (index.row() == 2 && index.column() == 0); },
            [&pressed](const QModelIndex &index) { pressed.append(index); });
        window = shownActive(std::move(window));

        // A click does not take the focus.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(model->index(0, 0)).center());
        QVERIFY(!table->hasFocus());

        before->setFocus(Qt::TabFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        QVERIFY(table->hasFocus());
        QCOMPARE(table->currentIndex(), model->index(0, 1));
        KeyboardCells *cells = table->findChild<KeyboardCells *>();
        QVERIFY(cells && cells->ring());
        QVERIFY(cells->ring()->isVisible());
        QCOMPARE(cells->ring()->geometry(), table->visualRect(model->index(0, 1)).adjusted(1, 1, -1, -1));

        QTest::keyClick(table, Qt::Key_Right);
        QCOMPARE(table->currentIndex(), model->index(0, 3));
        QTest::keyClick(table, Qt::Key_Right);
        QCOMPARE(table->currentIndex(), model->index(1, 1));
        QTest::keyClick(table, Qt::Key_Down);
        QCOMPARE(table->currentIndex(), model->index(2, 1));
        QTest::keyClick(table, Qt::Key_Left);
        QCOMPARE(table->currentIndex(), model->index(2, 0));
        QTest::keyClick(table, Qt::Key_Down);
        QCOMPARE(table->currentIndex(), model->index(2, 0));
        QCOMPARE(cells->ring()->geometry(), table->visualRect(model->index(2, 0)).adjusted(1, 1, -1, -1));
        QTest::keyClick(table, Qt::Key_Space);
        QTest::keyClick(table, Qt::Key_Up);
        QTest::keyClick(table, Qt::Key_Return);
        QCOMPARE(pressed, (QList<QModelIndex>{model->index(2, 0), model->index(1, 1)}));

        // Tab leaves the table; the ring goes with the focus.
        QTest::keyClick(table, Qt::Key_Tab);
        QVERIFY(!table->hasFocus());
        QVERIFY(!cells->ring()->isVisible());
    }

    // Assistive technology's action on a cell (Toggle) presses a cell that
    // acts, as a click does, and selects nothing; on a cell that does not
    // act it does nothing. A click presses only through its owner.
    void tableCellsPressedByAssistiveTechnology()
    {
        auto window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        auto *model = new QStandardItemModel(3, 4, window.get());
        auto *table = new QTableView(window.get());
        table->setModel(model);
        table->setSelectionMode(QAbstractItemView::NoSelection);
        column->addWidget(table);
        QList<QModelIndex> pressed;
        new KeyboardCells(
            table, [](const QModelIndex &index) { return index.column() == 1; },
            [&pressed](const QModelIndex &index) { pressed.append(index); });
        window = shownActive(std::move(window));

        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(table);
        QVERIFY(read && read->tableInterface());
        QAccessibleInterface *manage = read->tableInterface()->cellAt(2, 1);
        QVERIFY(manage && manage->actionInterface());
        const QStringList actions = manage->actionInterface()->actionNames();
        QVERIFY(!actions.isEmpty());
        manage->actionInterface()->doAction(actions.first());
        QTRY_COMPARE(pressed, QList<QModelIndex>{model->index(2, 1)});
        QVERIFY(!table->selectionModel()->hasSelection());
        // Again: pressed again (the cell holds no selection to undo).
        manage->actionInterface()->doAction(actions.first());
        QTRY_COMPARE(pressed.size(), 2);
        // A cell that does not act.
        read->tableInterface()->cellAt(0, 0)->actionInterface()->doAction(actions.first());
        TestMain::drainEvents();
        QCOMPARE(pressed.size(), 2);
        // A click: the view selects nothing and presses nothing itself.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(model->index(1, 1)).center());
        TestMain::drainEvents();
        QCOMPARE(pressed.size(), 2);
        QVERIFY(!table->selectionModel()->hasSelection());
        // The keyboard still presses the current cell once.
        table->setFocus(Qt::TabFocusReason);
        QTest::keyClick(table, Qt::Key_Space);
        QCOMPARE(pressed.size(), 3);
    }

    // The ring over a cell goes with the pointer and comes back with an
    // arrow.
    void cellRingOnlyWhileTheKeyboardMoves()
    {
        auto window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        auto *model = new QStandardItemModel(3, 2, window.get());
        auto *table = new QTableView(window.get());
        table->setModel(model);
        column->addWidget(table);
        auto *cells = new KeyboardCells(table, [](const QModelIndex &) { return true; }, [](const QModelIndex &) {});
        window = shownActive(std::move(window));
        QTest::keyClick(window.get(), Qt::Key_Tab);
        QVERIFY(table->hasFocus());
        QVERIFY(cells->ring()->isVisible());
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(model->index(2, 1)).center());
        QVERIFY(table->hasFocus());
        QVERIFY(!cells->ring()->isVisible());
        // Scrolled or not, it stays away.
        table->scrollToBottom();
        TestMain::drainEvents();
        QVERIFY(!cells->ring()->isVisible());
        QTest::keyClick(table, Qt::Key_Down);
        QVERIFY(cells->ring()->isVisible());
    }

    // Rows made again under the keyboard (a choice that rebuilds its list):
    // the row of the same name made anew has the focus and the ring; after
    // a click nothing is moved.
    void rowsMadeAgainKeepTheKeyboardsPlace()
    {
        auto window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        auto *close = roundCloseButton(QStringLiteral("close"), window.get());
        column->addWidget(close);
        auto *rows = new QVBoxLayout;
        column->addLayout(rows);
        const auto makeRows = [&] {
            while (QLayoutItem *item = rows->takeAt(0)) {
                delete item->widget();
                delete item;
            }
            for (int i = 0; i < 3; ++i)
                rows->addWidget(Buttons::make(QStringLiteral("行 %1").arg(i), Buttons::secondary(), QStringLiteral("row.%1").arg(i), window.get()));
        };
        makeRows();
        window = shownActive(std::move(window));
        QTest::keyClick(window.get(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("row.1"));
        {
            const KeyboardFocus::KeepPlace keep(window.get());
            makeRows();
        }
        // The new row takes the focus as the layout shows it.
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->isVisible());
        QWidget *now = QApplication::focusWidget();
        QCOMPARE(now->objectName(), QStringLiteral("row.1"));
        QVERIFY(KeyboardFocus::ringOn(now));
        QTest::keyClick(now, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("row.2"));

        // Focused by a click (no ring): the rows made again leave it be.
        close->setFocus(Qt::MouseFocusReason);
        {
            const KeyboardFocus::KeepPlace keep(window.get());
            makeRows();
        }
        QCOMPARE(QApplication::focusWidget(), close);
    }

    // The table destroyed while its ring is up.
    void tableGoesWithItsRing()
    {
        auto window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        auto *model = new QStandardItemModel(2, 2, window.get());
        auto *table = new QTableView(window.get());
        table->setModel(model);
        column->addWidget(table);
        new KeyboardCells(table, [](const QModelIndex &) { return true; }, [](const QModelIndex &) {});
        window = shownActive(std::move(window));
        QTest::keyClick(window.get(), Qt::Key_Tab);
        QVERIFY(table->hasFocus());
        delete table;
        QTest::keyClick(window.get(), Qt::Key_Tab);
        TestMain::drainEvents();
    }
};

TESSARAN_TEST_MAIN(TestKeyboardFocus)
#include "tst_keyboardfocus.moc"
