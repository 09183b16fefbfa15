/*
 * Drives NoticeBand through its public methods and checks what it reports, how it is laid out and
 * painted, and how Tab passes through it. A test that takes rows has a partner ending in _data,
 * which Qt Test runs first to fill the table that QFETCH then reads by column name. Tests about
 * positions put the band in a window, show it and let the queued events run before reading
 * geometry, since a layout places its widgets only then. The window owns the band and the band's
 * buttons through Qt's parent links, so the plain pointers in the tests are borrowed. The class
 * has no fields, so no test depends on another.
 */
#include "support/TestMain.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "support/LayoutCheck.h"
#include "ui/LabelButton.h"
#include "ui/NoticeBand.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

// Table columns hold their values as meta types, which is how a kind or a style gets from
// addColumn to QFETCH. The macro specialises a Qt template, so it has to stand outside any
// namespace.
Q_DECLARE_METATYPE(NoticeBand::Kind)
Q_DECLARE_METATYPE(NoticeBand::Style)

namespace {

// Reads the ink a label was given from its palette, not the pixels it painted. The buttons keep
// their ink in look().text instead, so they are checked there.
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
    // Qt Test calls a slot of this name after each test function and each data row, also after a
    // failed one, so what one row left queued is dealt with before the next begins.
    void cleanup() { TestMain::drainEvents(); }

    // Failure and warning share one mark, so those two rows are told apart by ink and tint alone.
    void kindsLook_data()
    {
        // The values streamed into a row must come in the order and with the types of these
        // columns; Qt Test stops on a mismatch.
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
        // QFETCH declares a local variable named after the column, so the name and the type here
        // must match the table's exactly.
        QFETCH(NoticeBand::Kind, kind);
        QFETCH(QColor, ink);
        QFETCH(QColor, tint);
        QFETCH(QString, mark);
        // The first pass makes the band in the tested kind; the second makes it in another kind
        // and leaves the turn to setNotice.
        for (const bool turned : {false, true}) {
            // The starting kind has to differ from the tested one, or the turn would prove
            // nothing: info starts as success, the other kinds start as info.
            const NoticeBand::Kind first = turned ? (kind == NoticeBand::Kind::info ? NoticeBand::Kind::success
                                                                                       : NoticeBand::Kind::info)
                                                  : kind;
            NoticeBand band(first, QStringLiteral("band"));
            // Both buttons are added before setNotice, so in the turned pass their ink has to be
            // changed on buttons that already exist.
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

            // From here the mark is the caller's own. In the turned pass the next notice goes back
            // to the starting kind, for example info, warning, info, and must not bring back that
            // kind's mark.
            band.setMark(QStringLiteral("↩"));
            band.setNotice(first == kind ? NoticeBand::Kind::failure : first, QStringLiteral("再一次"));
            QCOMPARE(band.mark()->text(), QStringLiteral("↩"));
        }
    }

    // The text is the band's description and wraps; setText keeps the kind.
    void textReadAndWrapped()
    {
        NoticeBand band(NoticeBand::Kind::warning, QStringLiteral("band"));
        // The names of the inner labels are built from the band's own name: "band" gives
        // "band.text" and "band.mark".
        QCOMPARE(band.textLabel()->objectName(), QStringLiteral("band.text"));
        QCOMPARE(band.mark()->objectName(), QStringLiteral("band.mark"));
        QVERIFY(band.textLabel()->wordWrap());
        // With QLabel's automatic format the tags in the next text would be taken as markup and
        // vanish; as plain text they show, and are read out, just as typed.
        QCOMPARE(band.textLabel()->textFormat(), Qt::PlainText);
        band.setText(QStringLiteral("<b>3</b> 个账号没有数字人"));
        QCOMPARE(band.kind(), NoticeBand::Kind::warning);
        QCOMPARE(band.textLabel()->text(), QStringLiteral("<b>3</b> 个账号没有数字人"));
        QCOMPARE(band.accessibleDescription(), band.textLabel()->text());
        // Emptying the text must empty the description too, or assistive technology would go on
        // reading a message that is no longer shown.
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
        // Set by exactly one of the two conditional calls below, whichever value closeFirst has,
        // so it is not null by the time it is used.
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
        // QRect::right() is the last pixel inside, left + width - 1, so two widgets that touch
        // without a gap pass this strict comparison and an overlap of a single pixel fails it.
        QVERIFY(band->textLabel()->geometry().right() < action->geometry().left());
        QVERIFY(action->geometry().right() < close->geometry().left());
        // Asks the accessible interface, which is what a screen reader talks to, so the name is
        // checked as it is read and not as it is stored.
        QCOMPARE(QAccessible::queryAccessibleInterface(close)->text(QAccessible::Name), QStringLiteral("关闭提示"));
        QCOMPARE(QAccessible::queryAccessibleInterface(action)->text(QAccessible::Name), QStringLiteral("重试"));
        // A spy records only what is emitted after it is made, so it has to come before the click.
        // With no position given, mouseClick presses the middle of the button.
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
        // The stretch takes the spare height of the 400 px window. Without it the layout could
        // pull the band taller, and its height would say nothing about its text.
        column->addStretch(1);
        window->resize(360, 400);
        window->show();
        TestMain::drainEvents();
        // Measured before a text is set but with the action in place, so the growth checked below
        // can come only from the text.
        const int oneLine = band->height();
        // Ideographs may be broken between, so the run of 40 can wrap although it has no space in
        // it. The single space also offers a break after the first 12.
        band->setText(QString(12, QChar(u'长')) + QStringLiteral(" ") + QString(40, QChar(u'字')));
        TestMain::drainEvents();
        QVERIFY(band->height() > oneLine);
        QVERIFY(band->textLabel()->geometry().right() <= band->width());
    }

    // Each shape and style: the text is the description whatever the look;
    // a band has its kind's mark or none; at a narrow width the band is as
    // tall as its wrapped text needs, so no line is cut; an inline notice is
    // rounded, a band square; the text's size, weight and ink are the style's.
    void shapesHoldTheirText_data()
    {
        QTest::addColumn<NoticeBand::Kind>("kind");
        QTest::addColumn<NoticeBand::Style>("style");
        QTest::addColumn<bool>("marked");
        QTest::addColumn<qreal>("points");
        QTest::addColumn<QColor>("ink");
        QTest::addColumn<QColor>("tint");

        // A style left at its defaults, with no ink or tint of its own, so the row expects both
        // from the kind.
        const NoticeBand::Style band;
        QTest::newRow("band") << NoticeBand::Kind::failure << band << true << NoticeBand::textPoints
                              << DSColor::danger() << DSColor::dangerTint();

        // The in-card style shows no mark unless it is asked to; the next row sets the flag and
        // expects the mark back.
        const NoticeBand::Style inCard = NoticeBand::Style::inCard();
        QTest::newRow("in card, text alone") << NoticeBand::Kind::info << inCard << false << NoticeBand::textPoints
                                             << DSColor::brandDeep() << DSColor::brandTint();

        NoticeBand::Style marked = NoticeBand::Style::inCard();
        marked.marked = true;
        QTest::newRow("in card, marked") << NoticeBand::Kind::failure << marked << true << NoticeBand::textPoints
                                         << DSColor::danger() << DSColor::dangerTint();

        // Sets size, weight and ink but no tint: the row still expects the warning tint, as each
        // setting replaces only its own part of the look.
        NoticeBand::Style small = NoticeBand::Style::inCard();
        small.points = NoticeBand::smallTextPoints;
        small.weight = QFont::DemiBold;
        small.ink = DSColor::cautionInk();
        QTest::newRow("in card, small, own ink") << NoticeBand::Kind::warning << small << false
                                                 << NoticeBand::smallTextPoints << DSColor::cautionInk()
                                                 << DSColor::warningTint();

        // Text and fill both leave the kind's colours here, but the mark's ink is not set, so the
        // mark is still expected in the kind's ink.
        NoticeBand::Style ownTint = NoticeBand::Style::inCard();
        ownTint.marked = true;
        ownTint.tint = DSColor::successWash();
        ownTint.ink = DSColor::ink();
        QTest::newRow("in card, own tint") << NoticeBand::Kind::success << ownTint << true << NoticeBand::textPoints
                                           << DSColor::ink() << DSColor::successWash();

        // Keeps the default shape and gives the mark an ink of its own, which is what brings the
        // conditional mark check in the test into play.
        NoticeBand::Style quiet;
        quiet.ink = DSColor::inkTertiary();
        quiet.markInk = DSColor::inkTertiary();
        quiet.tint = DSColor::field();
        QTest::newRow("band, own mark ink") << NoticeBand::Kind::info << quiet << true << NoticeBand::textPoints
                                            << DSColor::inkTertiary() << DSColor::field();
    }
    void shapesHoldTheirText()
    {
        QFETCH(NoticeBand::Kind, kind);
        QFETCH(NoticeBand::Style, style);
        QFETCH(bool, marked);
        QFETCH(qreal, points);
        QFETCH(QColor, ink);
        QFETCH(QColor, tint);

        auto window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        auto *band = new NoticeBand(kind, QStringLiteral("band"), style, window.get());
        const QString text = QStringLiteral("2 个号不可选:号1(人设未定) · 号3(订阅到期) · 号4(数字人未建) · 号5(参考未设)");
        band->setText(text);
        band->addCloseButton(QStringLiteral("band.close"), QStringLiteral("关闭提示"));
        column->addWidget(band);
        column->addStretch(1);
        // Narrow on purpose: the checks below need the text to take more than two lines. The
        // height is ample and the stretch takes what is left over, so the band settles at its own
        // height.
        window->resize(180, 400);
        window->show();
        TestMain::drainEvents();

        QCOMPARE(band->accessibleDescription(), text);
        QCOMPARE(band->text(), text);
        // isVisibleTo(band) tells whether the mark would show if the band did, so the answer
        // depends on the mark's own hidden state and not on the window's.
        QCOMPARE(band->mark()->isVisibleTo(band), marked);
        QCOMPARE(band->fill(), tint);
        QCOMPARE(textColourOf(band->textLabel()), ink);
        if (style.markInk)
            QCOMPARE(textColourOf(band->mark()), *style.markInk);
        // The expected size goes through designFont as well, so the check holds whatever point
        // size that helper makes of the number given.
        QCOMPARE(band->textLabel()->font().pointSizeF(), designFont(points).pointSizeF());
        QCOMPARE(band->textLabel()->font().weight(), style.weight);
        // The side padding depends on the shape alone, not on the kind or the colours.
        const int inset = style.shape == NoticeBand::Shape::inCard ? NoticeBand::inCardHPadding
                                                                    : NoticeBand::bandHPadding;
        QCOMPARE(band->layout()->contentsMargins().left(), inset);
        // A hidden mark is not placed by the layout, so its geometry means something only in the
        // rows that show it.
        if (marked)
            QVERIFY(band->mark()->geometry().right() < band->textLabel()->geometry().left());

        // Wrapped onto several lines, every one of them inside the band.
        QLabel *label = band->textLabel();
        // Taller than two lines of its font, which rules out a text that stayed on one line or
        // two.
        QVERIFY(label->height() > 2 * label->fontMetrics().height());
        // heightForWidth gives the height the wrapped text needs at the width it really got; a
        // label any shorter would lose its last line.
        QVERIFY(label->height() >= label->heightForWidth(label->width()));
        // bottom() is the last pixel row inside, so in a band 80 px high it can be 79 at most.
        QVERIFY(label->geometry().bottom() < band->height());
        QVERIFY(band->height() >= band->heightForWidth(band->width()));
        // Goes over the whole window, which catches trouble between widgets that the single checks
        // above don't compare; on failure the problems found are printed.
        const QList<LayoutProblem> problems = checkLayout(window.get());
        QVERIFY2(problems.isEmpty(), qPrintable(describeLayoutProblems(problems)));

        // A change of kind keeps the style's own ink and tint.
        band->setNotice(NoticeBand::Kind::info, QStringLiteral("再一次"));
        // Where the style leaves a colour open, info's takes its place. In the small row the text
        // stays in cautionInk while the fill turns from the warning tint to brandTint.
        QCOMPARE(textColourOf(band->textLabel()), style.ink.value_or(DSColor::brandDeep()));
        QCOMPARE(band->fill(), style.tint.value_or(DSColor::brandTint()));
        // Without its own ink the mark falls back to the kind's ink and not to the style's text
        // ink: in the own-tint row the text stays in ink() while the mark turns to brandDeep().
        QCOMPARE(textColourOf(band->mark()), style.markInk.value_or(DSColor::brandDeep()));
        QCOMPARE(band->mark()->isVisibleTo(band), marked);
        QCOMPARE(band->accessibleDescription(), QStringLiteral("再一次"));
    }

    // An ink set on the way replaces the style's for the text and the mark,
    // stays through a change of kind, and gives way to the kind's when taken
    // back; the action keeps the kind's ink throughout.
    void inkSetOnTheWay()
    {
        NoticeBand::Style style = NoticeBand::Style::inCard();
        style.marked = true;
        style.ink = DSColor::cautionInk();
        NoticeBand band(NoticeBand::Kind::warning, QStringLiteral("band"), style);
        LabelButton *action = band.addAction(QStringLiteral("重试"), QStringLiteral("band.retry"));
        band.setText(QStringLiteral("等了 2 分钟"));
        // The style's ink reaches the text only. The mark is still in the warning ink here, which
        // is why setInk, changing both, has to be checked on both.
        QCOMPARE(textColourOf(band.mark()), DSColor::warning());

        band.setInk(DSColor::warningDeep());
        QCOMPARE(textColourOf(band.textLabel()), DSColor::warningDeep());
        QCOMPARE(textColourOf(band.mark()), DSColor::warningDeep());
        QCOMPARE(band.fill(), DSColor::warningTint());
        // After this the band mixes two sources: the text keeps the ink set by hand, while the
        // fill and the action have moved on to failure's colours.
        band.setNotice(NoticeBand::Kind::failure, QStringLiteral("4 路没出稿"));
        QCOMPARE(textColourOf(band.textLabel()), DSColor::warningDeep());
        QCOMPARE(band.fill(), DSColor::dangerTint());
        QCOMPARE(action->look().text, DSColor::danger());

        // Taking the ink back does not restore the cautionInk the style began with: setInk
        // replaced that value in the band's own style, so what remains is the kind's ink and an
        // empty style().ink.
        band.setInk(std::nullopt);
        QCOMPARE(textColourOf(band.textLabel()), DSColor::danger());
        QCOMPARE(textColourOf(band.mark()), DSColor::danger());
        QCOMPARE(band.style().ink, std::optional<QColor>());
    }

    // A heading sits over the text in the kind's ink at the bolder weight,
    // follows a change of kind and a new name; with no text it shows alone.
    void headingOverText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("heading and text") << QStringLiteral("网络好像不太稳,稍后再试一次");
        QTest::newRow("heading alone") << QString();
    }
    void headingOverText()
    {
        QFETCH(QString, text);
        auto window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        NoticeBand::Style style = NoticeBand::Style::inCard();
        // An ink unlike failure's, so that a heading which wrongly took the text's ink would not
        // pass as danger().
        style.ink = DSColor::inkTertiary();
        auto *band = new NoticeBand(NoticeBand::Kind::failure, QStringLiteral("band"), style, window.get());
        // There is no heading label until setHeading is called, so callers have to check this
        // pointer before using it.
        QVERIFY(!band->headingLabel());
        band->setText(text);
        band->setHeading(QStringLiteral("素材套没读出来"));
        column->addWidget(band);
        column->addStretch(1);
        window->resize(220, 300);
        window->show();
        TestMain::drainEvents();

        // The same pointer is used again after the change of kind and the rename, so the band must
        // update this label in place and not make a new one.
        QLabel *heading = band->headingLabel();
        QVERIFY(heading);
        QCOMPARE(heading->objectName(), QStringLiteral("band.heading"));
        QCOMPARE(heading->text(), QStringLiteral("素材套没读出来"));
        QCOMPARE(heading->textFormat(), Qt::PlainText);
        QCOMPARE(heading->font().weight(), QFont::DemiBold);
        QCOMPARE(heading->font().pointSizeF(), designFont(NoticeBand::headingPoints).pointSizeF());
        QCOMPARE(textColourOf(heading), DSColor::danger());
        // An empty text hides its label, so the heading does not stand above an empty line.
        QCOMPARE(band->textLabel()->isVisibleTo(band), !text.isEmpty());
        if (!text.isEmpty())
            QVERIFY(heading->geometry().bottom() < band->textLabel()->geometry().top());
        // The heading is no part of the description: in the row without text the description is
        // empty although a heading shows.
        QCOMPARE(band->accessibleDescription(), text);
        const QList<LayoutProblem> problems = checkLayout(window.get());
        QVERIFY2(problems.isEmpty(), qPrintable(describeLayoutProblems(problems)));

        // In the row without text the label was hidden until now; a notice that brings a text has
        // to show it again.
        band->setNotice(NoticeBand::Kind::warning, QStringLiteral("再一次"));
        QCOMPARE(textColourOf(heading), DSColor::warning());
        QVERIFY(band->textLabel()->isVisibleTo(band));
        // Gives the inner labels new names as well, so "band.heading" becomes "other.heading".
        // Code that looks a label up by name must use the new name from then on.
        band->rename(QStringLiteral("other"));
        QCOMPARE(heading->objectName(), QStringLiteral("other.heading"));
        QCOMPARE(band->textLabel()->objectName(), QStringLiteral("other.text"));
        QCOMPARE(band->mark()->objectName(), QStringLiteral("other.mark"));
    }

    // A control of the caller's own sits at the end, before the close button
    // and after the action, and stays in the Tab chain.
    void controlBeforeClose()
    {
        auto window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        auto *band = new NoticeBand(NoticeBand::Kind::warning, QStringLiteral("band"), NoticeBand::Style::inCard(),
                                    window.get());
        band->setText(QStringLiteral("系统横幅没开"));
        // Added in the order close, action, own control, while the checks expect action, own
        // control, close from left to right: the close button's place at the end does not depend
        // on when it came.
        LabelButton *close = band->addCloseButton(QStringLiteral("band.close"), QStringLiteral("关闭提示"));
        LabelButton *action = band->addAction(QStringLiteral("重试"), QStringLiteral("band.retry"));
        // Made without a parent, so nothing owns it until addControl takes it in.
        auto *own = new LabelButton(QStringLiteral("去系统开启"), LabelButton::Look{}, nullptr);
        own->setObjectName(QStringLiteral("band.own"));
        band->addControl(own);
        column->addWidget(band);
        window->resize(600, 120);
        window->show();
        TestMain::drainEvents();
        // addControl makes the band the control's parent, so the control is deleted with the band
        // and its caller must not count on it after that.
        QCOMPARE(own->parentWidget(), band);
        QVERIFY(band->textLabel()->geometry().right() < action->geometry().left());
        QVERIFY(action->geometry().right() < own->geometry().left());
        QVERIFY(own->geometry().right() < close->geometry().left());
        // TabFocus lets Tab reach the control but keeps a mouse click from moving the focus to it.
        QCOMPARE(own->focusPolicy(), Qt::TabFocus);
    }

    // Controls under the text sit in a row below it, from its start, in the
    // order they came, each at its size hint even at a narrow width: none
    // overlaps the text, the heading or another, and no text is cut.
    void controlsUnderText_data()
    {
        QTest::addColumn<NoticeBand::Style>("style");
        QTest::newRow("card") << NoticeBand::Style::card();
        // The card style puts its controls below the text by itself; the in-card style has to be
        // told to through controlsBelow.
        NoticeBand::Style inCard = NoticeBand::Style::inCard();
        inCard.controlsBelow = true;
        QTest::newRow("in card") << inCard;
    }
    void controlsUnderText()
    {
        QFETCH(NoticeBand::Style, style);
        auto window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        auto *band = new NoticeBand(NoticeBand::Kind::warning, QStringLiteral("band"), style, window.get());
        band->setHeading(QStringLiteral("号1 的参考视频没取到"));
        band->setText(QStringLiteral("参考视频的链接打不开,换一条参考,或改用参考场景(图),也可以先跳过这条"));
        // Kept in the order the controls are added, because the loop below compares each one with
        // the one before it.
        QList<QWidget *> controls;
        controls << band->addAction(QStringLiteral("重选参考"), QStringLiteral("band.repick"));
        for (const QString &title : {QStringLiteral("改用参考场景(图)"), QStringLiteral("跳过这条")}) {
            auto *own = new LabelButton(title, LabelButton::Look{}, nullptr);
            band->addControl(own);
            controls << own;
        }
        column->addWidget(band);
        column->addStretch(1);
        window->resize(240, 400);
        window->show();
        TestMain::drainEvents();

        const QRect text = band->textLabel()->geometry();
        QVERIFY(band->headingLabel()->geometry().bottom() < text.top());
        // The leftmost x at which the next control may start: first the text's left edge, then the
        // column just past the control before.
        int left = text.left();
        for (int i = 0; i < controls.size(); ++i) {
            // A widget's geometry is relative to its parent, and a control may sit in a holder
            // inside the band. Adding the parent's origin gives band coordinates, comparable with
            // the text's: a control at (0, 0) in a holder at (12, 60) counts as (12, 60).
            const QRect control = controls.at(i)->geometry().translated(
                controls.at(i)->parentWidget()->mapTo(band, QPoint()));
            QVERIFY2(control.top() > text.bottom(), qPrintable(controls.at(i)->objectName()));
            // Checks both ways at once: the first control starts exactly at the text's left edge,
            // and no later one does.
            QCOMPARE(i == 0, control.left() == text.left());
            QVERIFY(control.left() >= left);
            QVERIFY(control.width() >= controls.at(i)->sizeHint().width());
            QVERIFY(control.height() >= controls.at(i)->sizeHint().height());
            QVERIFY(control.bottom() < band->height());
            // right() is the last column inside, so a control from x 12 that is 80 px wide ends at
            // 91 and the next may start at 92.
            left = control.right() + 1;
        }
        QVERIFY(band->height() >= band->heightForWidth(band->width()));
        const QList<LayoutProblem> problems = checkLayout(window.get());
        QVERIFY2(problems.isEmpty(), qPrintable(describeLayoutProblems(problems)));
    }

    // A card is white, outlined in a line of its kind's ink, its mark in a
    // round badge of the kind's tint and its heading larger and in the
    // style's heading ink; all follow a change of kind.
    void cardLook_data()
    {
        QTest::addColumn<NoticeBand::Kind>("kind");
        QTest::addColumn<QColor>("ink");
        QTest::addColumn<QColor>("tint");
        QTest::newRow("failure") << NoticeBand::Kind::failure << DSColor::danger() << DSColor::dangerTint();
        QTest::newRow("warning") << NoticeBand::Kind::warning << DSColor::warning() << DSColor::warningTint();
    }
    void cardLook()
    {
        QFETCH(NoticeBand::Kind, kind);
        QFETCH(QColor, ink);
        QFETCH(QColor, tint);
        auto window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        NoticeBand::Style style = NoticeBand::Style::card();
        style.headingInk = DSColor::ink();
        style.ink = DSColor::inkTertiary();
        // Neither row tests info, so this is info in both, and the checks at the end can name
        // info's colours directly. A row for info would make it success and those checks would
        // have to change with it.
        const NoticeBand::Kind other = kind == NoticeBand::Kind::info ? NoticeBand::Kind::success
                                                                      : NoticeBand::Kind::info;
        auto *band = new NoticeBand(other, QStringLiteral("band"), style, window.get());
        // Set while the band is still in the other kind, so the mark has to outlast the notice
        // that turns it to the tested one.
        band->setMark(QStringLiteral("!"));
        band->setHeading(QStringLiteral("号2 这条提交后没核实上"));
        band->setNotice(kind, QStringLiteral("去任务看板看一眼再决定"));
        column->addWidget(band);
        column->addStretch(1);
        window->resize(420, 300);
        window->show();
        TestMain::drainEvents();

        QCOMPARE(band->fill(), DSColor::white());
        // The expected line is derived from the kind's ink by the same toneLine helper, so the
        // test holds no colour value of its own.
        QCOMPARE(band->outline(), std::optional<QColor>(DSColor::toneLine(ink)));
        QCOMPARE(band->layout()->contentsMargins().left(), NoticeBand::cardPadding);
        QLabel *heading = band->headingLabel();
        QCOMPARE(textColourOf(heading), DSColor::ink());
        QCOMPARE(heading->font().pointSizeF(), designFont(NoticeBand::cardHeadingPoints).pointSizeF());
        QCOMPARE(textColourOf(band->textLabel()), DSColor::inkTertiary());
        QCOMPARE(band->mark()->text(), QStringLiteral("!"));
        // The style's text ink is inkTertiary here, yet the mark keeps the kind's ink.
        QCOMPARE(textColourOf(band->mark()), ink);

        // The badge: a circle of the kind's tint on the card's white, the
        // mark at its centre, left of the heading.
        QWidget *badge = band->mark()->parentWidget();
        // In a card the mark's parent is the badge and not the band itself. The mark's geometry is
        // therefore in badge coordinates, which is why its centre is compared with the centre of
        // badge->rect().
        QVERIFY(badge != band);
        QCOMPARE(badge->size(), QSize(NoticeBand::badgeSide, NoticeBand::badgeSide));
        QCOMPARE(band->mark()->geometry().center(), badge->rect().center());
        QVERIFY(badge->geometry().right() < heading->geometry().left());
        const QImage drawn = band->grab().toImage();
        const QPoint origin = badge->mapTo(band, QPoint());
        // Samples the tint near the left edge at half height, inside the circle but away from the
        // middle, where the mark is drawn.
        QCOMPARE(drawn.pixelColor(origin + QPoint(5, NoticeBand::badgeSide / 2)), tint);
        // The corner of the badge's square lies outside the circle, so the card's white must show
        // there. Were the side 36, the point (1, 1) would be about 24 px from the centre, well
        // past the radius of 18.
        QCOMPARE(drawn.pixelColor(origin + QPoint(1, 1)), DSColor::white());
        const QList<LayoutProblem> problems = checkLayout(window.get());
        QVERIFY2(problems.isEmpty(), qPrintable(describeLayoutProblems(problems)));

        // The band is painted afresh below, so the new tint has to reach the pixels and not only
        // the properties. The badge's origin is not taken again: a change of kind must leave the
        // badge where it was.
        band->setNotice(other, QStringLiteral("再一次"));
        QCOMPARE(band->outline(), std::optional<QColor>(DSColor::toneLine(DSColor::brandDeep())));
        QCOMPARE(band->fill(), DSColor::white());
        QCOMPARE(textColourOf(heading), DSColor::ink());
        QCOMPARE(band->grab().toImage().pixelColor(origin + QPoint(5, NoticeBand::badgeSide / 2)),
                 DSColor::brandTint());
    }

    // Tab goes from the widget before the band through its action and
    // controls in the order they stand, then to its close button, then on,
    // whatever order they were added in, beside the text or under it, and
    // whether the band was in its window or not while they came.
    void tabReachesTheCloseButtonLast_data()
    {
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<bool>("below");
        QTest::addColumn<bool>("parentless");
        // The close button comes last, first and in the middle, and the final order has no action
        // at all, so the band's own control is the only stop before it.
        const QStringList orders[] = {
            {QStringLiteral("action"), QStringLiteral("own"), QStringLiteral("close")},
            {QStringLiteral("close"), QStringLiteral("action"), QStringLiteral("own")},
            {QStringLiteral("close"), QStringLiteral("own"), QStringLiteral("action")},
            {QStringLiteral("own"), QStringLiteral("close"), QStringLiteral("action")},
            {QStringLiteral("close"), QStringLiteral("own")},
        };
        // Each order gives three rows: controls beside the text, controls under it, and a band
        // made without a parent. Five orders make 15 rows.
        for (const QStringList &order : orders) {
            QTest::addRow("%s", qPrintable(order.join(u','))) << order << false << false;
            QTest::addRow("%s, under the text", qPrintable(order.join(u','))) << order << true << false;
            QTest::addRow("%s, made apart", qPrintable(order.join(u','))) << order << false << true;
        }
    }
    void tabReachesTheCloseButtonLast()
    {
        QFETCH(QStringList, added);
        QFETCH(bool, below);
        QFETCH(bool, parentless);
        auto window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        auto *before = new LabelButton(QStringLiteral("之前"), LabelButton::Look{}, window.get());
        before->setObjectName(QStringLiteral("before"));
        column->addWidget(before);
        NoticeBand::Style style = NoticeBand::Style::inCard();
        style.controlsBelow = below;
        // Without a parent the band is outside the window while its buttons arrive, and joins it
        // only when the column takes it in. Qt orders tabs only between widgets of one window, so
        // the order has to be made again then.
        auto *band = new NoticeBand(NoticeBand::Kind::warning, QStringLiteral("band"), style,
                                    parentless ? nullptr : window.get());
        band->setText(QStringLiteral("系统横幅没开"));
        QStringList expected;
        for (const QString &which : std::as_const(added)) {
            // Left out of the expected list at this point, since the close button's stop is last
            // whenever it was added.
            if (which == QStringLiteral("close")) {
                band->addCloseButton(QStringLiteral("band.close"), QStringLiteral("关闭提示"));
                continue;
            }
            if (which == QStringLiteral("action")) {
                band->addAction(QStringLiteral("重试"), QStringLiteral("band.action"));
            } else {
                auto *own = new LabelButton(QStringLiteral("去系统开启"), LabelButton::Look{}, nullptr);
                own->setObjectName(QStringLiteral("band.own"));
                band->addControl(own);
            }
            // The words in the table double as the ends of the object names: "own" stands for the
            // control named "band.own".
            expected << QStringLiteral("band.") + which;
        }
        // For close, own, action the whole list is band.own, band.action, band.close, after.
        // Ending on the widget behind the band shows that Tab also gets out of it.
        expected << QStringLiteral("band.close") << QStringLiteral("after");
        column->addWidget(band);
        // Has to be made after the band has joined the window. Qt puts a newcomer at the end of
        // the window's Tab chain, so made any earlier it would stand ahead of a band that came
        // without a parent.
        auto *after = new LabelButton(QStringLiteral("之后"), LabelButton::Look{}, window.get());
        after->setObjectName(QStringLiteral("after"));
        column->addWidget(after);
        window->resize(600, 200);
        window->show();
        // Only an active window has a focus widget; without this and the wait below, focusWidget()
        // could be null when the first key is sent.
        QApplication::setActiveWindow(window.get());
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        before->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), before);

        QStringList reached;
        // One key press for each expected stop, so the walk ends on "after" and does not wrap
        // round to the start.
        for (int i = 0; i < expected.size(); ++i) {
            // Each press goes to the widget that has the focus at that moment, so a wrong stop
            // shows in the list at the very step where it happened.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(reached, expected);
    }

    // A control its caller deletes is passed over when the band next orders
    // its tabs (here, as it moves into its window): Qt is never asked to
    // order a widget that is gone.
    void tabPassesOverAControlTakenAway()
    {
        // Turns a matching Qt warning into a failure for the rest of this test. It has to come
        // first, as warnings given before it would not count.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("setTabOrder")));
        auto window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        auto *before = new LabelButton(QStringLiteral("之前"), LabelButton::Look{}, window.get());
        before->setObjectName(QStringLiteral("before"));
        column->addWidget(before);
        // Made without a parent, so the band enters the window only after the control has been
        // deleted, and orders its tabs there with one control fewer than it was given.
        auto *band = new NoticeBand(NoticeBand::Kind::info, QStringLiteral("band"), NoticeBand::Style::inCard());
        band->addCloseButton(QStringLiteral("band.close"), QStringLiteral("关闭提示"));
        auto *own = new LabelButton(QStringLiteral("去看看"), LabelButton::Look{}, nullptr);
        band->addControl(own);
        // Added after the control, so the control's stop would have come before the action's; the
        // chain has to close over the gap that its deletion leaves.
        band->addAction(QStringLiteral("重试"), QStringLiteral("band.action"));
        // Deleting a child widget takes it out of its parent and its layout, but a plain pointer
        // to it kept anywhere else would now dangle.
        delete own;
        column->addWidget(band);
        window->show();
        QApplication::setActiveWindow(window.get());
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        before->setFocus(Qt::TabFocusReason);
        // Two presses from here cover the whole band: the action, then the close button, with
        // nothing in between where the deleted control would have been.
        QTest::keyClick(before, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("band.action"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("band.close"));
    }

    // The band goes while its action's click is on its way.
    void goesWithAClickOnItsWay()
    {
        auto window = std::make_unique<QWidget>();
        auto *band = new NoticeBand(NoticeBand::Kind::failure, QStringLiteral("band"), window.get());
        LabelButton *action = band->addAction(QStringLiteral("重试"), QStringLiteral("band.retry"));
        int said = 0;
        // The window is the context object and outlives the band, so the connection can end only
        // with the action itself.
        connect(action, &QAbstractButton::clicked, window.get(), [&said] { ++said; });
        // A press and a release of Space make up a click from the keyboard. postEvent only queues
        // them and takes ownership, so they must be made with new and are not delivered before
        // drainEvents.
        QCoreApplication::postEvent(action, new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier));
        QCoreApplication::postEvent(action, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier));
        // The action goes with the band as its child, and Qt drops the events still queued for an
        // object that is destroyed. The band also leaves the window's list of children, so the
        // window will not delete it a second time.
        delete band;
        TestMain::drainEvents();
        QCOMPARE(said, 0);
        // The search goes through all levels and the band was the window's one child, so an empty
        // result means that none of its labels or buttons was left behind.
        QVERIFY(window->findChildren<QWidget *>().isEmpty());
    }
};

// The class with Q_OBJECT is defined in a source file and not in a header, so its generated
// meta-object code has to be included here, below the class.
TESSARAN_TEST_MAIN(TestNoticeBand)
#include "tst_noticeband.moc"
