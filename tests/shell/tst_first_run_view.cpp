/*
 * Builds a real FirstRunView in each test and inspects it from outside, through child object
 * names, label texts, palettes and geometry, so renaming a child breaks these tests even when the
 * screen looks the same. Each test makes its own view and shares no state with the others. Those
 * that measure geometry first show the view and wait until it is exposed, because child sizes are
 * settled by the layout only then.
 */
#include "client/DSColor.h"
#include "shell/FirstRunView.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

class FirstRunViewTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void texts();
    void cardsKeepTheirSize_data();
    void cardsKeepTheirSize();
    void onePressOneCall();
    void thirdStepIsShownInFull();
};

void FirstRunViewTest::texts()
{
    FirstRunView view;
    QStringList labels;
    for (QLabel *label : view.findChildren<QLabel *>())
        labels.append(label->text());
    const QStringList expected{
        QStringLiteral("先把第一个账号接进来"),
        QStringLiteral("三步跑通流水线,之后每个新号都是复制这三步。32 个号的矩阵,也是从第 1 个开始的。"),
        QStringLiteral("添加抖音账号"),
        QStringLiteral("搜昵称或抖音号,添加后自动学习你的账号,通常几分钟。"),
        QStringLiteral("定人设"),
        QStringLiteral("有视频的号用自己的人设;新号加个对标账号,借它的人设起步。"),
        QStringLiteral("建数字人"),
        QStringLiteral("弹小程序码给出镜人,手机上完成认证、拍 3 张上半身特写(定人脸)、传 1 张全身正面照(定身形)、录 15 秒声音。"),
        QStringLiteral("爆款广场要先有账号才能逛 · 添加后即可去找选题"),
    };
    // Matches a label's whole text, so a changed punctuation mark fails; extra labels and their
    // order do not matter. The message names the missing text.
    for (const QString &text : expected)
        QVERIFY2(labels.contains(text), qPrintable(text));
    // The count comes first because the loop below would pass without checking anything if no
    // arrow were found.
    QCOMPARE(view.findChildren<QLabel *>(QStringLiteral("firstrun.arrow")).size(), 2);
    for (QLabel *arrow : view.findChildren<QLabel *>(QStringLiteral("firstrun.arrow"))) {
        QCOMPARE(arrow->text(), QStringLiteral("›"));
        QCOMPARE(arrow->palette().color(QPalette::WindowText), DSColor::inkFaint());
    }
    auto *button = findByName<QAbstractButton>(&view, QStringLiteral("firstrun.cta"));
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("+ 添加第一个账号"));
    auto *note = findByName<QLabel>(&view, QStringLiteral("firstrun.cta.note"));
    QVERIFY(note);
    QCOMPARE(note->palette().color(QPalette::WindowText), DSColor::inkMuted());
}

// Widths on both sides of 1200 show that the cards are neither squeezed nor stretched.
void FirstRunViewTest::cardsKeepTheirSize_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("narrow") << 900;
    QTest::newRow("default") << 1200;
    QTest::newRow("wide") << 2000;
}

void FirstRunViewTest::cardsKeepTheirSize()
{
    QFETCH(int, width);
    FirstRunView view;
    view.resize(width, 700);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    for (int step = 1; step <= 3; ++step) {
        QWidget *card = findByName(&view, QStringLiteral("firstrun.step.") + QString::number(step));
        QVERIFY(card);
        QCOMPARE(card->size(), QSize(250, 140));
    }
    // Cards, two arrows and four gaps of 12 in one row.
    QWidget *first = findByName(&view, QStringLiteral("firstrun.step.1"));
    QWidget *last = findByName(&view, QStringLiteral("firstrun.step.3"));
    int arrows = 0;
    for (QLabel *arrow : view.findChildren<QLabel *>(QStringLiteral("firstrun.arrow")))
        arrows += arrow->width();
    // QRect::right() is x + width - 1, hence the + 1. Three cards of 250 make 750 and the gaps 48,
    // so the row spans 798 plus the arrows' own widths; spare window width must stay outside it.
    QCOMPARE(last->geometry().right() + 1 - first->x(), 750 + arrows + 4 * 12);
    QCOMPARE(first->y(), last->y());
}

void FirstRunViewTest::onePressOneCall()
{
    int calls = 0;
    FirstRunView view;
    // The lambda holds calls by reference, so calls is declared before the view and outlives it.
    QObject::connect(&view, &FirstRunView::addFirstRequested, &view, [&calls] { ++calls; });
    view.resize(1200, 700);
    view.show();
    auto *button = findByName<QAbstractButton>(&view, QStringLiteral("firstrun.cta"));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(calls, 1);
    // A second press must count again: the button stays usable after the first.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(calls, 2);
    // The note and the cards do not react.
    QTest::mouseClick(findByName(&view, QStringLiteral("firstrun.cta.note")), Qt::LeftButton);
    QTest::mouseClick(findByName(&view, QStringLiteral("firstrun.step.2")), Qt::LeftButton);
    QCOMPARE(calls, 2);
}

void FirstRunViewTest::thirdStepIsShownInFull()
{
    FirstRunView view;
    view.resize(1200, 700);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QWidget *card = findByName(&view, QStringLiteral("firstrun.step.3"));
    QLabel *body = nullptr;
    for (QLabel *label : card->findChildren<QLabel *>()) {
        // Finds the body by the opening words of its text, so rewording them leaves body null and
        // fails the check below.
        if (label->text().startsWith(QStringLiteral("弹小程序码")))
            body = label;
    }
    QVERIFY(body);
    QVERIFY(body->wordWrap());
    // For a card 140 high, the label's last pixel row may be at most 124.
    QVERIFY(body->geometry().bottom() < card->height() - 16 + 1);
    // A label shorter than its wrapped text needs at this width would cut off the last lines.
    QVERIFY(body->height() >= body->heightForWidth(body->width()));
}

TESSARAN_TEST_MAIN(FirstRunViewTest)
#include "tst_first_run_view.moc"
