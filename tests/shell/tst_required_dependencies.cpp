// A screen built without a dependency its owner must hand it stops the
// program at once, naming what is missing, instead of running with a piece
// that silently does nothing (a recharge button that opens no panel). Each
// case runs this program again as a child that builds the screen without one
// piece; a child given everything builds it and ends normally.
#include "RootTestEnvironment.h"
#include "accounts/AccountsStore.h"
#include "assets/AssetsStore.h"
#include "client/ChargeLedger.h"
#include "client/MediaNetwork.h"
#include "invites/InviteStore.h"
#include "review/HistoryStore.h"
#include "review/HistoryView.h"
#include "shell/AppState.h"
#include "shell/RootView.h"
#include "support/SelfAsChild.h"
#include "support/TestMain.h"
#include "video/LaunchViewFixture.h"
#include "video/VideoView.h"

#include <QTest>

#include <cstdio>
#include <functional>

namespace {

// Ties the two roles of this program together: the test passes this name and a mode to
// runSelfAsChild, and main reads the same variable to tell whether it is the child and which
// screen to build.
constexpr char childVariable[] = "TESSARAN_REQUIRED_DEPENDENCIES_CHILD";

// Builds the root view over the scripted back-end with `strip` applied to
// its dependencies.
void buildRoot(const std::function<void(RootDependencies &)> &strip)
{
    // Declared before the app state and the dependencies taken from it, so it is destroyed after
    // them.
    RootTestEnvironment env(&Clock::system(), 3.0, 0);
    AppState appState(QStringList{QStringLiteral("-uiTestLoggedIn")}, &Clock::system());
    RootDependencies d = env.scriptedDependencies();
    strip(d);
    {
        // The inner scope ends the root view before the events are drained, so whatever its
        // destruction posts is handled while the app state and the environment still exist.
        RootView root(appState, d);
    }
    TestMain::drainEvents();
}

// Builds the launch tab over the loopback launch back-end with `strip`
// applied to its context.
void buildLaunchView(const std::function<void(VideoLaunchView::Context &)> &strip)
{
    // The fixture has to be set up before its context is asked for, and torn down only after the
    // view using that context is gone, hence the inner scope.
    LaunchViewFixture x;
    x.setUp();
    {
        VideoLaunchView::Context context = x.context();
        strip(context);
        VideoLaunchView view(context);
    }
    x.tearDown();
}

void buildVideoView(const std::function<void(VideoView::Context &)> &strip)
{
    // Local to this function and declared before the view, so the pointer in the context stays
    // valid until the view has been destroyed.
    FakeClock clock;
    VideoView::Context context;
    context.clock = &clock;
    // False counts as a mode that was given. The video:mode case resets the member to no value at
    // all, and that is what the view has to refuse.
    context.scriptedMode = false;
    strip(context);
    VideoView view(context, VideoView::Tab::Output);
}

// Builds the copy history over the scripted copywriting back-end, offering
// refining through refine (none: no refining) on clock.
void buildHistoryView(std::optional<RefineServices> refine, Clock *clock)
{
    // On the system clock whatever `clock` holds, so a null clock reaches the view alone and the
    // stop has to come from the view, not from the scripted service.
    const std::shared_ptr<CopywritingService> copywriting = MockCopywritingService::create(&Clock::system());
    ChargeLedger ledger{QString()};
    HistoryStore store(copywriting, ledger, nullptr);
    {
        // The view gets a plain pointer to the store, so it is closed in its own scope while the
        // store, the ledger and the service are still there.
        HistoryView view(&store, false, std::move(refine), clock, false);
    }
    TestMain::drainEvents();
}

// What the history's refine dialog reads through, with strip applied.
RefineServices refineServices(const std::function<void(RefineServices &)> &strip)
{
    // A set the view accepts, before strip takes a piece out. The two null members in the middle
    // are no reason to stop: history:refine passes them as they are and is expected to end
    // normally.
    RefineServices refine{MockCopywritingService::create(&Clock::system()), nullptr, nullptr, &Clock::system()};
    strip(refine);
    return refine;
}

// Each branch builds one screen and destroys it again; the bare constructor calls make temporaries
// that die at the end of their statement. The mode strings must match the table's letter for
// letter, because a mode with no branch builds nothing and still prints the line at the end.
void runChild(const QByteArray &mode)
{
    if (mode == "root:whole")
        buildRoot([](RootDependencies &) {});
    else if (mode == "root:clock")
        buildRoot([](RootDependencies &d) { d.clock = nullptr; });
    else if (mode == "root:ledger")
        buildRoot([](RootDependencies &d) { d.chargeLedger = nullptr; });
    else if (mode == "root:client")
        buildRoot([](RootDependencies &d) { d.client = nullptr; });
    else if (mode == "root:mode")
        buildRoot([](RootDependencies &d) { d.scriptedMode.reset(); });
    else if (mode == "root:pay")
        buildRoot([](RootDependencies &d) { d.payService = {}; });
    else if (mode == "root:video")
        buildRoot([](RootDependencies &d) { d.videoService = {}; });
    else if (mode == "launch:whole")
        buildLaunchView([](VideoLaunchView::Context &) {});
    else if (mode == "launch:pay")
        buildLaunchView([](VideoLaunchView::Context &c) { c.payService = {}; });
    else if (mode == "launch:clock")
        buildLaunchView([](VideoLaunchView::Context &c) { c.clock = nullptr; });
    else if (mode == "video:clock")
        buildVideoView([](VideoView::Context &c) { c.clock = nullptr; });
    else if (mode == "video:whole")
        buildVideoView([](VideoView::Context &) {});
    else if (mode == "video:mode")
        buildVideoView([](VideoView::Context &c) { c.scriptedMode.reset(); });
    else if (mode == "accounts:clock")
        AccountsStore(MockAccountsService::create(MockAccountsService::Options::on(&Clock::system())), nullptr, QStringList());
    else if (mode == "assets:clock")
        AssetsStore(nullptr, nullptr, MockCopywritingService::create(&Clock::system()), nullptr);
    else if (mode == "invites:clock")
        InviteStore(std::make_shared<MockInviteService>(), nullptr);
    else if (mode == "history:whole")
        buildHistoryView(std::nullopt, &Clock::system());
    else if (mode == "history:refine")
        buildHistoryView(refineServices([](RefineServices &) {}), &Clock::system());
    else if (mode == "history:clock")
        buildHistoryView(std::nullopt, nullptr);
    else if (mode == "history:refine-service")
        buildHistoryView(refineServices([](RefineServices &r) { r.copywriting = nullptr; }), &Clock::system());
    else if (mode == "history:refine-clock")
        buildHistoryView(refineServices([](RefineServices &r) { r.clock = nullptr; }), &Clock::system());
    else if (mode == "scripted:video")
        MockVideoService::create(MockVideoService::Options());
    else if (mode == "scripted:pay")
        MockPayService(nullptr, 0);
    else if (mode == "picture:whole")
        MediaLoad(QUrl(QStringLiteral("http://127.0.0.1:9/p.png")), Clock::system(), nullptr);
    else if (mode == "picture:clock")
        MediaLoad(QUrl(QStringLiteral("http://127.0.0.1:9/p.png")), nullptr, MediaLoadLimits());
    // Reached only when the chosen construction returned, so the parent can take this word as
    // proof of it. It is flushed at once because redirected output is normally buffered, and
    // buffered text is lost if the process ends abnormally later.
    std::fputs("built\n", stdout);
    std::fflush(stdout);
}

} // namespace

// A missing dependency ends the whole process, so a case run in this one would take the remaining
// cases down with it. That is why each row costs a child process.
class TestRequiredDependencies : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stopsNamingWhatIsMissing_data()
    {
        // The mode goes to the child unchanged and selects the branch in runChild.
        QTest::addColumn<QByteArray>("mode");
        // Empty: the child builds the screen and ends normally.
        QTest::addColumn<QByteArray>("named");
        // The texts are searched for as substrings. The root view's rows give only the missing
        // piece, while the stores, views and services below also give the class name, so a stop
        // raised by some other class does not pass.
        QTest::newRow("root view, everything given") << QByteArrayLiteral("root:whole") << QByteArray();
        QTest::newRow("root view without a clock") << QByteArrayLiteral("root:clock") << QByteArrayLiteral("no clock");
        QTest::newRow("root view without a ledger of charged requests")
            << QByteArrayLiteral("root:ledger") << QByteArrayLiteral("no ledger of charged requests");
        QTest::newRow("root view without an API client")
            << QByteArrayLiteral("root:client") << QByteArrayLiteral("no API client");
        QTest::newRow("root view without the mode")
            << QByteArrayLiteral("root:mode") << QByteArrayLiteral("no mode (scripted or not)");
        QTest::newRow("root view without a payment service factory")
            << QByteArrayLiteral("root:pay") << QByteArrayLiteral("no payment service factory");
        QTest::newRow("root view without a video service factory")
            << QByteArrayLiteral("root:video") << QByteArrayLiteral("no video service factory");
        QTest::newRow("launch tab, everything given") << QByteArrayLiteral("launch:whole") << QByteArray();
        QTest::newRow("launch tab without a payment service factory")
            << QByteArrayLiteral("launch:pay") << QByteArrayLiteral("VideoLaunchView: no payment service factory");
        QTest::newRow("launch tab without a clock")
            << QByteArrayLiteral("launch:clock") << QByteArrayLiteral("VideoLaunchView: no clock");
        QTest::newRow("video section without a clock")
            << QByteArrayLiteral("video:clock") << QByteArrayLiteral("VideoView: no clock");
        QTest::newRow("video section, everything given") << QByteArrayLiteral("video:whole") << QByteArray();
        QTest::newRow("video section without the mode")
            << QByteArrayLiteral("video:mode") << QByteArrayLiteral("VideoView: no mode (scripted or not)");
        QTest::newRow("accounts store without a clock")
            << QByteArrayLiteral("accounts:clock") << QByteArrayLiteral("AccountsStore: no clock");
        // This child passes null for the video service as well, yet the message has to name the
        // clock.
        QTest::newRow("assets store without a clock")
            << QByteArrayLiteral("assets:clock") << QByteArrayLiteral("AssetsStore: no clock");
        QTest::newRow("invite store without a clock")
            << QByteArrayLiteral("invites:clock") << QByteArrayLiteral("InviteStore: no clock");
        QTest::newRow("copy history offering no refining") << QByteArrayLiteral("history:whole") << QByteArray();
        QTest::newRow("copy history offering refining") << QByteArrayLiteral("history:refine") << QByteArray();
        // No refining is offered here, so the clock missed is the view's own. In the last history
        // row the view has its clock and only the one inside the refine services is null, which is
        // why the two texts differ.
        QTest::newRow("copy history without a clock")
            << QByteArrayLiteral("history:clock") << QByteArrayLiteral("HistoryView: no clock");
        QTest::newRow("copy history offering refining without a copywriting service")
            << QByteArrayLiteral("history:refine-service")
            << QByteArrayLiteral("HistoryView: refining offered without a copywriting service");
        QTest::newRow("copy history offering refining without a clock")
            << QByteArrayLiteral("history:refine-clock")
            << QByteArrayLiteral("HistoryView: refining offered without a clock");
        // The child passes default options, whereas other callers make theirs with Options::on and
        // a clock.
        QTest::newRow("scripted video back-end without a clock")
            << QByteArrayLiteral("scripted:video") << QByteArrayLiteral("MockVideoService: no clock");
        QTest::newRow("scripted payment back-end without a clock")
            << QByteArrayLiteral("scripted:pay") << QByteArrayLiteral("MockPayService: no clock");
        QTest::newRow("picture load, everything given") << QByteArrayLiteral("picture:whole") << QByteArray();
        QTest::newRow("picture load without a clock")
            << QByteArrayLiteral("picture:clock") << QByteArrayLiteral("MediaLoad: no clock");
    }

    // For root:ledger the child sets chargeLedger to null, so its error output must contain "no
    // ledger of charged requests" and its standard output must not contain "built". For root:whole
    // the expected text is empty and the opposite is checked.
    void stopsNamingWhatIsMissing()
    {
        QFETCH(QByteArray, mode);
        QFETCH(QByteArray, named);
        const ChildEnd end = runSelfAsChild(childVariable, mode);
        if (named.isEmpty()) {
            // The child's error output is the failure message, so an unexpected stop shows what it
            // named.
            QVERIFY2(end.ended && end.exitCode == 0, end.err.constData());
            // Exit code 0 alone would not show that runChild got to its end.
            QVERIFY(end.out.contains("built"));
            // The checks below demand that "built" is absent, so a complete child must not fall
            // through to them.
            return;
        }
        // Stopped while building: it never got as far as the end.
        QVERIFY2(!end.out.contains("built"), end.out.constData());
        QVERIFY2(end.err.contains(named), end.err.constData());
    }
};

// The macro supplies the function's body. Keeping it apart from main lets main choose the child's
// path before any test runs.
static int runTests(int argc, char *argv[]) TESSARAN_TEST_MAIN_BODY(TestRequiredDependencies)

int main(int argc, char *argv[])
{
    // Empty when the variable is unset, which is the normal test run. A child must not get as far
    // as runTests, or it would start children of its own.
    const QByteArray mode = qgetenv(childVariable);
    if (!mode.isEmpty()) {
        // The child builds its screen inside an application set up as the
        // program's, then ends.
        TestMain::prepareSandbox();
        // Widgets can only be made while a QApplication exists, so it precedes runChild and lives
        // until this branch returns.
        QApplication app(argc, argv);
        ProgramSetup::afterApplication();
        runChild(mode);
        // Events left over from the build are handled first, then the network threads are ended,
        // both while the application object is still alive.
        TestMain::drainEvents();
        TestMain::endNetworkThreads();
        return 0;
    }
    return runTests(argc, argv);
}

#include "tst_required_dependencies.moc"
