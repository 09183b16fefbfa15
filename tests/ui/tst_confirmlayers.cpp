#include "avatars/AvatarMaterialParts.h"
#include "client/DSColor.h"
#include "invites/InvitePanelParts.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"
#include "ui/AgainConfirmLayer.h"
#include "ui/LabelButton.h"
#include "ui/Sheet.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

// The nearest ancestor of w that assistive technology reads as a dialog.
QAccessibleInterface *dialogAround(QWidget *w)
{
    for (QAccessibleInterface *at = QAccessible::queryAccessibleInterface(w); at; at = at->parent()) {
        if (at->role() == QAccessible::Dialog)
            return at;
    }
    return nullptr;
}

// A window with the control that opens a confirmation and another control,
// the confirmation over it, opened by a press of the opener (through the
// keyboard: the opener has the focus) and closed as its owner closes it
// when the user answers. kind: "again", "delete" or "resend".
struct Confirmation
{
    QString kind;
    std::unique_ptr<QWidget> window;
    LabelButton *opener = nullptr;
    LabelButton *other = nullptr;
    DimmedOverlay *layer = nullptr;
    QAbstractButton *cancel = nullptr;
    QAbstractButton *ok = nullptr;
    QString question;
    QString warning;
    // How often the confirming button was carried out.
    std::shared_ptr<int> confirmed = std::make_shared<int>(0);
    std::function<void()> withdraw;

    explicit Confirmation(const QString &which)
        : kind(which)
        , window(std::make_unique<QWidget>())
    {
        window->resize(600, 400);
        auto *column = new QVBoxLayout(window.get());
        const LabelButton::Look look = dialogButtonLook(DSColor::brand(), DSColor::white(), QFont::Bold);
        opener = new LabelButton(QStringLiteral("发送"), look, window.get());
        other = new LabelButton(QStringLiteral("看看"), look, window.get());
        column->addWidget(opener);
        column->addWidget(other);
        if (kind == QLatin1String("again")) {
            auto *again = new AgainConfirmLayer(window.get(), QStringLiteral("t.again"), QStringLiteral("仍要再发"));
            question = QStringLiteral("再发一次?");
            warning = QStringLiteral("上一次没收到回答,可能已经扣过词元;再发会扣两次。");
            QObject::connect(opener, &QAbstractButton::clicked, again,
                             [again, q = question, w = warning] { again->ask(7, q, w); });
            QObject::connect(again, &AgainConfirmLayer::confirmed, again, [count = confirmed] { ++*count; });
            withdraw = [again] { again->withdraw(); };
            layer = again;
            cancel = findByName<QAbstractButton>(window.get(), QStringLiteral("t.again.cancel"));
            ok = findByName<QAbstractButton>(window.get(), QStringLiteral("t.again.ok"));
        } else if (kind == QLatin1String("delete")) {
            auto *confirm = new MaterialDeleteConfirm(QStringLiteral("t.delete"), 320, window.get());
            question = QStringLiteral("删除这套素材?");
            warning = QStringLiteral("删除后不能恢复。");
            QObject::connect(opener, &QAbstractButton::clicked, confirm,
                             [confirm, q = question, w = warning] { confirm->present(q, w); });
            const auto close = [confirm] { confirm->present(QString(), QString()); };
            QObject::connect(confirm, &MaterialDeleteConfirm::cancelled, confirm, close);
            QObject::connect(confirm, &MaterialDeleteConfirm::confirmed, confirm, [count = confirmed, close] {
                ++*count;
                close();
            });
            withdraw = close;
            layer = confirm;
            cancel = findByName<QAbstractButton>(window.get(), QStringLiteral("t.delete.cancel"));
            ok = findByName<QAbstractButton>(window.get(), QStringLiteral("t.delete.confirm"));
        } else {
            auto *confirm = new InviteResendConfirm(window.get());
            InviteItem item;
            item.label = QStringLiteral("小李");
            question = QStringLiteral("重发") + item.displayName() + QStringLiteral("的邀请码?");
            warning = QStringLiteral("这张码正在使用中(出镜人已扫码)。重发会立刻作废旧码,出镜人这一轮活体 / 三张上半身照 / "
                                     "录音的进行中进度会被掐断,得拿新码从头再来一遍。");
            QObject::connect(opener, &QAbstractButton::clicked, confirm, [confirm, item] { confirm->present(item); });
            const auto close = [confirm] { confirm->present(std::nullopt); };
            QObject::connect(confirm, &InviteResendConfirm::cancelled, confirm, close);
            QObject::connect(confirm, &InviteResendConfirm::confirmed, confirm, [count = confirmed, close] {
                ++*count;
                close();
            });
            withdraw = close;
            layer = confirm;
            cancel = findByName<QAbstractButton>(window.get(), QStringLiteral("invite.resendConfirm.cancel"));
            ok = findByName<QAbstractButton>(window.get(), QStringLiteral("invite.resendConfirm.ok"));
        }
        window->show();
        window->activateWindow();
    }

    bool active() const { return QTest::qWaitForWindowActive(window.get()); }

    // The opener pressed from the keyboard.
    void open()
    {
        opener->setFocus(Qt::TabFocusReason);
        QTest::keyClick(opener, Qt::Key_Space);
    }

    // Return on whatever has the focus (the window when nothing has).
    void pressReturn()
    {
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : window.get(), Qt::Key_Return);
    }
};

void addKinds()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("sent again") << QStringLiteral("again");
    QTest::newRow("material deleted") << QStringLiteral("delete");
    QTest::newRow("invite resent") << QStringLiteral("resend");
}

} // namespace

// The program's confirmation layers from the keyboard and to assistive
// technology.
class TestConfirmLayers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readAsADialogNamedByItsQuestion_data() { addKinds(); }

    // A confirmation is a modal dialog to assistive technology, named by its
    // question and described by its warning. It is announced as it opens:
    // the focus moves into it, so a screen reader reads the dialog it enters
    // (its name and description) before the focused button.
    void readAsADialogNamedByItsQuestion()
    {
        QFETCH(QString, kind);
        Confirmation c(kind);
        QVERIFY(c.active());
        c.open();
        QVERIFY(c.layer->isVisible());
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(c.layer);
        QVERIFY(read);
        QCOMPARE(read->role(), QAccessible::Dialog);
        QVERIFY(read->state().modal);
        QCOMPARE(read->text(QAccessible::Name), c.question);
        QCOMPARE(read->text(QAccessible::Description), c.warning);
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus && c.layer->isAncestorOf(focus));
        QCOMPARE(dialogAround(focus), read);
        QTest::keyClick(c.cancel, Qt::Key_Return);
        QVERIFY(!c.layer->isVisible());
        QVERIFY(!c.layer->isAncestorOf(QApplication::focusWidget()));
    }

    void opensOnItsSafeChoice_data() { addKinds(); }

    // Every confirmation opens with the focus and its default on its safe
    // choice, "再想想": Return alone carries nothing out.
    void opensOnItsSafeChoice()
    {
        QFETCH(QString, kind);
        Confirmation c(kind);
        QVERIFY(c.active());
        c.open();
        QCOMPARE(QApplication::focusWidget(), c.cancel);
        QCOMPARE(c.layer->defaultButton(), c.cancel);
        c.pressReturn();
        QVERIFY(!c.layer->isVisible());
        QCOMPARE(*c.confirmed, 0);
        // Return on the layer itself presses its default.
        c.open();
        QTest::keyClick(c.layer, Qt::Key_Return);
        QVERIFY(!c.layer->isVisible());
        QCOMPARE(*c.confirmed, 0);
        // The confirming button still confirms.
        c.open();
        QTest::keyClick(c.ok, Qt::Key_Return);
        QCOMPARE(*c.confirmed, 1);
    }

    void focusAsTheLayerGoes_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<bool>("toOpener");
        // The opener sends again without asking once the question is
        // settled: the focus never goes back to it.
        QTest::newRow("sent again, 再想想") << QStringLiteral("again") << true << false;
        QTest::newRow("sent again, withdrawn") << QStringLiteral("again") << false << false;
        // An opener that always asks gets the focus back after an answer,
        // not after a withdrawal.
        QTest::newRow("material deleted, 再想想") << QStringLiteral("delete") << true << true;
        QTest::newRow("material deleted, withdrawn") << QStringLiteral("delete") << false << false;
        QTest::newRow("invite resent, 再想想") << QStringLiteral("resend") << true << true;
        QTest::newRow("invite resent, withdrawn") << QStringLiteral("resend") << false << false;
    }

    // As a confirmation goes the focus goes back to the control that opened
    // it only after the user's answer, and only when that control asks
    // again; otherwise it lands on the host, where Return presses nothing.
    void focusAsTheLayerGoes()
    {
        QFETCH(QString, kind);
        QFETCH(bool, answered);
        QFETCH(bool, toOpener);
        Confirmation c(kind);
        QVERIFY(c.active());
        c.open();
        QCOMPARE(QApplication::focusWidget(), c.cancel);
        if (answered)
            c.pressReturn();
        else
            c.withdraw();
        QVERIFY(!c.layer->isVisible());
        QCOMPARE(QApplication::focusWidget(), toOpener ? static_cast<QWidget *>(c.opener) : c.window.get());
        QSignalSpy pressed(c.opener, &QAbstractButton::clicked);
        c.pressReturn();
        QCOMPARE(pressed.size(), toOpener ? 1 : 0);
        QCOMPARE(*c.confirmed, 0);
    }

    void keysFromAnywhereInTheWindowGoToTheLayer_data() { addKinds(); }

    // While a confirmation is up its keys are its own wherever they are sent
    // in its window: with nothing focused, or the focus left on a control
    // under the backdrop, Tab and Shift+Tab land on its controls, Return
    // presses its safe choice and Escape answers it; nothing under the
    // backdrop is reached or pressed.
    void keysFromAnywhereInTheWindowGoToTheLayer()
    {
        QFETCH(QString, kind);
        Confirmation c(kind);
        QVERIFY(c.active());
        QSignalSpy otherPressed(c.other, &QAbstractButton::clicked);
        const auto inLayer = [&c] {
            QWidget *focus = QApplication::focusWidget();
            return focus && c.layer->isAncestorOf(focus);
        };
        for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
            c.open();
            QApplication::focusWidget()->clearFocus();
            QTest::keyClick(c.window->windowHandle(), key);
            QVERIFY(inLayer());
            c.other->setFocus(Qt::OtherFocusReason);
            QTest::keyClick(c.window->windowHandle(), key);
            QVERIFY(inLayer());
            QTest::keyClick(c.cancel, Qt::Key_Return);
            QVERIFY(!c.layer->isVisible());
        }
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
            c.open();
            c.other->setFocus(Qt::OtherFocusReason);
            QTest::keyClick(c.window->windowHandle(), key);
            // A cancel button's Escape shortcut clicks after its press shows.
            QTRY_VERIFY2(!c.layer->isVisible(), key == Qt::Key_Return ? "Return" : "Escape");
        }
        QCOMPARE(otherPressed.size(), 0);
        QCOMPARE(*c.confirmed, 0);
    }

    // A confirmation up in a sheet: Escape answers the confirmation only,
    // even where nothing has the focus; the sheet stays open.
    void escapeInASheetAnswersTheLayerOnly()
    {
        QWidget window;
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *sheet = new Sheet(&window);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        const QPointer<Sheet> sheetGone(sheet);
        sheet->resize(500, 400);
        auto *layer = new AgainConfirmLayer(sheet, QStringLiteral("t.again"), QStringLiteral("仍要再发"));
        QSignalSpy withdrawn(layer, &AgainConfirmLayer::withdrawn);
        sheet->open();
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        layer->ask(3, QStringLiteral("再发一次?"), QStringLiteral("可能已经扣过词元。"));
        QVERIFY(layer->isVisible());
        if (QWidget *focus = QApplication::focusWidget())
            focus->clearFocus();
        // Nothing has the focus: the key goes to the sheet itself.
        QTest::keyClick(sheet, Qt::Key_Escape);
        QVERIFY(!layer->isVisible());
        QCOMPARE(withdrawn.size(), 1);
        TestMain::drainEvents();
        QVERIFY(sheetGone && sheetGone->isVisible());
        // Then Escape closes the sheet.
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!sheetGone || !sheetGone->isVisible());
    }

    // A host's safe control takes the focus as the layer goes without
    // sending: Return there presses it, never the opener.
    void safeControlTakesTheFocus()
    {
        Confirmation c(QStringLiteral("again"));
        QVERIFY(c.active());
        c.layer->setSafeFocus(c.other);
        for (const bool answered : {true, false}) {
            c.open();
            if (answered)
                c.pressReturn();
            else
                c.withdraw();
            QCOMPARE(QApplication::focusWidget(), c.other);
        }
        QSignalSpy pressed(c.opener, &QAbstractButton::clicked);
        QSignalSpy safe(c.other, &QAbstractButton::clicked);
        QTest::keyClick(c.other, Qt::Key_Space);
        QCOMPARE(safe.size(), 1);
        QCOMPARE(pressed.size(), 0);
    }
};

TESSARAN_TEST_MAIN(TestConfirmLayers)
#include "tst_confirmlayers.moc"
