#include "support/KeyboardCheck.h"
#include "support/TestMain.h"

#include "client/DSColor.h"
#include "ui/SegmentedControl.h"
#include "ui/TabStrip.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

enum class Kind { segments, tabs };

// Three choices of one kind, the first chosen, alone in a window shown
// active; the same calls reach either kind.
struct Choices
{
    std::unique_ptr<QWidget> window;
    SegmentedControl *segments = nullptr;
    TabStrip *tabs = nullptr;
    QList<QAbstractButton *> buttons;

    ChoiceRow *control() const { return segments ? static_cast<ChoiceRow *>(segments) : tabs; }
    void setCurrent(int id) const { control()->setCurrent(id); }
    int current() const { return control()->current(); }
    void setTitle(int id, const QString &title) const { control()->setTitle(id, title); }
    std::unique_ptr<QSignalSpy> chosenSpy() const
    {
        return std::make_unique<QSignalSpy>(control(), &ChoiceRow::chosen);
    }
};

const QStringList kTitles{QStringLiteral("批量发起"), QStringLiteral("批次工作台"), QStringLiteral("成片下载")};

Choices shownChoices(Kind kind, bool firstChosen = true)
{
    Choices made;
    made.window = std::make_unique<QWidget>();
    auto *column = new QVBoxLayout(made.window.get());
    if (kind == Kind::segments) {
        made.segments = new SegmentedControl(made.window.get());
        made.segments->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        for (int i = 0; i < kTitles.size(); ++i)
            made.buttons.append(made.segments->addSegment(kTitles.at(i), i, QStringLiteral("choice.%1").arg(i)));
    } else {
        made.tabs = new TabStrip(made.window.get());
        for (int i = 0; i < kTitles.size(); ++i)
            made.buttons.append(made.tabs->addTab(kTitles.at(i), i, QStringLiteral("choice.%1").arg(i)));
    }
    if (firstChosen)
        made.setCurrent(0);
    column->addWidget(made.control(), 0, Qt::AlignLeft);
    column->addStretch(1);
    made.window->resize(640, 200);
    made.window->show();
    made.window->activateWindow();
    if (!QTest::qWaitForWindowActive(made.window.get()))
        qWarning("the window did not become active");
    if (QWidget *focus = QApplication::focusWidget())
        focus->clearFocus();
    return made;
}

QList<QWidget *> asWidgets(const QList<QAbstractButton *> &buttons)
{
    return QList<QWidget *>(buttons.cbegin(), buttons.cend());
}

QString accessible(QWidget *w, QAccessible::Text text)
{
    QAccessibleInterface *read = QAccessible::queryAccessibleInterface(w);
    return read ? read->text(text) : QString();
}

} // namespace

// The kit's two switches between a screen's parts: the segmented control
// (a sunken track, the chosen part on a white face) and the header's tab
// strip (the chosen tab on the soft brand fill). Both are a row of stops
// chosen from the keyboard as by a click, and read by their titles.
class TestTabSwitches final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { TestMain::drainEvents(); }

    void bothKinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("segments") << int(Kind::segments);
        QTest::newRow("tabs") << int(Kind::tabs);
    }

    // Every choice is a stop, in reading order, and the keyboard check of
    // the window finds nothing to say (names, rings, Space).
    void everyChoiceIsAStop_data() { bothKinds_data(); }
    void everyChoiceIsAStop()
    {
        QFETCH(int, kind);
        Choices choices = shownChoices(Kind(kind));
        QCOMPARE(tabChain(choices.window.get()), asWidgets(choices.buttons));
        // After a choice took the focus, the others stay stops.
        choices.buttons.at(1)->setFocus(Qt::TabFocusReason);
        QCOMPARE(tabChain(choices.window.get()), asWidgets(choices.buttons));
        const QList<LayoutProblem> problems = checkKeyboard(choices.window.get());
        QVERIFY2(problems.isEmpty(), qPrintable(describeLayoutProblems(problems)));
    }

    // Space, Return and Enter choose the focused choice, once; the chosen
    // one pressed again says nothing new.
    void keysChoose_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("key");
        for (const auto &[kindName, kind] : {std::pair{"segments", Kind::segments}, std::pair{"tabs", Kind::tabs}}) {
            QTest::addRow("%s space", kindName) << int(kind) << int(Qt::Key_Space);
            QTest::addRow("%s return", kindName) << int(kind) << int(Qt::Key_Return);
            QTest::addRow("%s enter", kindName) << int(kind) << int(Qt::Key_Enter);
        }
    }
    void keysChoose()
    {
        QFETCH(int, kind);
        QFETCH(int, key);
        Choices choices = shownChoices(Kind(kind));
        const auto chosen = choices.chosenSpy();
        QAbstractButton *second = choices.buttons.at(1);
        second->setFocus(Qt::TabFocusReason);
        QTest::keyClick(second, Qt::Key(key));
        QCOMPARE(chosen->count(), 1);
        QCOMPARE(chosen->at(0).at(0).toInt(), 1);
        QCOMPARE(choices.current(), 1);
        QVERIFY(second->isChecked());
        QVERIFY(!choices.buttons.at(0)->isChecked());
        if (key != Qt::Key_Space) {
            QTest::keyClick(second, Qt::Key(key));
            QCOMPARE(chosen->count(), 1);
        }
        // Held down, a key repeats: the choice is made once.
        choices.buttons.at(2)->setFocus(Qt::TabFocusReason);
        if (key != Qt::Key_Space) {
            QTest::keyPress(choices.buttons.at(2), Qt::Key(key), Qt::NoModifier);
            QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
            QApplication::sendEvent(choices.buttons.at(2), &repeat);
            QCOMPARE(chosen->count(), 2);
        }
    }

    // The arrows move the choice (and the keyboard) along the row, and stop
    // at its ends.
    void arrowsMoveTheChoice_data() { bothKinds_data(); }
    void arrowsMoveTheChoice()
    {
        QFETCH(int, kind);
        Choices choices = shownChoices(Kind(kind));
        const auto chosen = choices.chosenSpy();
        choices.buttons.at(0)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(choices.buttons.at(0), Qt::Key_Right);
        QCOMPARE(choices.current(), 1);
        QCOMPARE(QApplication::focusWidget(), choices.buttons.at(1));
        QTest::keyClick(choices.buttons.at(1), Qt::Key_Right);
        QCOMPARE(choices.current(), 2);
        QTest::keyClick(choices.buttons.at(2), Qt::Key_Left);
        QCOMPARE(choices.current(), 1);
        QCOMPARE(chosen->count(), 3);
        QCOMPARE(chosen->at(2).at(0).toInt(), 1);
    }

    // The owner's state shown: nothing said back, whatever was chosen; an
    // unknown id changes nothing.
    void ownerStateSaysNothing_data() { bothKinds_data(); }
    void ownerStateSaysNothing()
    {
        QFETCH(int, kind);
        Choices choices = shownChoices(Kind(kind));
        const auto chosen = choices.chosenSpy();
        choices.setCurrent(2);
        QCOMPARE(choices.current(), 2);
        choices.setCurrent(2);
        choices.setCurrent(7);
        QCOMPARE(choices.current(), 2);
        QCOMPARE(chosen->count(), 0);
        QTest::mouseClick(choices.buttons.at(0), Qt::LeftButton);
        QCOMPARE(chosen->count(), 1);
        QCOMPARE(choices.current(), 0);
    }

    // A row waiting for its owner shows only the owner's state: a click or
    // a key asks (reported), the choice shows once the owner sets it; a row
    // with no state yet shows none chosen after a click.
    void waitsForItsOwner_data() { bothKinds_data(); }
    void waitsForItsOwner()
    {
        QFETCH(int, kind);
        Choices choices = shownChoices(Kind(kind));
        choices.control()->setWaitsForOwner(true);
        const auto chosen = choices.chosenSpy();
        QAbstractButton *first = choices.buttons.at(0);
        QAbstractButton *second = choices.buttons.at(1);
        QTest::mouseClick(second, Qt::LeftButton);
        QCOMPARE(chosen->count(), 1);
        QCOMPARE(chosen->at(0).at(0).toInt(), 1);
        QCOMPARE(choices.current(), 0);
        QVERIFY(first->isChecked());
        QVERIFY(!second->isChecked());
        if (Kind(kind) == Kind::segments)
            QCOMPARE(second->accessibleDescription(), QStringLiteral("未选"));
        second->setFocus(Qt::TabFocusReason);
        QTest::keyClick(second, Qt::Key_Return);
        QCOMPARE(chosen->count(), 2);
        QCOMPARE(choices.current(), 0);
        choices.setCurrent(1);
        QVERIFY(second->isChecked());
        QVERIFY(!first->isChecked());
        QCOMPARE(chosen->count(), 2);

        Choices fresh = shownChoices(Kind(kind), false);
        fresh.control()->setWaitsForOwner(true);
        QCOMPARE(fresh.current(), -1);
        QTest::mouseClick(fresh.buttons.at(2), Qt::LeftButton);
        QCOMPARE(fresh.current(), -1);
        QVERIFY(!fresh.buttons.at(2)->isChecked());
        QCOMPARE(fresh.control()->group()->checkedButton(), nullptr);
    }

    // Assistive technology reads a choice by its title, as a page tab, with
    // its state (selected while chosen); a new title is read and widens the
    // choice.
    void readByTitleAndState_data() { bothKinds_data(); }
    void readByTitleAndState()
    {
        QFETCH(int, kind);
        Choices choices = shownChoices(Kind(kind));
        QAbstractButton *first = choices.buttons.at(0);
        QAbstractButton *second = choices.buttons.at(1);
        QCOMPARE(accessible(first, QAccessible::Name), kTitles.at(0));
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(second);
        QVERIFY(read);
        QCOMPARE(read->role(), QAccessible::PageTab);
        QVERIFY(read->state().selectable);
        QVERIFY(!read->state().selected);
        QVERIFY(!read->state().checkable);
        QVERIFY(QAccessible::queryAccessibleInterface(first)->state().selected);
        if (Kind(kind) == Kind::segments) {
            QCOMPARE(first->accessibleDescription(), QStringLiteral("已选"));
            QCOMPARE(second->accessibleDescription(), QStringLiteral("未选"));
        }
        choices.setCurrent(1);
        QVERIFY(QAccessible::queryAccessibleInterface(second)->state().selected);
        QVERIFY(!QAccessible::queryAccessibleInterface(first)->state().selected);
        if (Kind(kind) == Kind::segments) {
            QCOMPARE(first->accessibleDescription(), QStringLiteral("未选"));
            QCOMPARE(second->accessibleDescription(), QStringLiteral("已选"));
        }

        const int before = second->sizeHint().width();
        choices.setTitle(1, kTitles.at(1) + QStringLiteral(" 1,234"));
        QCOMPARE(accessible(second, QAccessible::Name), kTitles.at(1) + QStringLiteral(" 1,234"));
        QCOMPARE(second->text(), kTitles.at(1) + QStringLiteral(" 1,234"));
        QVERIFY(second->sizeHint().width() > before);
        TestMain::drainEvents();
        QVERIFY(second->width() >= second->sizeHint().width());
    }

    // Assistive technology's action on a choice (press, or toggle) chooses
    // it as a click does: reported once and shown, the screen's part
    // follows; on the chosen one, or a disabled one, it does nothing. A row
    // waiting for its owner reports the choice and shows the owner's state.
    void actionChooses_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("waits");
        for (const auto &[kindName, kind] : {std::pair{"segments", Kind::segments}, std::pair{"tabs", Kind::tabs}}) {
            QTest::addRow("%s press", kindName) << int(kind) << QAccessibleActionInterface::pressAction() << false;
            QTest::addRow("%s toggle", kindName) << int(kind) << QAccessibleActionInterface::toggleAction() << false;
            QTest::addRow("%s press, waiting", kindName)
                << int(kind) << QAccessibleActionInterface::pressAction() << true;
        }
    }
    void actionChooses()
    {
        QFETCH(int, kind);
        QFETCH(QString, action);
        QFETCH(bool, waits);
        Choices choices = shownChoices(Kind(kind));
        choices.control()->setWaitsForOwner(waits);
        const auto chosen = choices.chosenSpy();
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(choices.buttons.at(1));
        QVERIFY(read && read->actionInterface());
        QCOMPARE(read->actionInterface()->actionNames().value(0), QAccessibleActionInterface::pressAction());
        read->actionInterface()->doAction(action);
        QCOMPARE(chosen->count(), 1);
        QCOMPARE(chosen->at(0).at(0).toInt(), 1);
        QCOMPARE(choices.current(), waits ? 0 : 1);
        QCOMPARE(read->state().selected, !waits);
        QCOMPARE(QAccessible::queryAccessibleInterface(choices.buttons.at(0))->state().selected, waits);
        if (waits)
            choices.setCurrent(1);
        // The chosen one again: nothing new.
        read->actionInterface()->doAction(action);
        QCOMPARE(chosen->count(), 1);
        QCOMPARE(choices.current(), 1);
        // Disabled: no action offered, and none taken.
        choices.buttons.at(2)->setEnabled(false);
        QAccessibleInterface *third = QAccessible::queryAccessibleInterface(choices.buttons.at(2));
        QVERIFY(!third->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        third->actionInterface()->doAction(action);
        QCOMPARE(chosen->count(), 1);
        QCOMPARE(choices.current(), 1);
    }

    // A row of options (a value to pick, not a part of the screen) is read
    // as radio buttons, checked while chosen; the action chooses as well.
    void optionsReadAsRadioButtons()
    {
        Choices choices = shownChoices(Kind::segments);
        choices.control()->setChoicesAreOptions(true);
        const auto chosen = choices.chosenSpy();
        QAccessibleInterface *first = QAccessible::queryAccessibleInterface(choices.buttons.at(0));
        QAccessibleInterface *second = QAccessible::queryAccessibleInterface(choices.buttons.at(1));
        QCOMPARE(second->role(), QAccessible::RadioButton);
        QVERIFY(second->state().checkable);
        QVERIFY(!second->state().checked);
        QVERIFY(first->state().checked);
        QCOMPARE(second->text(QAccessible::Name), kTitles.at(1));
        second->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(chosen->count(), 1);
        QVERIFY(second->state().checked);
        QVERIFY(!first->state().checked);
        // The keyboard check reads it as a button still.
        const QList<LayoutProblem> problems = checkKeyboard(choices.window.get());
        QVERIFY2(problems.isEmpty(), qPrintable(describeLayoutProblems(problems)));
    }

    // A choice is sized for its title at the bolder weight: choosing it
    // moves nothing beside it.
    void choosingMovesNothing_data() { bothKinds_data(); }
    void choosingMovesNothing()
    {
        QFETCH(int, kind);
        Choices choices = shownChoices(Kind(kind));
        TestMain::drainEvents();
        const int width = choices.control()->width();
        QVERIFY(width >= choices.control()->sizeHint().width());
        for (QAbstractButton *button : choices.buttons)
            QVERIFY(button->height() >= button->fontMetrics().height());
        if (Kind(kind) == Kind::segments) {
            const QRect third = choices.buttons.at(2)->geometry();
            choices.setCurrent(1);
            TestMain::drainEvents();
            QCOMPARE(choices.buttons.at(2)->geometry(), third);
        }
        // No choice overlaps the next.
        for (int i = 1; i < choices.buttons.size(); ++i)
            QVERIFY(choices.buttons.at(i - 1)->geometry().right() < choices.buttons.at(i)->geometry().left());
    }

    // A tab's count shows on its badge and as its description from 1 up; 0
    // and no count show nothing; a tab without a badge still says it.
    void tabCount_data()
    {
        QTest::addColumn<bool>("known");
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<QString>("shown");
        QTest::newRow("unknown") << false << qsizetype(0) << QString();
        QTest::newRow("zero") << true << qsizetype(0) << QString();
        QTest::newRow("negative") << true << qsizetype(-1) << QString();
        QTest::newRow("one") << true << qsizetype(1) << QStringLiteral("1");
        QTest::newRow("many") << true << qsizetype(128) << QStringLiteral("128");
    }
    void tabCount()
    {
        QFETCH(bool, known);
        QFETCH(qsizetype, count);
        QFETCH(QString, shown);
        Choices choices = shownChoices(Kind::tabs);
        QLabel *badge = choices.tabs->addBadge(1, DSColor::brand());
        QVERIFY(badge);
        QCOMPARE(badge->objectName(), QStringLiteral("choice.1.badge"));
        QCOMPARE(choices.tabs->addBadge(1, DSColor::brand()), badge);
        QVERIFY(!badge->isVisibleTo(choices.window.get()));
        // A count shown before goes when the new one is not one to show.
        choices.tabs->setCount(1, 5);
        const int withFive = choices.buttons.at(1)->sizeHint().width();
        choices.tabs->setCount(1, known ? std::optional<qsizetype>(count) : std::nullopt);
        QCOMPARE(badge->isVisibleTo(choices.window.get()), !shown.isEmpty());
        QCOMPARE(badge->text(), shown);
        QCOMPARE(choices.buttons.at(1)->accessibleDescription(), shown);
        if (shown.isEmpty()) {
            TestMain::drainEvents();
            QVERIFY(choices.buttons.at(1)->sizeHint().width() < withFive);
        }
        choices.tabs->setCount(2, known ? std::optional<qsizetype>(count) : std::nullopt);
        QCOMPARE(choices.buttons.at(2)->accessibleDescription(), shown);
        QVERIFY(!choices.tabs->addBadge(9, DSColor::brand()));
        choices.tabs->setCount(9, 3);
    }

    // The control goes while a choice has the keyboard and a key is on its
    // way: nothing is left to say.
    void goesWhileChoosing_data() { bothKinds_data(); }
    void goesWhileChoosing()
    {
        QFETCH(int, kind);
        Choices choices = shownChoices(Kind(kind));
        QPointer<QAbstractButton> second = choices.buttons.at(1);
        int said = 0;
        connect(choices.control(), &ChoiceRow::chosen, choices.window.get(), [&said] { ++said; });
        second->setFocus(Qt::TabFocusReason);
        QCoreApplication::postEvent(second, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
        delete choices.control();
        QVERIFY(second.isNull());
        TestMain::drainEvents();
        QCOMPARE(said, 0);
    }
};

TESSARAN_TEST_MAIN(TestTabSwitches)
#include "tst_tabswitches.moc"
