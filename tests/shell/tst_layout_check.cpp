/*
 * Tries out checkLayout, which looks through a widget tree and returns problems holding a path, a
 * description and a geometry. The tests build a small window with a known fault, or with a look
 * that must pass, and search the returned problems for a path ending and a phrase. Windows are
 * shown and exposed before the check, because layouts give widgets their real sizes by then. Text
 * drawn by hand is covered through PaintedCard, which paints with a TextLineCache inside a
 * PaintedText::Card so that the check can report it like a label's text.
 */
#include "client/PaintedText.h"
#include "client/TextLineCache.h"
#include "support/LayoutCheck.h"
#include "support/TestMain.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QVBoxLayout>

namespace {

// A card painted with texts, as painted lists draw them.
struct PaintedLine
{
    // In the card's coordinates, before paintEvent moves the painter by (5, 7).
    QRectF rect;
    QString text;
    // With 1 the text goes through draw; a larger number goes to drawWrapped as its line count.
    int lines = 1;
};

// Draws given texts with no child widgets, so checkLayout can learn of them only from the
// painting. The card's outline is a rectangle of its own, apart from the widget's size, so a text
// can leave the card and still be inside the widget.
class PaintedCard final : public QWidget
{
public:
    PaintedCard(QRectF card, QList<PaintedLine> lines, QWidget *parent)
        : QWidget(parent)
        , m_card(card)
        , m_lines(std::move(lines))
    {
        // Paths are built from object names; paintedTexts looks for "top/card".
        setObjectName(QStringLiteral("card"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Painted through a moved painter, as a delegate draws a row.
        painter.translate(5, 7);
        // Needs a name: it has to live until the loop is done, and an unnamed temporary would end
        // on this line. It is made after the translate, so the card and its texts are given in the
        // same moved coordinates.
        const PaintedText::Card inside(painter, m_card);
        for (const PaintedLine &line : m_lines) {
            if (line.lines > 1)
                m_cache.drawWrapped(painter, line.rect, line.text, font(), line.lines);
            else
                m_cache.draw(painter, line.rect, line.text, font());
        }
    }

private:
    QRectF m_card;
    QList<PaintedLine> m_lines;
    TextLineCache m_cache;
};

} // namespace

// Lets QList<PaintedLine> be a column type for addColumn and QFETCH. It has to stand before their
// first use and outside the unnamed namespace, since it specialises a Qt template.
Q_DECLARE_METATYPE(QList<PaintedLine>)

// The geometry check itself, over small windows built for each fault it
// must find and each look it must let pass.
class TestLayoutCheck : public QObject
{
    Q_OBJECT

private:
    // True when a single problem matches both parts; a path from one and a phrase from another do
    // not add up. The path is compared by its ending, so "text" finds "top/text", and an empty
    // path matches any problem.
    static bool mentions(const QList<LayoutProblem> &problems, const QString &path, const QString &what)
    {
        return std::any_of(problems.cbegin(), problems.cend(), [&](const LayoutProblem &p) {
            return p.path.endsWith(path) && p.what.contains(what);
        });
    }

    // The caller owns the window, and the window owns the widgets made with it as parent, so the
    // raw pointers in the tests stay valid until the test returns. The name "top" begins the paths
    // the tests look for.
    static std::unique_ptr<QWidget> window(int width, int height)
    {
        auto top = std::make_unique<QWidget>();
        top->setObjectName(QStringLiteral("top"));
        top->resize(width, height);
        return top;
    }

private Q_SLOTS:
    // Guards against false alarms: a harmless "&" in a label, a placeholder, an elided text,
    // symbols on a button and a thin bar must together give no problem.
    void aTidyWindowPasses()
    {
        auto top = window(400, 200);
        auto *column = new QVBoxLayout(top.get());
        auto *title = new QLabel(QStringLiteral("人设与对标 A&B"), top.get());
        title->setObjectName(QStringLiteral("title"));
        column->addWidget(title);
        auto *edit = new QLineEdit(top.get());
        edit->setPlaceholderText(QStringLiteral("搜索昵称 / 抖音号"));
        column->addWidget(edit);
        auto *elided = new QLabel(top.get());
        // An explicit minimum overrides the one the label derives from its text, so the long text
        // set later does not force the window wider.
        elided->setMinimumWidth(1);
        column->addWidget(elided);
        column->addWidget(new QPushButton(QStringLiteral("保存 ✓ ▾"), top.get()));
        // A thin busy bar sized on purpose below its style's hint.
        auto *busy = new QProgressBar(top.get());
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setFixedSize(40, 6);
        column->addWidget(busy);
        column->addStretch();
        top->show();
        QVERIFY(QTest::qWaitForWindowExposed(top.get()));
        // Elided after exposure, because the label has its final width only then. The 200
        // characters are cut to that width and end in "…", which is what makes the cut acceptable.
        elided->setText(elided->fontMetrics().elidedText(QString(200, u'长'), Qt::ElideRight, elided->width()));
        const QList<LayoutProblem> problems = checkLayout(top.get());
        QVERIFY2(problems.isEmpty(), qPrintable(describeLayoutProblems(problems)));
    }

    void aSquashedLabelFails()
    {
        auto top = window(300, 200);
        auto *label = new QLabel(QStringLiteral("借谁的人设"), top.get());
        label->setObjectName(QStringLiteral("row"));
        // No layout manages this window, so the geometry stays as set; 6 px is too low for a line
        // of text.
        label->setGeometry(0, 0, 200, 6);
        top->show();
        QVERIFY(QTest::qWaitForWindowExposed(top.get()));
        const QList<LayoutProblem> problems = checkLayout(top.get());
        QVERIFY2(mentions(problems, QStringLiteral("top/row"), QStringLiteral("shorter than")),
                 qPrintable(describeLayoutProblems(problems)));
        // first() needs a list that is not empty; the check above leaves the test when nothing was
        // found.
        QCOMPARE(problems.first().geometry, QRect(0, 0, 200, 6));
    }

    void overlappingSiblingsFail()
    {
        auto top = window(300, 200);
        auto *a = new QLabel(QStringLiteral("一"), top.get());
        a->setObjectName(QStringLiteral("a"));
        a->setGeometry(0, 0, 100, 40);
        auto *b = new QLabel(QStringLiteral("二"), top.get());
        b->setObjectName(QStringLiteral("b"));
        // The first label covers x 0 to 99 and y 0 to 39, this one x 50 to 149 and y 10 to 49, so
        // they share an area of 50 by 30 px.
        b->setGeometry(50, 10, 100, 40);
        // A badge over a corner is drawn there on purpose.
        auto *badge = new QLabel(QStringLiteral("3"), top.get());
        badge->setObjectName(QStringLiteral("tab.badge"));
        // Covers x 90 to 109 and y 0 to 19, so it really crosses the first label's corner and
        // would be reported if badges were not let through.
        badge->setGeometry(90, 0, 20, 20);
        top->show();
        QVERIFY(QTest::qWaitForWindowExposed(top.get()));
        const QList<LayoutProblem> problems = checkLayout(top.get());
        QVERIFY2(mentions(problems, QStringLiteral("top/a"), QStringLiteral("overlaps top/b")),
                 qPrintable(describeLayoutProblems(problems)));
        // Looked for from both sides, since an overlap can be filed under either of the two
        // widgets.
        QVERIFY(!mentions(problems, QStringLiteral("top/tab.badge"), QStringLiteral("overlaps")));
        QVERIFY(!mentions(problems, QStringLiteral("top/a"), QStringLiteral("overlaps top/tab.badge")));
    }

    void textCutWithoutAnEllipsisFails()
    {
        auto top = window(300, 200);
        // A QLabel does not elide by itself: 40 wide characters in 120 px are simply clipped. The
        // elided label in aTidyWindowPasses is narrow too, but its text ends in "…".
        auto *label = new QLabel(QString(40, u'长'), top.get());
        label->setObjectName(QStringLiteral("headline"));
        label->setMinimumWidth(1);
        label->setGeometry(0, 0, 120, 30);
        top->show();
        QVERIFY(QTest::qWaitForWindowExposed(top.get()));
        const QList<LayoutProblem> problems = checkLayout(top.get());
        QVERIFY2(mentions(problems, QStringLiteral("top/headline"), QStringLiteral("cut without an ellipsis")),
                 qPrintable(describeLayoutProblems(problems)));
    }

    void aListThatScrollsBeforeItMayGrowFails()
    {
        auto top = window(300, 400);
        auto *column = new QVBoxLayout(top.get());
        auto *content = new QWidget;
        // Larger than the list in both directions: 400 is wider than the 300 px window, and 300 is
        // higher than the list's maximum of 220. That gives the two faults checked below.
        content->setMinimumSize(400, 300);
        auto *list = new QScrollArea(top.get());
        list->setObjectName(QStringLiteral("results"));
        list->setWidgetResizable(true);
        list->setMaximumHeight(220);
        list->setWidget(content);
        column->addWidget(list);
        // The stretch factor of 1 draws the spare height to this empty space, so the list stays
        // low although there is room to grow.
        column->addStretch(1);
        // setFixedHeight sets both limits to 80, and the next line lifts the maximum again,
        // leaving 80 to 220. In the reverse order the maximum would end at 80 and the list could
        // not grow.
        list->setFixedHeight(80);
        list->setMaximumHeight(220);
        top->show();
        QVERIFY(QTest::qWaitForWindowExposed(top.get()));
        const QList<LayoutProblem> problems = checkLayout(top.get());
        QVERIFY2(mentions(problems, QStringLiteral("top/results"), QStringLiteral("may grow to 220")),
                 qPrintable(describeLayoutProblems(problems)));
        QVERIFY2(mentions(problems, QStringLiteral("top/results"), QStringLiteral("scrolls sideways")),
                 qPrintable(describeLayoutProblems(problems)));
    }

    void aScrollBarWithNothingToScrollFails()
    {
        auto top = window(300, 400);
        auto *column = new QVBoxLayout(top.get());
        auto *content = new QWidget;
        // Easily fits into a 300x400 window, so a bar that is forced to show has no range.
        content->setMinimumSize(100, 50);
        auto *list = new QScrollArea(top.get());
        list->setObjectName(QStringLiteral("list"));
        list->setWidgetResizable(true);
        list->setWidget(content);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        column->addWidget(list);
        top->show();
        QVERIFY(QTest::qWaitForWindowExposed(top.get()));
        QList<LayoutProblem> problems = checkLayout(top.get());
        QVERIFY2(mentions(problems, QStringLiteral("top/list"), QStringLiteral("vertical scroll bar with nothing to scroll")),
                 qPrintable(describeLayoutProblems(problems)));
        // Shown as needed, or with something to scroll: no problem.
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        problems = checkLayout(top.get());
        QVERIFY2(problems.isEmpty(), qPrintable(describeLayoutProblems(problems)));
        // Now higher than the window, so the same forced bar has something to scroll: the fault is
        // the empty range, not the policy.
        content->setMinimumSize(100, 2000);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        problems = checkLayout(top.get());
        QVERIFY2(problems.isEmpty(), qPrintable(describeLayoutProblems(problems)));
    }

    // A name from outside shown otherwise than it reads.
    void aShownTextThatDiffersFails_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("differs");
        // A single "&" marks the next character as a shortcut and is not drawn, so "A&B" appears
        // as "AB". A doubled one is drawn as one "&", which is how a text is escaped on purpose,
        // so it is no fault.
        QTest::newRow("button mnemonic") << "button" << "A&B" << true;
        QTest::newRow("button escaped") << "button" << "A&&B" << false;
        QTest::newRow("button trailing") << "button" << "A&" << false;
        QTest::newRow("tab mnemonic") << "tab" << "A&B" << true;
        QTest::newRow("tab escaped") << "tab" << "A&&B" << false;
        QTest::newRow("menu item mnemonic") << "menu" << "A&B" << true;
        QTest::newRow("menu item escaped") << "menu" << "A&&B" << false;
        // A label treats "&" as a shortcut mark only when it has a buddy, so the same text is fine
        // here and a fault in the last row.
        QTest::newRow("label plain &") << "label" << "A&B" << false;
        // The default text format guesses: this string looks like rich text and is shown as a bold
        // "A". With the plain text format, as in the next row, the tags are shown as written.
        QTest::newRow("label taken for markup") << "label" << "<b>A</b>" << true;
        QTest::newRow("label plain text") << "plain label" << "<b>A</b>" << false;
        QTest::newRow("buddied label") << "buddy" << "A&B" << true;
    }

    void aShownTextThatDiffersFails()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(bool, differs);
        auto top = window(400, 200);
        auto *column = new QVBoxLayout(top.get());
        // Stays null for the menu, which is a window of its own and does not go into the column.
        QWidget *shown = nullptr;
        std::unique_ptr<QMenu> menu;
        if (kind == QLatin1String("button")) {
            shown = new QPushButton(text, top.get());
        } else if (kind == QLatin1String("tab")) {
            auto *tabs = new QTabBar(top.get());
            tabs->addTab(text);
            shown = tabs;
        } else if (kind == QLatin1String("menu")) {
            menu = std::make_unique<QMenu>();
            menu->setObjectName(QStringLiteral("text"));
            menu->addAction(text);
        } else {
            auto *label = new QLabel(text, top.get());
            if (kind == QLatin1String("plain label"))
                label->setTextFormat(Qt::PlainText);
            // The line edit is there just to be the buddy; it is what turns the label's "&" into a
            // shortcut mark.
            if (kind == QLatin1String("buddy"))
                label->setBuddy(new QLineEdit(top.get()));
            shown = label;
        }
        if (shown) {
            shown->setObjectName(QStringLiteral("text"));
            column->addWidget(shown);
        }
        column->addStretch(1);
        top->show();
        QVERIFY(QTest::qWaitForWindowExposed(top.get()));
        // The cast gives both branches the type QWidget *, which the conditional operator needs.
        // For the menu row the menu itself is checked instead of the window.
        const QList<LayoutProblem> problems = checkLayout(menu ? static_cast<QWidget *>(menu.get()) : top.get());
        // The problem quotes the text as it was set, so the row "A&B" looks for that and not for
        // "AB". Comparing with the expected value catches a missing report as well as a false one.
        QCOMPARE(mentions(problems, QStringLiteral("text"), QStringLiteral("for the text \"") + text + u'"'), differs);
    }

    void missingGlyphs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("latin") << QStringLiteral("Tessaran A&B 123") << true;
        // These characters may come from a font other than the application's own; text drawn
        // through such a fallback counts as drawn.
        QTest::newRow("chinese through the fallback") << QStringLiteral("从爆款广场选,借谁的人设") << true;
        QTest::newRow("symbols") << QStringLiteral("✓ ▾ ↻ ★ … ·") << true;
        // One character without a glyph is enough to fail the row, although the Chinese text after
        // it can be drawn.
        QTest::newRow("flame emoji") << QStringLiteral("🔥 从爆款广场选") << false;
        QTest::newRow("private use") << QString(QChar(0xE000)) << false;
    }

    void missingGlyphs()
    {
        QFETCH(QString, text);
        QFETCH(bool, drawn);
        // The leading :: is needed: inside the class the plain name means this test slot, which
        // hides the free function.
        QCOMPARE(::missingGlyphs(text, QApplication::font()).isEmpty(), drawn);
    }

    // Texts painted by lists and cards: each inside its card, apart from
    // the others, cut only with "…", every character drawn.
    void paintedTexts_data()
    {
        QTest::addColumn<QList<PaintedLine>>("lines");
        // An empty string means that no problem at all may be found; otherwise it is a phrase that
        // one problem must contain.
        QTest::addColumn<QString>("problem");
        const QRectF card(0, 0, 200, 80);
        const QString longName = QStringLiteral("周宁聊副业 · 凌晨四点的面点铺子里藏着整条街的烟火气");
        // The second text ends at x 130 and the third begins at 134, both lie below the first,
        // which ends at y 28, and nothing leaves the 200x80 card. The long name is cut, but with
        // an ellipsis.
        QTest::newRow("tidy") << QList<PaintedLine>{{QRectF(10, 8, 180, 20), longName},
                                                    {QRectF(10, 30, 120, 40), longName, 2},
                                                    {QRectF(134, 30, 56, 20), QStringLiteral("7·29 批次")}}
                              << QString();
        // Runs from x -60 to 60, so it starts left of the card.
        QTest::newRow("outside its card") << QList<PaintedLine>{{QRectF(-60, 8, 120, 20), QStringLiteral("批次")}}
                                          << QStringLiteral("lies outside its card");
        // Begins inside the card at y 64 but may reach 124, past the bottom at 80.
        QTest::newRow("below its card") << QList<PaintedLine>{{QRectF(10, 64, 180, 60), longName, 4}}
                                        << QStringLiteral("lies outside its card");
        // The second text covers x 100 to 180 and y 12 to 32, crossing the first, which reaches x
        // 190 and y 28.
        QTest::newRow("over another") << QList<PaintedLine>{{QRectF(10, 8, 180, 20), longName},
                                                            {QRectF(100, 12, 80, 20), QStringLiteral("未分批")}}
                                      << QStringLiteral("overlaps painted text");
        // In 3 px not even the "…" fits, so the cut cannot be marked.
        QTest::newRow("no room for an ellipsis") << QList<PaintedLine>{{QRectF(10, 8, 3, 20), longName}}
                                                 << QStringLiteral("cut without an ellipsis");
        QTest::newRow("a character without a glyph")
            << QList<PaintedLine>{{QRectF(10, 8, 180, 20), QStringLiteral("账号 \U000F0000")}}
            << QStringLiteral("without a glyph");
    }

    void paintedTexts()
    {
        QFETCH(QList<PaintedLine>, lines);
        QFETCH(QString, problem);
        auto top = window(260, 140);
        auto *painted = new PaintedCard(QRectF(0, 0, 200, 80), lines, top.get());
        // Larger than the card: moved by (5, 7) the card ends at (205, 87), inside 240x120, so the
        // widget's edge does not cut it.
        painted->setGeometry(10, 10, 240, 120);
        top->show();
        QVERIFY(QTest::qWaitForWindowExposed(top.get()));
        const QList<LayoutProblem> problems = checkLayout(top.get());
        if (problem.isEmpty())
            QVERIFY2(problems.isEmpty(), qPrintable(describeLayoutProblems(problems)));
        else
            QVERIFY2(mentions(problems, QStringLiteral("top/card"), problem), qPrintable(describeLayoutProblems(problems)));
        // Watching is state outside this test's objects; it must be off again once the check is
        // over, so that later painting is not recorded.
        QVERIFY(!PaintedText::watching());
    }

    // A scroll area that does not scroll along an axis keeps what it holds
    // inside its view on that axis: a child past the view, and the text the
    // edge cuts off, are faults; one that scrolls there shows the rest.
    void aChildPastAViewThatDoesNotScrollFails_data()
    {
        QTest::addColumn<int>("contentWidth");
        QTest::addColumn<bool>("scrollsSideways");
        QTest::addColumn<bool>("painted");
        QTest::addColumn<QStringList>("problems");
        // The phrase stops before the number, since how far the text reaches depends on the font.
        // The content's overhang is fixed, so its phrase names the 120 px.
        const QString label = QStringLiteral("text \"约 9 分钟\" is cut off by the view of top/pane: it reaches ");
        const QString painted = QStringLiteral("painted text \"约 9 分钟\" is cut off by the view of top/pane: it reaches ");
        const QString content = QStringLiteral("reaches 120 px past the right edge of the view of top/pane");
        QTest::newRow("fits") << 280 << false << false << QStringList();
        QTest::newRow("fits, painted") << 280 << false << true << QStringList();
        // Two faults are expected: the content reaches past the view, and the text in it is cut
        // off.
        QTest::newRow("wider") << 400 << false << false << QStringList{content, label};
        QTest::newRow("wider, painted") << 400 << false << true << QStringList{content, painted};
        QTest::newRow("wider, scrolls sideways") << 400 << true << false
                                                 << QStringList{QStringLiteral("scrolls sideways")};
    }

    void aChildPastAViewThatDoesNotScrollFails()
    {
        QFETCH(int, contentWidth);
        QFETCH(bool, scrollsSideways);
        QFETCH(bool, painted);
        QFETCH(QStringList, problems);
        auto top = window(280, 200);
        auto *column = new QVBoxLayout(top.get());
        // With no margins and no frame the view is exactly as wide as the window. Content of 280
        // then just fits, and 400 reaches 400 - 280 = 120 px past the edge.
        column->setContentsMargins(0, 0, 0, 0);
        auto *pane = new QScrollArea(top.get());
        pane->setObjectName(QStringLiteral("pane"));
        pane->setFrameShape(QFrame::NoFrame);
        pane->setWidgetResizable(true);
        pane->setHorizontalScrollBarPolicy(scrollsSideways ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("content"));
        // A resizable scroll area fits its widget to the view but not below the widget's minimum,
        // so this width alone decides whether the content overhangs.
        content->setMinimumWidth(contentWidth);
        auto *row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        // Pushes the text to the right end of the content, where the overhang is. In the painted
        // row with 400 px the card widget starts at x 240 and its text at 240 + 5 + 60 = 305, past
        // the view's edge at 280.
        row->addStretch(1);
        if (painted) {
            auto *cardWidget = new PaintedCard(QRectF(0, 0, 150, 40), {{QRectF(60, 8, 80, 20), QStringLiteral("约 9 分钟")}}, content);
            // Room for the 150x40 card after its move by (5, 7), which ends at (155, 47); the
            // widget itself therefore cuts nothing.
            cardWidget->setFixedSize(160, 50);
            row->addWidget(cardWidget);
        } else {
            auto *duration = new QLabel(QStringLiteral("约 9 分钟"), content);
            duration->setObjectName(QStringLiteral("duration"));
            row->addWidget(duration);
        }
        pane->setWidget(content);
        column->addWidget(pane);
        top->show();
        QVERIFY(QTest::qWaitForWindowExposed(top.get()));
        const QList<LayoutProblem> found = checkLayout(top.get());
        if (problems.isEmpty())
            QVERIFY2(found.isEmpty(), qPrintable(describeLayoutProblems(found)));
        // The empty path accepts a problem from any widget, because the content and the text are
        // reported under different ones.
        for (const QString &problem : problems)
            QVERIFY2(mentions(found, QString(), problem), qPrintable(describeLayoutProblems(found)));
        // What can be scrolled into view is not lost, so the sideways scrolling is reported but
        // the text is not called cut off.
        if (scrollsSideways)
            QVERIFY2(!mentions(found, QString(), QStringLiteral("cut off")), qPrintable(describeLayoutProblems(found)));
    }

    void aTofuButtonFails()
    {
        auto top = window(300, 100);
        auto *button = new QPushButton(QStringLiteral("🔥 从爆款广场选"), top.get());
        button->setObjectName(QStringLiteral("pick"));
        // Gives the button the size its text asks for, so that a tight fit is not what this test
        // sets up.
        button->adjustSize();
        top->show();
        QVERIFY(QTest::qWaitForWindowExposed(top.get()));
        const QList<LayoutProblem> problems = checkLayout(top.get());
        // The problem names the whole code point U+1F525, though a QString stores it as the two
        // halves D83D and DD25.
        QVERIFY2(mentions(problems, QStringLiteral("top/pick"), QStringLiteral("U+1F525")),
                 qPrintable(describeLayoutProblems(problems)));
    }
};

TESSARAN_TEST_MAIN(TestLayoutCheck)
#include "tst_layout_check.moc"
