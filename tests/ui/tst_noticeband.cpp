#include "support/TestMain.h"

#include "client/DSColor.h"
#include "ui/LabelButton.h"
#include "ui/NoticeBand.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

Q_DECLARE_METATYPE(NoticeBand::Kind)

namespace {

QColor textColourOf(const QWidget *w)
{
    return w->palette().color(QPalette::WindowText);
}

} // namespace

// The kit's notice band: a mark and a wrapped text in its kind's ink on its
// kind's tint, an action and a close button at its end when it has them,
// read by assistive technology through its description.
class TestNoticeBand final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { TestMain::drainEvents(); }

    void kindsLook_data()
    {
        QTest::addColumn<NoticeBand::Kind>("kind");
        QTest::addColumn<QColor>("ink");
        QTest::addColumn<QColor>("tint");
        QTest::addColumn<QString>("mark");
        QTest::newRow("success") << NoticeBand::Kind::success << DSColor::successDeep() << DSColor::successTint()
                                 << QStringLiteral("✓");
        QTest::newRow("failure") << NoticeBand::Kind::failure << DSColor::danger() << DSColor::dangerTint()
                                 << QStringLiteral("⚠");
        QTest::newRow("warning") << NoticeBand::Kind::warning << DSColor::warning() << DSColor::warningTint()
                                 << QStringLiteral("⚠");
        QTest::newRow("info") << NoticeBand::Kind::info << DSColor::brandDeep() << DSColor::brandTint()
                              << QStringLiteral("ℹ");
    }

    // Made in one kind or turned to it later, a band looks the same; its
    // own mark stays through a change of kind; the action and the close
    // button follow the kind's ink.
    void kindsLook()
    {
        QFETCH(NoticeBand::Kind, kind);
        QFETCH(QColor, ink);
        QFETCH(QColor, tint);
        QFETCH(QString, mark);
        for (const bool turned : {false, true}) {
            const NoticeBand::Kind first = turned ? (kind == NoticeBand::Kind::info ? NoticeBand::Kind::success
                                                                                       : NoticeBand::Kind::info)
                                                  : kind;
            NoticeBand band(first, QStringLiteral("band"));
            LabelButton *action = band.addAction(QStringLiteral("重试"), QStringLiteral("band.retry"));
            LabelButton *close = band.addCloseButton(QStringLiteral("band.close"), QStringLiteral("关闭提示"));
            band.setNotice(kind, QStringLiteral("网络不通,稍后再试"));
            QCOMPARE(band.kind(), kind);
            QCOMPARE(band.fill(), tint);
            QCOMPARE(band.mark()->text(), mark);
            QCOMPARE(textColourOf(band.mark()), ink);
            QCOMPARE(textColourOf(band.textLabel()), ink);
            QCOMPARE(action->look().text, ink);
            QCOMPARE(close->look().text, ink);
            QCOMPARE(band.accessibleDescription(), QStringLiteral("网络不通,稍后再试"));

            band.setMark(QStringLiteral("↩"));
            band.setNotice(first == kind ? NoticeBand::Kind::failure : first, QStringLiteral("再一次"));
            QCOMPARE(band.mark()->text(), QStringLiteral("↩"));
        }
    }

    // The text is the band's description and wraps; setText keeps the kind.
    void textReadAndWrapped()
    {
        NoticeBand band(NoticeBand::Kind::warning, QStringLiteral("band"));
        QCOMPARE(band.textLabel()->objectName(), QStringLiteral("band.text"));
        QCOMPARE(band.mark()->objectName(), QStringLiteral("band.mark"));
        QVERIFY(band.textLabel()->wordWrap());
        QCOMPARE(band.textLabel()->textFormat(), Qt::PlainText);
        band.setText(QStringLiteral("<b>3</b> 个账号没有数字人"));
        QCOMPARE(band.kind(), NoticeBand::Kind::warning);
        QCOMPARE(band.textLabel()->text(), QStringLiteral("<b>3</b> 个账号没有数字人"));
        QCOMPARE(band.accessibleDescription(), band.textLabel()->text());
        band.setText(QString());
        QCOMPARE(band.accessibleDescription(), QString());
    }

    // The action sits before the close button, whichever came first; both
    // are read by name and pressed.
    void actionBeforeClose_data()
    {
        QTest::addColumn<bool>("closeFirst");
        QTest::newRow("action first") << false;
        QTest::newRow("close first") << true;
    }
    void actionBeforeClose()
    {
        QFETCH(bool, closeFirst);
        auto window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        auto *band = new NoticeBand(NoticeBand::Kind::failure, QStringLiteral("band"), window.get());
        band->setText(QStringLiteral("读取失败"));
        LabelButton *close = nullptr;
        if (closeFirst)
            close = band->addCloseButton(QStringLiteral("band.close"), QStringLiteral("关闭提示"));
        LabelButton *action = band->addAction(QStringLiteral("重试"), QStringLiteral("band.retry"));
        if (!closeFirst)
            close = band->addCloseButton(QStringLiteral("band.close"), QStringLiteral("关闭提示"));
        column->addWidget(band);
        window->resize(600, 120);
        window->show();
        TestMain::drainEvents();
        QVERIFY(band->textLabel()->geometry().right() < action->geometry().left());
        QVERIFY(action->geometry().right() < close->geometry().left());
        QCOMPARE(QAccessible::queryAccessibleInterface(close)->text(QAccessible::Name), QStringLiteral("关闭提示"));
        QCOMPARE(QAccessible::queryAccessibleInterface(action)->text(QAccessible::Name), QStringLiteral("重试"));
        QSignalSpy pressed(action, &QAbstractButton::clicked);
        QTest::mouseClick(action, Qt::LeftButton);
        QCOMPARE(pressed.count(), 1);
    }

    // A long text wraps within the band's width: the band grows, nothing
    // runs past its end.
    void longTextWraps()
    {
        auto window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        auto *band = new NoticeBand(NoticeBand::Kind::info, QStringLiteral("band"), window.get());
        band->addAction(QStringLiteral("知道了"), QStringLiteral("band.ok"));
        column->addWidget(band);
        column->addStretch(1);
        window->resize(360, 400);
        window->show();
        TestMain::drainEvents();
        const int oneLine = band->height();
        band->setText(QString(12, QChar(u'长')) + QStringLiteral(" ") + QString(40, QChar(u'字')));
        TestMain::drainEvents();
        QVERIFY(band->height() > oneLine);
        QVERIFY(band->textLabel()->geometry().right() <= band->width());
    }

    // The band goes while its action's click is on its way.
    void goesWithAClickOnItsWay()
    {
        auto window = std::make_unique<QWidget>();
        auto *band = new NoticeBand(NoticeBand::Kind::failure, QStringLiteral("band"), window.get());
        LabelButton *action = band->addAction(QStringLiteral("重试"), QStringLiteral("band.retry"));
        int said = 0;
        connect(action, &QAbstractButton::clicked, window.get(), [&said] { ++said; });
        QCoreApplication::postEvent(action, new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier));
        QCoreApplication::postEvent(action, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier));
        delete band;
        TestMain::drainEvents();
        QCOMPARE(said, 0);
        QVERIFY(window->findChildren<QWidget *>().isEmpty());
    }
};

TESSARAN_TEST_MAIN(TestNoticeBand)
#include "tst_noticeband.moc"
