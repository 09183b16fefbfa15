#include "RootTestEnvironment.h"
#include "accounts/AccountsService.h"
#include "client/APIClient.h"
#include "client/ChargeLedger.h"
#include "client/KeychainTokenStore.h"
#include "client/OnWorker.h"
#include "client/SanitizerBuild.h"
#include "client/SessionPeriod.h"
#include "client/Spawn.h"
#include "client/SpawnedTasks.h"
#include "credits/PayService.h"
#include "scripted/MockAccountsService.h"
#include "scripted/MockCopywritingService.h"
#include "scripted/MockLoginService.h"
#include "scripted/MockSquareService.h"
#include "scripted/MockVideoService.h"
#include "shell/AppState.h"
#include "shell/GateView.h"
#include "shell/RootView.h"
#include "shell/UserProfileService.h"
#include "support/FakeClock.h"
#include "support/ScreenSizes.h"
#include "support/TestMain.h"

#include <QDeadlineTimer>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QHash>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSet>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

#ifdef TESSARAN_ADDRESS_SANITIZER
#include <sanitizer/common_interface_defs.h>
#endif

// A restless user on the scripted back-end: from a seed, each step picks
// one of the things a person can do on the screen in front of them (a
// section shortcut, a button, a row, a tab, a field typed into or cleared, a
// list scrolled to its end, a key, Tab to a control and Space or Return on
// it, Escape on a sheet), interleaved with
// turns of the event loop and jumps of the period's clock so that loops and
// polls run between them; now and then the user signs out (and the scripted
// login signs in again) or the back-end rejects the token. Every step is
// printed as it is taken, so a sanitizer report, an escaped task or a crash
// shows the seed and the steps that led to it; the same seed replays them.
// The video back-end loses the answer of every third charged request, the
// accounts back-end that of every third add, benchmark attach and charged
// re-analysis, and the copywriting back-end that of the first copy start and
// of the first refine round of each period (as under "-uiTestLostAnswers"; a
// low balance stops the other rounds), so the views of a request whose
// outcome is unknown come up too.
//
// TESSARAN_TOUR_SEEDS ("1,2,3") and TESSARAN_TOUR_STEPS replace the fixed
// seeds and the tour length for a local soak; TESSARAN_TOUR_DELAY_MS delays
// every scripted call ("-uiTestMockDelayMs").

namespace {

// Watches the user's ledger of charged requests for a request sent again
// while an earlier one of its kind and key is of unknown outcome (its answer
// lost, or on the wire when its period ended) and was never settled: only a
// clear answer, evidence or the user's warned release settles it, so such a
// send is a second charge nobody agreed to. The renewal is left out: it
// sends its request id again on purpose, and the back-end makes one renewal
// of an id.
class SecondChargeWatch final : public QObject
{
public:
    explicit SecondChargeWatch(ChargeLedger &ledger)
        : m_ledger(ledger)
    {
        connect(&ledger, &ChargeLedger::changed, this, &SecondChargeWatch::seen);
    }

    const QStringList &faults() const { return m_faults; }
    int sentAgainAfterRelease() const { return m_released; }
    int lostSeen() const { return int(m_lostSeen.size()); }

private:
    struct Was
    {
        bool lost = false;
        SessionPeriod::Number period = 0;
    };

    void seen(const QString &kind, const QString &key)
    {
        const QString id = kind + QLatin1Char('\n') + key;
        const std::optional<LedgerEntry> entry = m_ledger.find(kind, key);
        if (!entry) {
            if (m_was.remove(id) && m_lostSeen.contains(id))
                m_settledAfterLoss.insert(id);
            return;
        }
        if (m_ledger.isLost(kind, key)) {
            m_was.insert(id, Was{true, 0});
            m_lostSeen.insert(id);
            return;
        }
        const auto was = m_was.constFind(id);
        const bool unknown = was != m_was.cend() && (was->lost || was->period != SessionPeriod::current());
        if (unknown && kind != QLatin1String("accounts.renew"))
            m_faults.append(QStringLiteral("%1 %2 sent again at step %3 with its earlier outcome unknown")
                                .arg(kind, key)
                                .arg(currentStep()));
        if (m_settledAfterLoss.remove(id))
            ++m_released;
        m_was.insert(id, Was{false, SessionPeriod::current()});
    }

    static int currentStep();

    ChargeLedger &m_ledger;
    QHash<QString, Was> m_was;
    QSet<QString> m_lostSeen;
    QSet<QString> m_settledAfterLoss;
    QStringList m_faults;
    int m_released = 0;
};

struct TourState
{
    quint64 seed = 0;
    int step = 0;
    int steps = 0;
};
TourState g_tour;

int SecondChargeWatch::currentStep()
{
    return g_tour.step;
}

void printReplay()
{
    std::fprintf(stderr, "\n*** tour failed: seed %llu at step %d of %d; replay with TESSARAN_TOUR_SEEDS=%llu "
                         "TESSARAN_TOUR_STEPS=%d\n",
                 static_cast<unsigned long long>(g_tour.seed), g_tour.step, g_tour.steps,
                 static_cast<unsigned long long>(g_tour.seed), g_tour.steps);
    std::fflush(stderr);
}

QtMessageHandler g_previousHandler = nullptr;

void tourMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg)
        printReplay();
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// Links and files the program hands to the desktop open nothing here.
class UrlSink : public QObject
{
    Q_OBJECT

public:
    int opened = 0;

public Q_SLOTS:
    void open(const QUrl &) { ++opened; }
};

// The numbers of a list such as "1,2,3".
QList<int> listedInts(const QByteArray &text)
{
    QList<int> out;
    for (const QByteArray &part : text.split(',')) {
        bool ok = false;
        const int value = part.trimmed().toInt(&ok);
        if (ok)
            out.append(value);
    }
    return out;
}

QList<int> envInts(const char *name, QList<int> fallback)
{
    const QList<int> out = listedInts(qgetenv(name));
    return out.isEmpty() ? fallback : out;
}

QString describe(const QWidget *w)
{
    QStringList path;
    for (const QWidget *p = w; p; p = p->parentWidget()) {
        if (!p->objectName().isEmpty())
            path.prepend(p->objectName());
        if (p->isWindow())
            break;
    }
    QString name = path.join(u'/');
    if (name.isEmpty())
        name = QString::fromLatin1(w->metaObject()->className());
    if (const auto *button = qobject_cast<const QAbstractButton *>(w); button && !button->text().isEmpty())
        name += QStringLiteral(" \"") + button->text().left(20) + u'"';
    return name;
}

// A click or key as a person gives it, press then release; the release
// goes nowhere when the press took the widget away.
void click(QWidget *w, QPoint pos, bool twice = false)
{
    QPointer<QWidget> guard(w);
    QTest::mousePress(w, Qt::LeftButton, {}, pos);
    if (guard)
        QTest::mouseRelease(guard, Qt::LeftButton, {}, pos);
    if (twice && guard)
        QTest::mouseDClick(guard, Qt::LeftButton, {}, pos);
}

void key(QWidget *w, Qt::Key k, Qt::KeyboardModifiers modifiers = {})
{
    QPointer<QWidget> guard(w);
    QTest::keyPress(w, k, modifiers);
    if (guard)
        QTest::keyRelease(guard, k, modifiers);
}

bool reachable(const QWidget *w)
{
    return w->isVisible() && w->isEnabled() && w->width() > 0 && w->height() > 0;
}

// The scripted square with a tag tree too wide for its rows: more root tags
// than the row shows (the row's "更多 ▾" menu) and a root tag with more sub
// tags than its row shows (the sub row's "更多 ▾" panel).
class WideSquareService final : public SquareService
{
public:
    QCoro::Task<QList<TagNode>> fetchTags(CancelToken cancel) override
    {
        const std::shared_ptr<MockSquareService> inner = m_inner;
        QList<TagNode> tags = co_await inner->fetchTags(cancel);
        QList<TagNode> many;
        for (int i = 0; i < 9; ++i)
            many.append(TagNode{QStringLiteral("细分%1").arg(i + 1), 3001 + i, 9 - i, {}});
        tags.insert(std::min<qsizetype>(2, tags.size()), TagNode{QStringLiteral("生活"), 3000, 9, many});
        for (int i = 0; i < 6; ++i)
            tags.append(TagNode{QStringLiteral("分类%1").arg(i + 1), 4000 + 10 * i, 1, {}});
        co_return tags;
    }

    QCoro::Task<QString> fetchPreviewURL(QString itemId, CancelToken cancel) override
    {
        const std::shared_ptr<MockSquareService> inner = m_inner;
        co_return co_await inner->fetchPreviewURL(std::move(itemId), std::move(cancel));
    }

    QCoro::Task<SquareVideoPage> fetchPage(qint64 date, qint64 page, qint64 pageSize, qint64 subType, qint64 rootTag,
                                           QList<qint64> subTags, QString keyword, bool withTotal,
                                           CancelToken cancel) override
    {
        const std::shared_ptr<MockSquareService> inner = m_inner;
        co_return co_await inner->fetchPage(date, page, pageSize, subType, rootTag, std::move(subTags),
                                            std::move(keyword), withTotal, std::move(cancel));
    }

private:
    std::shared_ptr<MockSquareService> m_inner = std::make_shared<MockSquareService>(&Clock::system());
};

// Counts what the event loop delivers, timer ticks aside, while it lives.
class EventCount : public QObject
{
public:
    EventCount() { QCoreApplication::instance()->installEventFilter(this); }

    quint64 delivered = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::Timer)
            ++delivered;
        return false;
    }
};

// A turn of the process that takes no real time of its own: the work on the
// program's worker threads ends, then posted events, deferred deletions and
// the fake-clock timers that are due run (none without a clock: its time
// stands still). True when the turn delivered anything or left a timer due:
// another turn may deliver more.
bool turnOnce(FakeClock *clock, const EventCount &events)
{
    workerPool().waitForDone(10000);
    decodePool().waitForDone(10000);
    const quint64 before = events.delivered;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (clock)
        clock->runDue();
    QCoreApplication::processEvents();
    if (events.delivered != before)
        return true;
    const qint64 next = clock ? clock->nextDeadlineMs() : -1;
    return next >= 0 && next <= clock->elapsedMs();
}

// How a user reaches a surface: the section it lives in (1…5, 0 for
// anywhere) and the widgets clicked on the way, named by identifier
// patterns. "cell:VIEW:COLUMN" clicks the first row of an item view at that
// column ("cell:VIEW:COLUMN:ROW" that row, counted from the end when
// negative), "hover:NAME" rests the pointer over a shown item of the view (or
// the widget) named so, "type:NAME" types into the field, presses Return and
// reads the answer for a second, "signout" signs out (the scripted sign-in
// comes back), once an errand. The tour takes the next step of the route
// it can take now (passing over steps taken already by other means), so a
// route picks up wherever the user stands; with none to take, a route that
// has begun waits on its "wait:NAME" step while the control named so is shown
// greyed out (twenty seconds at a time, four times at most: a check that takes
// its minute), and a route that gets stuck waits a little, then starts again.
struct Errand
{
    QString surface;
    int section;
    QStringList route;
};

const QList<Errand> &errands()
{
    // Copies to review: a batch started for every account.
    static const QStringList copies{QStringLiteral("copy\\.tab\\.launch"), QStringLiteral("copy\\.selectall"),
                                    QStringLiteral("copy\\.mode\\.random"), QStringLiteral("copy\\.start")};
    static const QList<Errand> list{
        {QStringLiteral("acct.sheet"), 2, {QStringLiteral("cell:accounts.rows:7")}},
        {QStringLiteral("acct.sheet.body.persona"), 2, {QStringLiteral("cell:accounts.rows:7"), QStringLiteral("acct\\.sheet\\.tab\\.persona")}},
        {QStringLiteral("acct.sheet.body.prefs"), 2, {QStringLiteral("cell:accounts.rows:7"), QStringLiteral("acct\\.sheet\\.tab\\.prefs")}},
        {QStringLiteral("acct.sheet.body.sub"), 2, {QStringLiteral("cell:accounts.rows:7"), QStringLiteral("acct\\.sheet\\.tab\\.sub")}},
        {QStringLiteral("voice.sheet"), 2, {QStringLiteral("cell:accounts.rows:7"), QStringLiteral("acct\\.sheet\\.tab\\.prefs"), QStringLiteral("prefs\\.sheet\\.voice")}},
        {QStringLiteral("avatar.sheet"), 2, {QStringLiteral("cell:accounts.rows:7"), QStringLiteral("acct\\.sheet\\.tab\\.prefs"), QStringLiteral("prefs\\.sheet\\.avatar")}},
        {QStringLiteral("ref.sheet"), 2, {QStringLiteral("cell:accounts.rows:7"), QStringLiteral("acct\\.sheet\\.tab\\.prefs"), QStringLiteral("prefs\\.sheet\\.ref")}},
        // An add whose answer was lost (the period's first) is sent again
        // only after its warned confirmation; the sheet itself ("addsheet")
        // is on the way.
        {QStringLiteral("addsheet.againLayer"), 2, {QStringLiteral("accounts\\.add"), QStringLiteral("addsheet\\.search"), QStringLiteral("addsheet\\.pick\\.[^.]+"), QStringLiteral("addsheet\\.confirm"), QStringLiteral("addsheet\\.unknown\\.[^.]+\\.again")}},
        // The persona sheet, on the way to an attach whose answer was lost
        // (the first of the period), which asks before it is sent again.
        {QStringLiteral("persona.againLayer"), 2, {QStringLiteral("cell:accounts.rows:3"), QStringLiteral("persona\\.addbench"), QStringLiteral("persona\\.benchsearch"), QStringLiteral("persona\\.benchadd\\..+"), QStringLiteral("persona\\.benchunknown\\..+\\.again")}},
        {QStringLiteral("batchborrow.sheet"), 2, {QStringLiteral("accounts\\.checkall"), QStringLiteral("accounts\\.batchborrow")}},
        {QStringLiteral("batchbenchmark.sheet"), 2, {QStringLiteral("accounts\\.checkall"), QStringLiteral("accounts\\.batchbenchmark")}},
        {QStringLiteral("bprefs.sheet"), 2, {QStringLiteral("accounts\\.checkall"), QStringLiteral("accounts\\.batch\\.prefs")}},
        {QStringLiteral("accounts.renewConfirm"), 2, {QStringLiteral("accounts\\.checkall"), QStringLiteral("accounts\\.batch\\.renew")}},
        {QStringLiteral("copy.startpanel"), 3, {QStringLiteral("copy\\.tab\\.launch")}},
        {QStringLiteral("copy.selectbytag.menu"), 3, {QStringLiteral("copy\\.tab\\.launch"), QStringLiteral("copy\\.selectbytag")}},
        {QStringLiteral("refine.sheet"), 3, copies + QStringList{QStringLiteral("copy\\.tab\\.review"), QStringLiteral("review\\.g[0-9]+\\.c[0-9]+\\.refine")}},
        {QStringLiteral("edit.sheet"), 3, copies + QStringList{QStringLiteral("copy\\.tab\\.review"), QStringLiteral("review\\.g[0-9]+\\.c[0-9]+\\.edit")}},
        // A round after one whose answer was lost asks first (the surface
        // "refine.againLayer", see everySurface()).
        {QStringLiteral("refine.recharge.sheet"), 3, copies + QStringList{QStringLiteral("copy\\.tab\\.review"), QStringLiteral("review\\.g[0-9]+\\.c[0-9]+\\.refine"), QStringLiteral("type:refine\\.input"), QStringLiteral("refine\\.again\\.ok"), QStringLiteral("refine\\.recharge")}},
        // Starting again for accounts whose start answer was lost asks first,
        // also after signing out and in (the first start of a period is lost).
        {QStringLiteral("copy.againLayer"), 3, copies + QStringList{QStringLiteral("signout")} + copies.mid(0, 3) + QStringList{QStringLiteral("wait:copy\\.start"), QStringLiteral("copy\\.start")}},
        {QStringLiteral("square.sort.menu"), 3, {QStringLiteral("copy\\.tab\\.square"), QStringLiteral("square\\.sort")}},
        {QStringLiteral("square.window.menu"), 3, {QStringLiteral("copy\\.tab\\.square"), QStringLiteral("square\\.window")}},
        {QStringLiteral("square.acct.menu"), 3, {QStringLiteral("copy\\.tab\\.square"), QStringLiteral("square\\.acct")}},
        {QStringLiteral("square.more.menu"), 3, {QStringLiteral("copy\\.tab\\.square"), QStringLiteral("square\\.more")}},
        {QStringLiteral("square.sub.panel"), 3, {QStringLiteral("copy\\.tab\\.square"), QStringLiteral("square\\.tag\\.2"), QStringLiteral("square\\.sub\\.more")}},
        {QStringLiteral("board.confirmLayer"), 4, {QStringLiteral("video\\.tab\\.board"), QStringLiteral("board\\.compositeAll")}},
        {QStringLiteral("player.sheet"), 4, {QStringLiteral("video\\.tab\\.board"), QStringLiteral("cell:board.tasks:0"), QStringLiteral("board\\.seg\\.[0-9]+")}},
        // A charged request whose answer was lost: the launch tab's release
        // of a creation that could not be checked, the board's banner while
        // a rerun of the oldest (failed) task is checked and, in the next
        // signed-in period, its warned confirm to send it again once it
        // could not be.
        {QStringLiteral("video.releaseConfirmLayer"), 4, {QStringLiteral("video\\.tab\\.launch"), QStringLiteral("video\\.submit"), QStringLiteral("wait:video\\.submit"), QStringLiteral("video\\.unverified\\.[0-9]+\\.release")}},
        {QStringLiteral("board.unsettled"), 4, {QStringLiteral("video\\.tab\\.board"), QStringLiteral("cell:board.tasks:0:-1"), QStringLiteral("board\\.failed\\.relaunch"), QStringLiteral("board\\.confirm\\.ok")}},
        {QStringLiteral("board.againLayer"), 4, {QStringLiteral("video\\.tab\\.board"), QStringLiteral("cell:board.tasks:0:-1"), QStringLiteral("board\\.failed\\.relaunch"), QStringLiteral("board\\.confirm\\.ok"), QStringLiteral("signout"), QStringLiteral("video\\.tab\\.board"), QStringLiteral("cell:board.tasks:0:-1"), QStringLiteral("wait:board\\.failed\\.relaunch"), QStringLiteral("board\\.failed\\.relaunch")}},
        {QStringLiteral("asheet"), 5, {QStringLiteral("assets\\.tab\\.avatar"), QStringLiteral("avatar\\.card\\.[0-9]+\\.(manage|cover\\.upload)")}},
        {QStringLiteral("avatar.new.sheet"), 5, {QStringLiteral("assets\\.tab\\.avatar"), QStringLiteral("avatar\\.new")}},
        {QStringLiteral("scene.default.picker"), 5, {QStringLiteral("assets\\.tab\\.scene"), QStringLiteral("hover:scene\\.(gallery|grid)|scene\\.card\\.[0-9]+"), QStringLiteral("scene\\.card\\.[0-9]+\\.default")}},
        {QStringLiteral("scene.rename.panel"), 5, {QStringLiteral("assets\\.tab\\.scene"), QStringLiteral("hover:scene\\.(gallery|grid)|scene\\.card\\.[0-9]+"), QStringLiteral("scene\\.card\\.[0-9]+\\.rename")}},
        {QStringLiteral("scene.card.#.delete"), 5, {QStringLiteral("assets\\.tab\\.scene"), QStringLiteral("hover:scene\\.(gallery|grid)|scene\\.card\\.[0-9]+"), QStringLiteral("scene\\.card\\.[0-9]+\\.delete")}},
        {QStringLiteral("invite.panel"), 5, {QStringLiteral("assets\\.tab\\.avatar"), QStringLiteral("invite\\..*")}},
        {QStringLiteral("recharge.sheet"), 0, {QStringLiteral("sidebar\\.recharge")}},
        {QStringLiteral("settings.sheet"), 0, {QStringLiteral("sidebar\\.settings")}},
        {QStringLiteral("BillView"), 0, {QStringLiteral("sidebar\\.settings"), QStringLiteral("settings\\.account\\.bill")}},
        {QStringLiteral("notify.panel"), 0, {QStringLiteral("sidebar\\.notify")}},
    };
    return list;
}

class Tour : public QObject
{
    Q_OBJECT

public:
    Tour(quint64 seed, int steps, FakeClock *clock, QPointer<GateView> gate, QPointer<RootView> *root)
        : m_random(seed)
        , m_steps(steps)
        , m_clock(clock)
        , m_gate(gate)
        , m_root(root)
    {
        g_tour = TourState{seed, 0, steps};
    }

    void start() { scheduleTick(); }
    bool done() const { return m_done; }
    int signIns() const { return m_signOuts; }

private:
    int pick(int n) { return n <= 1 ? 0 : int(std::uniform_int_distribution<int>(0, n - 1)(m_random)); }
    bool chance(int percent) { return pick(100) < percent; }

    // Each step is its own queued call, made before the step acts: a step
    // that opens a menu or a dialog in a nested event loop still has the
    // next step to close it. A step that only turns the loop (a scroll, a
    // clock jump) does not run the next one inside it: that waits for its
    // turn.
    void scheduleTick() { QMetaObject::invokeMethod(this, &Tour::tick, Qt::QueuedConnection); }

    // What happens between two steps depends on the steps, not on the
    // machine: work on the program's worker threads ends, and posted events,
    // deferred deletions and fake-clock timers that are due all run until a
    // turn of the loop delivers nothing more.
    void settle()
    {
        int quiet = 0;
        for (int pass = 0; pass < 400; ++pass) {
            if (turnOnce(m_clock, m_events)) {
                quiet = 0;
                continue;
            }
            // Quiet twice, a few milliseconds apart: a timer of a millisecond
            // or two (cards made a few at a time) has had its turn.
            if (++quiet == 2)
                return;
            QThread::msleep(3);
        }
        log(QStringLiteral("(the event loop did not go idle)"));
    }

    // What a widget is, whichever row or card it is: its identifier path
    // with the numbers taken out.
    static QString kindOf(const QWidget *w)
    {
        static const QRegularExpression digits(QStringLiteral("[0-9]+"));
        return describe(w).replace(digits, QStringLiteral("#"));
    }

    // A restless user tries what they have not tried yet: widgets of a kind
    // used before are picked less often, so the tour reaches every sheet.
    template<class T>
    T *pickNovel(const QList<T *> &widgets)
    {
        std::vector<double> weights;
        weights.reserve(size_t(widgets.size()));
        for (const T *w : widgets)
            weights.push_back(1.0 / (1.0 + m_used.value(kindOf(w))));
        std::discrete_distribution<int> choose(weights.begin(), weights.end());
        T *chosen = widgets.at(choose(m_random));
        ++m_used[kindOf(chosen)];
        return chosen;
    }

    // A step's line names what it did and among how many it chose.
    void log(const QString &what)
    {
        const QString line = m_candidates >= 0 ? QStringLiteral("#%1 [%2] %3").arg(g_tour.step).arg(m_candidates).arg(what)
                                                : QStringLiteral("#%1 %2").arg(g_tour.step).arg(what);
        m_lines.append(line);
        std::fprintf(stderr, "tour %llu %s\n", static_cast<unsigned long long>(g_tour.seed), line.toUtf8().constData());
    }

    // The surface a person can act on: an open popup, else the modal sheet
    // on top, else the window and the panels floating beside it, in an order
    // of their own (Qt lists the windows in the order of a hash of their
    // addresses, which differs from run to run).
    QList<QWidget *> surfaces() const
    {
        if (QWidget *popup = QApplication::activePopupWidget())
            return {popup};
        if (QWidget *modal = QApplication::activeModalWidget())
            return {modal};
        QList<QWidget *> out;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && !qobject_cast<QMenu *>(w))
                out.append(w);
        }
        std::stable_sort(out.begin(), out.end(), [](const QWidget *a, const QWidget *b) {
            const auto key = [](const QWidget *w) {
                const QRect at = w->geometry();
                return std::make_tuple(describe(w), QString::fromLatin1(w->metaObject()->className()), at.y(), at.x(),
                                       at.height(), at.width());
            };
            return key(a) < key(b);
        });
        return out;
    }

    template<class T>
    QList<T *> candidates(const QList<QWidget *> &roots, const std::function<bool(T *)> &accept = {})
    {
        QList<T *> out;
        for (QWidget *root : roots) {
            if (auto *self = qobject_cast<T *>(root); self && reachable(self) && (!accept || accept(self)))
                out.append(self);
            for (T *w : root->findChildren<T *>()) {
                if (w->window() != root || !reachable(w))
                    continue;
                if (accept && !accept(w))
                    continue;
                out.append(w);
            }
        }
        m_candidates = int(out.size());
        return out;
    }

    // Closes what sits on top (a popup, a file dialog, a modal sheet);
    // false when nothing does.
    bool closeTop(bool byButton)
    {
        if (QWidget *popup = QApplication::activePopupWidget()) {
            log(QStringLiteral("close popup ") + describe(popup));
            key(popup, Qt::Key_Escape);
            if (QApplication::activePopupWidget() == popup)
                popup->close();
            return true;
        }
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return false;
        if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            log(QStringLiteral("cancel file dialog"));
            dialog->reject();
            return true;
        }
        if (auto *box = qobject_cast<QMessageBox *>(modal); box && byButton) {
            const QList<QAbstractButton *> buttons = box->buttons();
            if (!buttons.isEmpty()) {
                QAbstractButton *button = buttons.at(pick(int(buttons.size())));
                log(QStringLiteral("alert button ") + button->text());
                button->click();
                return true;
            }
        }
        log(QStringLiteral("Escape on ") + describe(modal));
        QPointer<QWidget> guard(modal);
        key(modal, Qt::Key_Escape);
        if (guard && guard == QApplication::activeModalWidget() && ++m_stuckEscapes > 3) {
            // A sheet that refuses Escape while it works: as its close button would.
            m_stuckEscapes = 0;
            if (auto *dialog = qobject_cast<QDialog *>(guard.data()))
                dialog->reject();
            else
                guard->close();
        }
        return true;
    }

    void tick()
    {
        if (m_done)
            return;
        // A step that turns the loop itself (a scroll, a clock jump) runs
        // the next one only once it is over; one that opens a nested loop
        // (a menu, a modal dialog) has the next one inside it.
        const int level = QThread::currentThread()->loopLevel();
        if (level <= m_actingLevel) {
            scheduleTick();
            return;
        }
        const int outer = std::exchange(m_actingLevel, level);
        settle();
        m_candidates = -1;
        noteSurfaces();
        if (g_tour.step >= m_steps) {
            // The end: nothing left on top, then the test signs out.
            if (!closeTop(false)) {
                m_done = true;
                QStringList seen(m_surfaces.cbegin(), m_surfaces.cend());
                seen.sort();
                log(QStringLiteral("sheets, panels and popups seen: ") + seen.join(QStringLiteral(", ")));
                Q_EMIT finished();
            } else {
                scheduleTick();
            }
            m_actingLevel = outer;
            return;
        }
        ++g_tour.step;
        scheduleTick();
        act();
        m_candidates = -1;
        // Loops and polls run between the steps.
        if (chance(25)) {
            static const int jumps[] = {50, 300, 1000, 2500, 5000, 21000};
            const int ms = jumps[pick(int(std::size(jumps)))];
            log(QStringLiteral("clock +%1 ms").arg(ms));
            m_clock->advance(ms);
        }
        m_actingLevel = outer;
    }

    // What is open in front of the user: the popup and the modal sheet on
    // top, and the sheets, panels, layers and overlays shown inside the
    // windows (a sheet's visible tab body too).
    void noteSurfaces()
    {
        for (QWidget *top : {QApplication::activeModalWidget(), QApplication::activePopupWidget()}) {
            if (top)
                m_surfaces.insert(surfaceName(top));
        }
        static const QRegularExpression named(QStringLiteral("(sheet|panel|layer|picker|popover|confirm|menu|unsettled)$|\\.body\\.[a-z]+$"),
                                              QRegularExpression::CaseInsensitiveOption);
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (!window->isVisible())
                continue;
            for (QWidget *w : window->findChildren<QWidget *>()) {
                if (!w->objectName().isEmpty() && !qobject_cast<QAbstractButton *>(w)
                    && named.match(w->objectName()).hasMatch() && w->isVisible())
                    m_surfaces.insert(kindOf(w).section(u'/', -1));
            }
        }
    }

    // A surface by its identifier; an alert by the start of its text.
    static QString surfaceName(const QWidget *w)
    {
        if (const auto *box = qobject_cast<const QMessageBox *>(w); box && box->objectName().isEmpty()) {
            static const QRegularExpression digits(QStringLiteral("[0-9]+"));
            return QStringLiteral("QMessageBox \"") + box->text().left(8).replace(digits, QStringLiteral("#")) + u'"';
        }
        return kindOf(w);
    }

    void act()
    {
        RootView *root = m_root->data();
        const int roll = pick(100);
        if (roll < 2 && root) {
            log(QStringLiteral("sign out"));
            ++m_signOuts;
            root->signOut();
            return;
        }
        if (roll < 4 && root) {
            log(QStringLiteral("token rejected (4001)"));
            rejectToken();
            return;
        }
        if (roll < 6 && root) {
            // A hand-over or a route switching the section under a sheet.
            const int section = pick(5);
            log(QStringLiteral("section %1 (programmatic)").arg(section + 1));
            root->setSelection(AppSections::all().at(section));
            return;
        }
        // Half the steps run an errand; once on its way, the user mostly
        // keeps to it.
        if (roll < (m_onErrand ? 85 : 50)) {
            m_onErrand = runErrand();
            if (m_onErrand)
                return;
        } else {
            m_onErrand = false;
        }
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget()); menu && !chance(20)) {
            chooseFromMenu(menu);
            return;
        }
        if (QApplication::activePopupWidget() || QApplication::activeModalWidget()) {
            if (qobject_cast<QFileDialog *>(QApplication::activeModalWidget()) || chance(15)) {
                closeTop(true);
                return;
            }
        } else if (roll < 16 && root) {
            const int digit = pick(5);
            log(QStringLiteral("Ctrl+%1").arg(digit + 1));
            key(root, Qt::Key(Qt::Key_1 + digit), Qt::ControlModifier);
            return;
        }
        const QList<QWidget *> roots = surfaces();
        if (roots.isEmpty())
            return;
        const int kind = pick(100);
        if (kind < 40)
            clickButton(roots);
        else if (kind < 45)
            hover(roots);
        else if (kind < 55)
            clickRow(roots);
        else if (kind < 62)
            clickPointer(roots);
        else if (kind < 68)
            clickTab(roots);
        else if (kind < 76)
            typeIntoField(roots);
        else if (kind < 81)
            clearField(roots);
        else if (kind < 87)
            scrollToEnd(roots);
        else if (kind < 94)
            tabAndPress(roots);
        else
            pressKey(roots);
    }

    // A surface not opened yet, on its way: the last step of its route that
    // can be taken now; none, then whatever is on top goes or the section
    // comes. An errand that gets nowhere within its steps is given up.
    bool runErrand()
    {
        const QList<Errand> &all = errands();
        if (m_errandOrder.isEmpty()) {
            for (int i = 0; i < all.size(); ++i)
                m_errandOrder.append(i);
            std::shuffle(m_errandOrder.begin(), m_errandOrder.end(), m_random);
        }
        while (!m_errandOrder.isEmpty()
               && (reached(all.at(m_errandOrder.constFirst()).surface) || m_errandSteps >= 24)) {
            m_errandOrder.removeFirst();
            m_errandSteps = 0;
        }
        if (m_errandOrder.isEmpty())
            return false;
        const int current = m_errandOrder.constFirst();
        const Errand &errand = all.at(current);
        if (++m_errandSteps == 1) {
            m_errandCursor = 0;
            m_errandSignedOut = false;
            m_controlWaits = 0;
        }
        const int steps = m_errandSteps;
        const QList<QWidget *> roots = surfaces();
        // The next step of the route that can be taken (a step found taken
        // already by other means is passed over); at the end of the route
        // with the surface not open, the route starts again.
        for (int pass = 0; pass < 2; ++pass) {
            qsizetype wait = -1;
            for (qsizetype i = m_errandCursor; i < errand.route.size(); ++i) {
                const QString &step = errand.route.at(i);
                if (step.startsWith(QLatin1String("wait:"))) {
                    if (wait < 0)
                        wait = i;
                    continue;
                }
                if (takeRouteStep(errand, step, roots)) {
                    // A step that opened a menu or a dialog returns only once
                    // they close, when later steps may have gone on to
                    // another errand.
                    if (m_errandSteps == steps && !m_errandOrder.isEmpty() && m_errandOrder.constFirst() == current)
                        m_errandCursor = int(i) + 1;
                    m_errandWaits = 0;
                    return true;
                }
            }
            // Nothing further to do: once the route has begun, the user
            // waits for a greyed-out control on it, and stays on the wait.
            if (wait >= 0 && m_errandCursor > 0 && waitForControl(errand, errand.route.at(wait).mid(5), roots)) {
                m_errandCursor = int(wait);
                m_errandWaits = 0;
                return true;
            }
            if (m_errandCursor == 0)
                break;
            // What the last step started may still be coming: a little
            // time, then the route again.
            if (QApplication::activeModalWidget() == nullptr && QApplication::activePopupWidget() == nullptr
                && ++m_errandWaits <= 2) {
                log(QStringLiteral("errand %1: wait, clock +1000 ms").arg(errand.surface));
                m_clock->advance(1000);
                return true;
            }
            m_errandWaits = 0;
            m_errandCursor = 0;
        }
        if (closeTop(false))
            return true;
        if (errand.section <= 0)
            return false;
        const QString row = AppSections::rawValue(AppSections::all().at(errand.section - 1));
        return takeRouteStep(errand, QStringLiteral("sidebar\\.") + row, roots);
    }

    // "wait:NAME": twenty seconds go by while the control is shown but not
    // enabled yet, at most four times an errand.
    bool waitForControl(const Errand &errand, const QString &name, const QList<QWidget *> &roots)
    {
        if (m_controlWaits >= 4)
            return false;
        const auto isNamed = named(name);
        const auto greyed = [&isNamed](QWidget *w) {
            return isNamed(w) && w->isVisible() && !w->isEnabled() && w->width() > 0 && w->height() > 0;
        };
        bool shown = false;
        for (QWidget *root : roots) {
            const QList<QWidget *> all = root->findChildren<QWidget *>();
            shown = shown || std::any_of(all.cbegin(), all.cend(), [&](QWidget *w) { return w->window() == root && greyed(w); });
        }
        if (!shown)
            return false;
        ++m_controlWaits;
        log(QStringLiteral("errand %1: wait for %2, clock +20000 ms").arg(errand.surface, name));
        m_clock->advance(20000);
        return true;
    }

    bool reached(const QString &surface) const { return m_surfaces.contains(surface) || m_clicked.contains(surface); }

    static std::function<bool(QWidget *)> named(const QString &pattern)
    {
        const QRegularExpression re(QRegularExpression::anchoredPattern(pattern));
        return [re](QWidget *w) { return re.match(w->objectName()).hasMatch(); };
    }

    bool takeRouteStep(const Errand &errand, const QString &step, const QList<QWidget *> &roots)
    {
        const QString prefix = QStringLiteral("errand ") + errand.surface + QStringLiteral(": ");
        if (step == QLatin1String("signout")) {
            // Once an errand, right after the step before it; the scripted
            // login signs in again.
            RootView *root = m_root->data();
            if (!root || m_errandSignedOut || errand.route.indexOf(step) != m_errandCursor)
                return false;
            m_errandSignedOut = true;
            log(prefix + QStringLiteral("sign out"));
            ++m_signOuts;
            root->signOut();
            return true;
        }
        if (step.startsWith(QLatin1String("cell:"))) {
            const QString viewName = step.section(u':', 1, 1);
            const int column = step.section(u':', 2, 2).toInt();
            const int asked = step.section(u':', 3, 3).toInt();
            const auto isNamed = named(viewName);
            const QList<QAbstractItemView *> views = candidates<QAbstractItemView>(roots, [&](QAbstractItemView *v) {
                return isNamed(v) && v->model() && v->model()->rowCount(v->rootIndex()) > 0
                       && v->model()->columnCount(v->rootIndex()) > column;
            });
            if (views.isEmpty())
                return false;
            QAbstractItemView *view = views.constFirst();
            const int rows = view->model()->rowCount(view->rootIndex());
            const int row = asked < 0 ? rows + asked : asked;
            if (row < 0 || row >= rows)
                return false;
            const QModelIndex index = view->model()->index(row, column, view->rootIndex());
            view->scrollTo(index);
            const QRect rect = view->visualRect(index);
            if (!rect.isValid() || !view->viewport()->rect().intersects(rect))
                return false;
            log(prefix + QStringLiteral("click row %1 column %2 of ").arg(row).arg(column) + describe(view));
            click(view->viewport(), rect.center());
            return true;
        }
        if (step.startsWith(QLatin1String("hover:"))) {
            const QList<QWidget *> targets = candidates<QWidget>(roots, named(step.mid(6)));
            if (targets.isEmpty())
                return false;
            m_logPrefix = prefix;
            hoverOver(targets.at(pick(int(targets.size()))));
            m_logPrefix.clear();
            return true;
        }
        if (step.startsWith(QLatin1String("type:"))) {
            const auto isNamed = named(step.mid(5));
            const QList<QWidget *> fields = candidates<QWidget>(roots, [&](QWidget *w) { return editable(w) && isNamed(w); });
            if (fields.isEmpty())
                return false;
            QWidget *field = fields.constFirst();
            // Then the user reads the answer for a second.
            log(prefix + QStringLiteral("type \"a\" + Return into ") + describe(field) + QStringLiteral(", clock +1000 ms"));
            QPointer<QWidget> guard(field);
            field->setFocus(Qt::OtherFocusReason);
            QTest::keyClicks(field, QStringLiteral("a"));
            if (guard)
                key(guard, Qt::Key_Return);
            m_clock->advance(1000);
            return true;
        }
        const auto isNamed = named(step);
        const QList<QWidget *> widgets = candidates<QWidget>(roots, [&](QWidget *w) {
            return isNamed(w) && (qobject_cast<QAbstractButton *>(w) || w->cursor().shape() == Qt::PointingHandCursor);
        });
        if (widgets.isEmpty())
            return false;
        QWidget *w = widgets.at(pick(int(widgets.size())));
        log(prefix + QStringLiteral("click ") + describe(w));
        noteClicked(w);
        click(w, w->rect().center());
        return true;
    }

    // A click on an action shown only while the pointer rests on its card
    // counts as reaching it.
    void noteClicked(const QWidget *w)
    {
        static const QRegularExpression digits(QStringLiteral("[0-9]+"));
        if (!w->objectName().isEmpty())
            m_clicked.insert(QString(w->objectName()).replace(digits, QStringLiteral("#")));
    }

    void chooseFromMenu(QMenu *menu)
    {
        QList<QAction *> actions;
        for (QAction *action : menu->actions()) {
            if (action->isVisible() && action->isEnabled() && !action->isSeparator())
                actions.append(action);
        }
        if (actions.isEmpty()) {
            closeTop(false);
            return;
        }
        m_candidates = int(actions.size());
        QAction *action = actions.at(pick(int(actions.size())));
        log(QStringLiteral("menu item \"") + action->text() + u'"');
        click(menu, menu->actionGeometry(action).center());
    }

    void rejectToken()
    {
        // As the API client reports an unaccepted token: the stored token is
        // deleted, then the hook runs with the token the back-end refused.
        APIClient &client = APIClient::shared();
        const std::optional<QString> token = KeychainTokenStore::load();
        if (client.tokenInvalidator)
            client.tokenInvalidator();
        else
            KeychainTokenStore::clear();
        if (client.onUnauthorized)
            client.onUnauthorized(token.value_or(QString()));
        ++m_signOuts;
    }

    void clickButton(const QList<QWidget *> &roots)
    {
        const QList<QAbstractButton *> buttons = candidates<QAbstractButton>(roots);
        if (buttons.isEmpty())
            return;
        QAbstractButton *button = pickNovel(buttons);
        log(QStringLiteral("click ") + describe(button));
        noteClicked(button);
        click(button, button->rect().center());
    }

    // The pointer comes to rest over a visible item of a list or grid, or
    // over a widget that reacts to it, as the window system moves it: enter
    // and leave, hover and move events, so painted grids show what they show
    // for the item under the pointer.
    void hover(const QList<QWidget *> &roots)
    {
        const QList<QWidget *> targets = candidates<QWidget>(roots, [](QWidget *w) {
            if (auto *view = qobject_cast<QAbstractItemView *>(w))
                return view->model() && view->model()->rowCount(view->rootIndex()) > 0;
            // Buttons, fields, tabs and scroll bars only light up.
            if (qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w) || qobject_cast<QTabBar *>(w)
                || qobject_cast<QScrollBar *>(w) || w->objectName() == QLatin1String("qt_scrollarea_viewport"))
                return false;
            return w->testAttribute(Qt::WA_Hover) || w->hasMouseTracking();
        });
        if (targets.isEmpty())
            return;
        hoverOver(pickNovel(targets));
    }

    void hoverOver(QWidget *target)
    {
        QPoint pos = target->rect().center();
        QString what = describe(target);
        if (auto *view = qobject_cast<QAbstractItemView *>(target)) {
            QList<QModelIndex> shown;
            const QAbstractItemModel *model = view->model();
            const int rows = std::min(model->rowCount(view->rootIndex()), 400);
            for (int row = 0; row < rows; ++row) {
                const QModelIndex index = model->index(row, 0, view->rootIndex());
                if (view->viewport()->rect().intersects(view->visualRect(index)))
                    shown.append(index);
            }
            if (shown.isEmpty())
                return;
            const QModelIndex index = shown.at(pick(int(shown.size())));
            target = view->viewport();
            pos = view->visualRect(index).intersected(target->rect()).center();
            what = QStringLiteral("row %1 of ").arg(index.row()) + what;
        }
        log(m_logPrefix + QStringLiteral("hover ") + what);
        QWidget *window = target->window();
        if (!window->windowHandle())
            return;
        // A press whose widget went away left no release behind.
        QTestPrivate::qtestMouseButtons = Qt::NoButton;
        QTest::mouseMove(window->windowHandle(), target->mapTo(window, pos));
    }

    void clickPointer(const QList<QWidget *> &roots)
    {
        // Cards and rows drawn as plain widgets that take clicks.
        const QList<QWidget *> widgets = candidates<QWidget>(roots, [](QWidget *w) {
            return !qobject_cast<QAbstractButton *>(w) && w->testAttribute(Qt::WA_SetCursor)
                   && w->cursor().shape() == Qt::PointingHandCursor;
        });
        if (widgets.isEmpty())
            return;
        QWidget *w = pickNovel(widgets);
        log(QStringLiteral("click card ") + describe(w));
        click(w, w->rect().center());
    }

    void clickRow(const QList<QWidget *> &roots)
    {
        const QList<QAbstractItemView *> views = candidates<QAbstractItemView>(roots, [](QAbstractItemView *v) {
            return v->model() && v->model()->rowCount(v->rootIndex()) > 0;
        });
        if (views.isEmpty())
            return;
        QAbstractItemView *view = pickNovel(views);
        QAbstractItemModel *model = view->model();
        const int rows = model->rowCount(view->rootIndex());
        const int row = chance(50) ? 0 : pick(rows);
        const int columns = std::max(1, model->columnCount(view->rootIndex()));
        const QModelIndex index = model->index(row, pick(columns), view->rootIndex());
        view->scrollTo(index);
        const QRect rect = view->visualRect(index);
        if (!rect.isValid() || !view->viewport()->rect().intersects(rect))
            return;
        const bool twice = chance(15);
        log(QStringLiteral("%1 row %2 of ").arg(twice ? QStringLiteral("double-click") : QStringLiteral("click")).arg(row)
            + describe(view));
        click(view->viewport(), rect.center(), twice);
    }

    void clickTab(const QList<QWidget *> &roots)
    {
        const QList<QTabBar *> bars = candidates<QTabBar>(roots, [](QTabBar *b) { return b->count() > 1; });
        if (bars.isEmpty())
            return;
        QTabBar *bar = bars.at(pick(int(bars.size())));
        const int index = pick(bar->count());
        log(QStringLiteral("tab %1 of ").arg(index) + describe(bar));
        click(bar, bar->tabRect(index).center());
    }

    static bool editable(QWidget *w)
    {
        if (auto *line = qobject_cast<QLineEdit *>(w))
            return !line->isReadOnly();
        if (auto *plain = qobject_cast<QPlainTextEdit *>(w))
            return !plain->isReadOnly();
        if (auto *text = qobject_cast<QTextEdit *>(w))
            return !text->isReadOnly();
        return false;
    }

    void typeIntoField(const QList<QWidget *> &roots)
    {
        const QList<QWidget *> fields = candidates<QWidget>(roots, [](QWidget *w) { return editable(w); });
        if (fields.isEmpty())
            return;
        QWidget *field = fields.at(pick(int(fields.size())));
        static const QStringList texts{QStringLiteral("账号"), QStringLiteral("A&B"), QStringLiteral("a"),
                                       QStringLiteral("<b>粗</b>"), QStringLiteral("@abc"),
                                       QStringLiteral("https://v.douyin.com/abc/"),
                                       QStringLiteral("一个很长很长的标题一个很长很长的标题一个很长很长的标题一个很长很长的标题"),
                                       QStringLiteral("12")};
        const QString text = texts.at(pick(int(texts.size())));
        const bool enter = chance(30);
        log(QStringLiteral("type \"%1\"%2 into ").arg(text, enter ? QStringLiteral(" + Return") : QString())
            + describe(field));
        QPointer<QWidget> guard(field);
        field->setFocus(Qt::OtherFocusReason);
        bool ascii = true;
        for (QChar c : text)
            ascii = ascii && c.unicode() < 0x80;
        if (ascii) {
            QTest::keyClicks(field, text);
        } else {
            // Chinese comes through the input method: one committed text.
            QInputMethodEvent event;
            event.setCommitString(text);
            QCoreApplication::sendEvent(field, &event);
        }
        if (enter && guard)
            key(guard, Qt::Key_Return);
    }

    void clearField(const QList<QWidget *> &roots)
    {
        const QList<QWidget *> fields = candidates<QWidget>(roots, [](QWidget *w) { return editable(w); });
        if (fields.isEmpty())
            return;
        QWidget *field = fields.at(pick(int(fields.size())));
        log(QStringLiteral("clear ") + describe(field));
        QPointer<QWidget> guard(field);
        field->setFocus(Qt::OtherFocusReason);
        key(field, Qt::Key_A, Qt::ControlModifier);
        if (guard)
            key(guard, Qt::Key_Backspace);
    }

    void scrollToEnd(const QList<QWidget *> &roots)
    {
        const QList<QAbstractScrollArea *> areas = candidates<QAbstractScrollArea>(roots, [](QAbstractScrollArea *a) {
            return a->verticalScrollBar()->maximum() > 0 || a->horizontalScrollBar()->maximum() > 0;
        });
        if (areas.isEmpty())
            return;
        QAbstractScrollArea *area = areas.at(pick(int(areas.size())));
        log(QStringLiteral("scroll to the end of ") + describe(area));
        QPointer<QAbstractScrollArea> guard(area);
        for (int i = 0; i < 3 && guard; ++i) {
            guard->verticalScrollBar()->setValue(guard->verticalScrollBar()->maximum());
            QCoreApplication::processEvents();
        }
    }

    // The keyboard alone, as a user without a pointer: Tab (now and then
    // Shift+Tab) a few times from where the focus is, then Space or Return on
    // the control the focus reached.
    void tabAndPress(const QList<QWidget *> &roots)
    {
        QWidget *window = roots.at(pick(int(roots.size())));
        const auto focusIn = [window]() -> QWidget * {
            QWidget *focus = QApplication::focusWidget();
            return focus && focus->window() == window ? focus : window;
        };
        const int tabs = 1 + pick(6);
        const bool back = chance(20);
        const Qt::Key pressed = chance(70) ? Qt::Key_Space : Qt::Key_Return;
        QPointer<QWidget> at = focusIn();
        for (int i = 0; i < tabs && at; ++i) {
            key(at, back ? Qt::Key_Backtab : Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
            at = focusIn();
        }
        if (!at)
            return;
        log(QStringLiteral("keyboard: %1 x%2, then %3 on ")
                .arg(back ? QStringLiteral("Shift+Tab") : QStringLiteral("Tab"))
                .arg(tabs)
                .arg(QKeySequence(pressed).toString())
            + describe(at));
        if (!at->objectName().isEmpty())
            noteClicked(at);
        key(at, pressed);
    }

    void pressKey(const QList<QWidget *> &roots)
    {
        static const Qt::Key keys[] = {Qt::Key_Escape, Qt::Key_Return, Qt::Key_R,    Qt::Key_E,   Qt::Key_1,
                                       Qt::Key_2,      Qt::Key_3,      Qt::Key_Down, Qt::Key_Up,  Qt::Key_Left,
                                       Qt::Key_Right,  Qt::Key_Space,  Qt::Key_Tab,  Qt::Key_Delete};
        const Qt::Key pressed = keys[pick(int(std::size(keys)))];
        QWidget *target = QApplication::focusWidget();
        if (!target || !roots.contains(target->window()))
            target = roots.at(pick(int(roots.size())));
        log(QStringLiteral("key %1 on ").arg(QKeySequence(pressed).toString()) + describe(target));
        key(target, pressed);
    }

public:
    // The lines of the steps taken, as printed.
    QStringList lines() const { return m_lines; }
    // The surfaces opened and the identifiers of what was clicked.
    QSet<QString> surfacesSeen() const { return m_surfaces + m_clicked; }

Q_SIGNALS:
    void finished();

private:
    std::mt19937_64 m_random;
    int m_steps;
    FakeClock *m_clock;
    QPointer<GateView> m_gate;
    QPointer<RootView> *m_root;
    bool m_done = false;
    QHash<QString, int> m_used;
    QSet<QString> m_surfaces;
    QSet<QString> m_clicked;
    int m_signOuts = 0;
    int m_stuckEscapes = 0;
    int m_candidates = -1;
    int m_actingLevel = -1;
    QStringList m_lines;
    QString m_logPrefix;
    QList<int> m_errandOrder;
    int m_errandSteps = 0;
    int m_errandCursor = 0;
    // The errand's "signout" step was taken (once an errand).
    bool m_errandSignedOut = false;
    int m_errandWaits = 0;
    int m_controlWaits = 0;
    bool m_onErrand = false;
    EventCount m_events;
};

} // namespace

namespace {

// The process's time: every clock of the program, the system clock's place
// included, so that what happens between two steps follows from the steps.
FakeClock &tourClock()
{
    static FakeClock clock;
    return clock;
}

// The sheets, panels and popovers the fixed seeds together must open.
const QStringList &everySurface()
{
    static const QStringList surfaces = [] {
        QStringList out;
        for (const Errand &errand : errands())
            out.append(errand.surface);
        // Reached on the way to the refine's recharge: the period's first
        // round loses its answer, so the next one asks first.
        out.append(QStringLiteral("refine.againLayer"));
        // On the way to adding an account again.
        out.append(QStringLiteral("addsheet"));
        // Opened on the way to "persona.againLayer".
        out.append(QStringLiteral("persona.sheet"));
        return out;
    }();
    return surfaces;
}

// Keeps one core busy until it goes.
class BusyThread
{
public:
    BusyThread()
        : m_thread([this] {
            volatile quint64 sink = 0;
            while (!m_stop.load(std::memory_order_relaxed))
                sink = sink + 1;
        })
    {
    }
    ~BusyThread()
    {
        m_stop = true;
        m_thread.join();
    }
    Q_DISABLE_COPY_MOVE(BusyThread)

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

class TestTour : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        g_previousHandler = qInstallMessageHandler(tourMessageHandler);
#ifdef TESSARAN_ADDRESS_SANITIZER
        __sanitizer_set_death_callback(printReplay);
#endif
        for (const char *scheme : {"http", "https", "file", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_urls, "open");
    }

    void cleanupTestCase()
    {
        for (const char *scheme : {"http", "https", "file", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    void tour_data()
    {
        QTest::addColumn<int>("seed");
        QTest::addColumn<int>("steps");
        const QList<int> seeds = envInts("TESSARAN_TOUR_SEEDS", fixedSeeds());
        const int steps = envInts("TESSARAN_TOUR_STEPS", {delayed() ? 220 : 260}).constFirst();
        for (int seed : seeds)
            QTest::addRow("seed %d", seed) << seed << steps;
    }

    void tour()
    {
        QFETCH(int, seed);
        QFETCH(int, steps);
        runTour(seed, steps);
        if (!QTest::currentTestFailed() && fixedRun())
            noteSurfaces(seed);
    }

    // The fixed seeds together open every sheet, panel and popover: those of
    // this process, and those the seeds' own CTest entries noted.
    void everySurfaceOpened()
    {
        if (!fixedRun())
            QSKIP("the fixed seeds of the undelayed tour answer for every surface");
        QSet<int> toured = m_toured;
        QSet<QString> seen = m_seen;
        readNotedSurfaces(&toured, &seen);
        const QList<int> seeds = fixedSeeds();
        if (!std::all_of(seeds.cbegin(), seeds.cend(), [&toured](int seed) { return toured.contains(seed); })) {
            if (!notesFolder().isEmpty())
                QFAIL("a fixed seed noted nothing: its CTest entry runs before this one");
            QSKIP("not every fixed seed ran");
        }
        QStringList missed;
        for (const QString &surface : everySurface()) {
            if (!seen.contains(surface))
                missed.append(surface);
        }
        QVERIFY2(missed.isEmpty(), qPrintable(QStringLiteral("never opened: ") + missed.join(QStringLiteral(", "))));
    }

    // A seed replays step for step, as it does in another process: with the
    // machine busy beside it, its objects at other addresses (the first
    // run's are gone) and the hashes made for it in another order (another
    // process draws another seed for Qt's hashes). The seed's walk moves
    // the avatar grid's tiles from column to column on its way.
    void replays()
    {
        const int seed = 9201;
        const int steps = 90;
        const QStringList quiet = runTour(seed, steps);
        if (QTest::currentTestFailed())
            return;
        QStringList busy;
        {
            std::vector<std::unique_ptr<BusyThread>> threads;
            for (int i = 0; i < std::max(2, QThread::idealThreadCount() / 2); ++i)
                threads.push_back(std::make_unique<BusyThread>());
            const size_t before = QHashSeed::globalSeed();
            QHashSeed::setDeterministicGlobalSeed();
            if (QHashSeed::globalSeed() == before)
                QHashSeed::resetRandomGlobalSeed();
            const auto seedBack = qScopeGuard([] { QHashSeed::resetRandomGlobalSeed(); });
            busy = runTour(seed, steps);
        }
        if (QTest::currentTestFailed())
            return;
        QVERIFY(quiet.size() > steps);
        for (qsizetype i = 0; i < std::min(quiet.size(), busy.size()); ++i)
            QVERIFY2(quiet.at(i) == busy.at(i), qPrintable(QStringLiteral("the replay went its own way at line %1:\n  %2\n  %3")
                                                              .arg(i + 1)
                                                              .arg(quiet.at(i), busy.at(i))));
        QCOMPARE(busy.size(), quiet.size());
    }

    // The test's own waits let the process's time go on only once nothing
    // is left to run: work that takes a worker thread real time costs the
    // process none, and a timer is woken after its own time, in steps.
    void waitsFollowTheProgram()
    {
        FakeClock &clock = tourClock();
        std::atomic<bool> worked{false};
        workerPool().start([&worked] {
            volatile quint64 sink = 0;
            for (quint64 i = 0; i < 20000000; ++i)
                sink = sink + i;
            worked = true;
        });
        const qint64 start = clock.elapsedMs();
        QVERIFY(waitFor([&worked] { return worked.load(); }));
        QCOMPARE(clock.elapsedMs() - start, qint64(0));

        bool woke = false;
        clock.schedule(1000, [&woke] { woke = true; });
        const qint64 scheduled = clock.elapsedMs();
        QVERIFY(waitFor([&woke] { return woke; }));
        QCOMPARE(clock.elapsedMs() - scheduled, qint64(1000));
    }

private:
    static bool delayed() { return !qEnvironmentVariableIsEmpty("TESSARAN_TOUR_DELAY_MS"); }
    // Listed in tests/shell/CMakeLists.txt, which runs each as an entry.
    static QList<int> fixedSeeds()
    {
        return listedInts(delayed() ? TESSARAN_TOUR_DELAYED_SEEDS : TESSARAN_TOUR_FIXED_SEEDS);
    }
    // The fixed seeds of the undelayed tour at their length.
    static bool fixedRun()
    {
        return !qEnvironmentVariableIsSet("TESSARAN_TOUR_SEEDS") && !qEnvironmentVariableIsSet("TESSARAN_TOUR_STEPS")
               && !delayed();
    }

    // The folder where each seed's entry notes the surfaces it opened, for
    // the entry that checks them all; none outside CTest.
    static QString notesFolder() { return qEnvironmentVariable("TESSARAN_TOUR_SURFACES"); }

    void noteSurfaces(int seed) const
    {
        if (notesFolder().isEmpty())
            return;
        QVERIFY(QDir().mkpath(notesFolder()));
        QFile file(notesFolder() + QStringLiteral("/seed-%1").arg(seed));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QStringList lines = m_seen.values();
        lines.sort();
        file.write(lines.join(u'\n').toUtf8());
    }

    static void readNotedSurfaces(QSet<int> *toured, QSet<QString> *seen)
    {
        if (notesFolder().isEmpty())
            return;
        for (int seed : fixedSeeds()) {
            QFile file(notesFolder() + QStringLiteral("/seed-%1").arg(seed));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            toured->insert(seed);
            for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
                seen->insert(line);
        }
    }

    // Turns the process until ready() holds, without sleeping: each turn
    // lets the worker threads end and runs what is posted and due; a turn
    // that delivers nothing (or the last of a long run of busy ones) lets
    // the process's time go on by stepMs (none: time stands still, and no
    // timer of the clock runs, not even a due one). So how far the time goes
    // before ready() holds follows from the program, not from how fast the
    // machine turns the loop, and a seed takes the same walk on any machine.
    // False after a minute of real time: what it waits for comes, late only
    // on a machine busy with other work.
    static bool waitFor(const std::function<bool()> &ready, qint64 stepMs = 20)
    {
        EventCount events;
        int busy = 0;
        for (QDeadlineTimer deadline(60000); !ready();) {
            if (deadline.hasExpired())
                return false;
            if (turnOnce(stepMs > 0 ? &tourClock() : nullptr, events) && ++busy < 100)
                continue;
            busy = 0;
            // What the turn ended may be all there was to wait for.
            if (ready())
                break;
            if (stepMs > 0)
                tourClock().advance(stepMs);
            else
                QThread::yieldCurrentThread();
        }
        return true;
    }

    // One tour of the seed; the lines of its steps.
    QStringList runTour(int seed, int steps)
    {
        QStringList lines;
        KeychainTokenStore::clear();
        FakeClock &clock = tourClock();
        clock.setNow(QDateTime(QDate(2024, 1, 1), QTime(12, 0)));
        auto env = std::make_unique<RootTestEnvironment>(&clock, 3.0, 0);
        auto appState = std::make_unique<AppState>(QStringList{QStringLiteral("-uiTestMockLogin")}, &Clock::system());
        [&] { QVERIFY(waitFor([&] { return appState->isReady(); })); }();
        if (QTest::currentTestFailed())
            return lines;

        RootDependencies deps = env->dependencies();
        deps.accountsService = [] {
            MockAccountsService::Options options = MockAccountsService::Options::on(&Clock::system());
            options.lostAnswers = true;
            return MockAccountsService::create(options);
        };
        deps.payService = [] { return makeRootPayService(Clock::system(), true); };
        deps.userProfileService = [] { return makeUserProfileService(Clock::system(), true); };
        deps.squareService = [] { return std::make_shared<WideSquareService>(); };
        deps.videoService = [] {
            MockVideoService::Options options = MockVideoService::Options::on(&Clock::system());
            options.lostAnswers = true;
            return MockVideoService::create(options);
        };
        deps.copywritingService = [] {
            MockCopywritingService::Options options;
            options.clock = &Clock::system();
            options.lostAnswers = true;
            return MockCopywritingService::create(options);
        };

        QPointer<RootView> root;
        auto gate = std::make_unique<GateView>(
            *appState, std::make_shared<MockLoginService>(MockLoginService::Flags{}),
            [&root, deps](AppState &state, QWidget *parent) -> QWidget * {
                root = new RootView(state, deps, parent);
                return root;
            },
            APIClient::shared(), &clock);
        const QList<QSize> sizes = ScreenSizes::all();
        gate->resize(sizes.at(seed % sizes.size()));
        gate->show();
        [&] {
            QVERIFY(QTest::qWaitForWindowExposed(gate.get()));
            QVERIFY(waitFor([&] { return !root.isNull(); }));
        }();
        if (QTest::currentTestFailed())
            return lines;
        gate->activateWindow();

        SecondChargeWatch charges(env->ledger);
        {
            Tour tour(quint64(seed), steps, &clock, QPointer<GateView>(gate.get()), &root);
            QEventLoop loop;
            connect(&tour, &Tour::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(600000, &loop, &QEventLoop::quit);
            tour.start();
            loop.exec();
            lines = tour.lines();
            for (const QString &surface : tour.surfacesSeen())
                m_seen.insert(surface);
            if (!tour.done()) {
                QTest::qFail("the tour did not finish", __FILE__, __LINE__);
                return lines;
            }
        }
        m_toured.insert(seed);
        std::fprintf(stderr, "tour %d: %d charged requests of unknown outcome, %d sent again after a warned release\n",
                     seed, charges.lostSeen(), charges.sentAgainAfterRelease());
        [&] { QVERIFY2(charges.faults().isEmpty(), qPrintable(charges.faults().join(QLatin1Char('\n')))); }();
        if (QTest::currentTestFailed())
            return lines;

        [&] {
            // The final sign-out: the period's work ends with it.
            QVERIFY(waitFor([&] { return !root.isNull(); }));
            root->signOut();
            // Still: the scripted sign-in would come back meanwhile.
            QVERIFY(waitFor([&] { return root.isNull(); }, 0));
        }();
        if (QTest::currentTestFailed())
            return lines;
        gate.reset();
        // Time goes on after the sign-out: work waiting on a timer wakes and
        // ends; a poll that keeps going never lets the count reach zero.
        waitFor([] { return liveSpawnedTasks() == 0; }, 500);
        [&] { QVERIFY2(liveSpawnedTasks() == 0, qPrintable(liveSpawnedTaskNames().join(QStringLiteral(", ")))); }();
        TestMain::drainEvents();
        appState.reset();
        env.reset();
        TestMain::drainEvents();
        [&] { QVERIFY2(liveSpawnedTasks() == 0, qPrintable(liveSpawnedTaskNames().join(QStringLiteral(", ")))); }();
        std::fprintf(stderr, "tour %d: %d timers left on the clock\n", seed, clock.pendingCount());
        return lines;
    }

    UrlSink m_urls;
    QSet<QString> m_seen;
    QSet<int> m_toured;
};

// As the client under "-uiTestMockLogin", its players on the black-hole
// address, with TESSARAN_TOUR_DELAY_MS as "-uiTestMockDelayMs".
int main(int argc, char *argv[])
{
    // QtTest's watchdog counts all seeds of the one test function; a long
    // soak is bounded by whoever runs it (CTest's time-out in CI).
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "86400000");
    Clock::replaceSystemForTesting(&tourClock());
    QTEST_SET_MAIN_SOURCE_PATH
    return TestMain::runWithLaunchFlags<TestTour>(
        argc, argv,
        // A balance that pays for two refine rounds of a sheet: the third
        // asks for a recharge.
        QList<QByteArray>{"-uiTestMockLogin", "-uiTestBlackHoleVideo", "-uiTestLowCredit"}
            + TestMain::mockDelayFlags("TESSARAN_TOUR_DELAY_MS"));
}

#include "tst_tour.moc"
