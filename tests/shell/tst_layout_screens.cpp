/*
 * Builds the client's root view on scripted dependencies, brings up one screen after another and
 * gathers what the layout and keyboard checks find there. The data rows give the window sizes:
 * showRoot opens the window at the row's size, a test moves to a screen through selections, stores
 * or button clicks, and look or lookAtSheet waits for it and checks it. Findings collect in one
 * shared list, so a bad screen does not hide the ones after it; verifyNoProblems at a test's end
 * turns the list into a failure. The window has to be shown before a test touches a section, a
 * store or a sheet.
 */
#include "RootTestEnvironment.h"
#include "accounts/AccountsStore.h"
#include "accounts/RenewConfirmLayer.h"
#include "accountsui/AccountSheet.h"
#include "accountsui/AccountsView.h"
#include "accountsui/AddAccountSheet.h"
#include "accountsui/BatchBenchmarkSheet.h"
#include "assets/AssetsView.h"
#include "avatars/AvatarAssetsSheet.h"
#include "board/FakePlaybackBackend.h"
#include "board/VideoBoardStore.h"
#include "board/VideoPlayerSheet.h"
#include "client/DesignFont.h"
#include "client/Spawn.h"
#include "client/KeychainTokenStore.h"
#include "copywriting/CopywritingView.h"
#include "dashboard/DashboardStore.h"
#include "notifications/NotifyPanelView.h"
#include "notifications/NotifyStore.h"
#include "pickers/MaterialPickers.h"
#include "pickers/ReferencePickerModel.h"
#include "pickers/ReferenceSheet.h"
#include "review/EditSheet.h"
#include "review/RefineSession.h"
#include "review/RefineSheet.h"
#include "scripted/MockAccountsService.h"
#include "scripted/MockCopywritingService.h"
#include "scripted/MockVideoService.h"
#include "shell/AppState.h"
#include "shell/RootView.h"
#include "shell/SettingsEntry.h"
#include "shell/SidebarView.h"
#include "square/SquareFilters.h"
#include "ui/MenuButton.h"
#include "square/SquareView.h"
#include "support/KeyboardCheck.h"
#include "support/LayoutCheck.h"
#include "support/ScreenSizes.h"
#include "support/ScreenWaits.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"
#include "ui/AgainConfirmLayer.h"
#include "video/VideoView.h"
#include "videolaunch/VideoLaunchStore.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>

// Every section with each of its tabs, and the sheets and panels opened from
// them, on the scripted back-end at the window's smallest size and the sizes
// the client is used at (ScreenSizes), each looked at by the layout check and
// walked with the Tab key by the keyboard check. The program runs as the
// client under "-uiTestMockLogin"; TESSARAN_LAYOUT_LONG_TEXTS adds
// "-uiTestLongTexts" (a 40-character nickname, "A&B" as a name, a
// 60-character title).
class TestLayoutScreens : public QObject
{
    Q_OBJECT

private:
    // In milliseconds, the limit of one wait and not of a whole test. A wait ends as soon as its
    // condition holds, so the long limit costs time just when something does not arrive.
    static constexpr int wait = 15000;
    // How long a screen may take to settle before its problems count.
    static constexpr int settle = 5000;

    // Declared in the order they are built, as the root view is constructed on the app state.
    // Members are destroyed in reverse, so the view goes first even where cleanup has not reset
    // them.
    std::unique_ptr<RootTestEnvironment> env;
    std::unique_ptr<AppState> appState;
    std::unique_ptr<RootView> root;
    // What the looks of the running test found, one text per problem with the screen's name in
    // front. Emptied by verifyNoProblems and again by cleanup, so a test that stopped early leaves
    // nothing for the next.
    QStringList problems;
    // The size last given to showRoot. The window's real size is compared with it to notice
    // growth, and screen names are made from it.
    QSize asked;

    // Looks at a screen once it has loaded: it shows no loading (but the
    // expected, for a screen that shows a load on purpose), shows what
    // `shows` says it must, and the program's work has ended. A screen that
    // never gets there is a problem of its own: a half-loaded one is never
    // looked at instead.
    void look(QWidget *top, const QString &screen, const std::function<bool()> &shows = {},
              const QStringList &expected = {})
    {
        // Recording the failure and returning, rather than failing the test, lets the remaining
        // screens still be looked at. The picture and both checks are skipped for this one.
        if (!ScreenWaits::untilLoaded(top, shows, wait, expected)) {
            problems.append(screen + QStringLiteral(": did not finish loading (see the warning above)"));
            return;
        }
        // Scroll bars that come and go with what loaded, and the window
        // growing for it, settle over further turns: a problem is one that
        // stays once the screen has settled, so the check gives it that time.
        QTest::qWaitFor(
            [&] { return (top != root.get() || root->size() == asked) && checkLayout(top).isEmpty(); }, settle);
        // Content that needs more room than the window has widens the window.
        if (top == root.get() && root->size() != asked)
            problems.append(screen + QStringLiteral(": the window grew from %1x%2 to %3x%4 (%5)")
                                         .arg(asked.width())
                                         .arg(asked.height())
                                         .arg(root->width())
                                         .arg(root->height())
                                         .arg(widestDemand()));
        // TESSARAN_LAYOUT_SHOTS names a folder to keep a picture of each
        // screen in, for a person to look at.
        const QString shots = qEnvironmentVariable("TESSARAN_LAYOUT_SHOTS");
        // Taken before the checks and whatever they find, so a screen with problems has its
        // picture too. The folder has to exist already, as saving an image does not create one.
        if (!shots.isEmpty()) {
            // The screen's name becomes a file name by turning each run of other characters into
            // one dash: "accounts with the batch bar" gives "accounts-with-the-batch-bar". Two
            // screens whose names differ just in such characters would share a file.
            QString file = screen;
            file.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
            top->grab().save(shots + QLatin1Char('/') + file + QStringLiteral(".png"));
        }
        // The check runs afresh because the wait above yields no more than whether it came out
        // empty. If the settling time ran out, the problems still there are the ones reported.
        for (const LayoutProblem &problem : checkLayout(top)) {
            problems.append(screen + QStringLiteral(": ") + problem.toString());
        }
        // Every control reached from the keyboard, in reading order, shown
        // and read out.
        for (const LayoutProblem &problem : checkKeyboard(top))
            problems.append(screen + QStringLiteral(": keyboard: ") + problem.toString());
    }

    // The chain of widgets that sets the section's minimum width: from the
    // section down, each step the visible child asking for the most width.
    QString widestDemand() const
    {
        // Made for the failure messages: when the window is wider than asked, the last entries of
        // the chain point to the widget that holds it open.
        QStringList chain;
        const auto least = [](const QWidget *w) {
            return w->minimumWidth() > 0 ? w->minimumWidth() : w->minimumSizeHint().width();
        };
        // Goes one level down per turn and ends at a widget with no visible child that is not a
        // window. With no section content the chain is empty and the message has nothing in its
        // place.
        for (const QWidget *at = root->sectionContent(); at;) {
            // Each entry is a name and a width, as in "copy.start 120"; a widget without an object
            // name goes by its class. The width is the explicit minimum if one is set, else the
            // minimum size hint.
            chain.append((at->objectName().isEmpty() ? QLatin1String(at->metaObject()->className()) : at->objectName())
                         + QLatin1Char(' ') + QString::number(least(at)));
            const QWidget *widest = nullptr;
            for (const QWidget *child : at->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
                // Dialogs and popups can be children of a section too, but being windows they do
                // not take part in its layout, and hidden children ask for no room. On equal
                // widths the earlier child is kept.
                if (child->isVisible() && !child->isWindow() && (!widest || least(child) > least(widest)))
                    widest = child;
            }
            at = widest;
        }
        return chain.join(QStringLiteral(" > "));
    }

    // The last step of each test. Failing here rather than in look gives one failure with the
    // whole list of screens behind it.
    void verifyNoProblems()
    {
        // Copied and cleared first, because a failing QVERIFY2 leaves the function at once and the
        // clearing would not be reached after it.
        const QStringList found = problems;
        problems.clear();
        // Each problem on a line of its own: a failure message is cut short.
        for (const QString &line : found)
            qWarning().noquote() << line;
        // With two entries the failure reads "2 layout problems, listed above"; the entries
        // themselves are the warnings just printed.
        QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("%1 layout problems, listed above").arg(found.size())));
    }

    // For tests that need no lost answers: the scripted back-end as the environment hands it out.
    void showRoot(QSize size) { showRoot(size, env->scriptedDependencies()); }

    // Tests that need a back-end behaving differently pass their own dependencies, which are moved
    // into the new root view. They have to be complete before this call, since the view is built
    // from them here.
    void showRoot(QSize size, RootDependencies dependencies)
    {
        root = std::make_unique<RootView>(*appState, std::move(dependencies));
        // Set before the resize, so that sizeName and the growth check in look already refer to
        // this window when the first screen is looked at.
        asked = size;
        root->resize(size);
        root->show();
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
        // The scripted back-end has five accounts, and tests count on them without further checks:
        // they take the first, select three, and one builds a renewal run over all five. Waiting
        // here keeps those index accesses in range.
        QTRY_COMPARE_WITH_TIMEOUT(root->accountsStore().accounts().size(), 5, wait);
    }

    // Switches the section and returns its content as the wanted view. The result is null when the
    // content is of another class, so callers that go on to use it check it first.
    template<class T>
    T *section(AppSection which)
    {
        root->setSelection(which);
        return qobject_cast<T *>(root->sectionContent());
    }

    // Uses the size asked for and not the window's present one, so a window that grew still
    // reports under the name of its data row.
    QString sizeName() const { return ScreenSizes::name(asked); }

    // Waits for the dialog the accounts view presents and looks at it once
    // it has loaded (see look).
    void lookAtSheet(const std::function<QDialog *()> &sheet, const QString &name, const QString &shows = QString(),
                     const QStringList &expected = {})
    {
        // The sheet comes as a function because it may not exist yet when this is called. It is
        // asked again on each retry, and both its being there and its being visible are waited
        // for.
        QTRY_VERIFY2_WITH_TIMEOUT(sheet() && sheet()->isVisible(), qPrintable(name), wait);
        // Every sheet has its edge.
        const QWidget *edge = sheet()->findChild<QWidget *>(QStringLiteral("sheet.edge"), Qt::FindDirectChildrenOnly);
        // The edge is looked for among the direct children, so one belonging to a nested widget
        // does not count. It must cover the sheet's full rectangle, which also catches an edge
        // left at an old size after the sheet was resized.
        QVERIFY2(edge && edge->isVisible() && edge->geometry() == sheet()->rect(), qPrintable(name));
        // Growth is not checked for a sheet, as look compares sizes just for the root window. The
        // size in the name is still the window's, since that is what the data row varies.
        look(sheet(), sizeName() + QStringLiteral(" ") + name, showing(sheet(), shows), expected);
    }

    // That a visible widget under top is named so (the pattern whole); true
    // for no pattern.
    static std::function<bool()> showing(QWidget *top, const QString &pattern)
    {
        // An empty function sets no condition of its own, and look then relies on the rest of the
        // loading check.
        if (pattern.isEmpty())
            return {};
        // The condition is kept and called while events run, and a sheet can be deleted in that
        // time. The guarded pointer then turns null and the condition is false instead of reading
        // a dead widget.
        QPointer<QWidget> guard(top);
        return [guard, pattern] { return guard && ScreenWaits::shownNamed(guard, pattern); };
    }

    // What each section's tab shows once it has loaded.
    std::function<bool()> copyPageShows(const char *page) const
    {
        // These names are regular expressions, so their dots are escaped; a bare dot would match
        // any character. clickNamed takes plain object names instead, where dots stay as they are.
        const QString name = QLatin1String(page);
        // The page's own widget would be there before its list is, so the history counts as shown
        // once its first row is visible.
        if (name == QLatin1String("history"))
            return showing(root.get(), QStringLiteral("hist\\.row\\.0"));
        // The square fills two parts, the tags and the grid. Either may come first, so both are
        // required before the page is looked at.
        if (name == QLatin1String("square"))
            return [this] {
                return ScreenWaits::shownNamed(root.get(), QStringLiteral("square\\.tag\\.0"))
                    && ScreenWaits::rowsShown(root.get(), QStringLiteral("square\\.grid"));
            };
        // Reached by "launch" and "review", giving for example the pattern "copy\.page\.launch". A
        // new page with content of its own to load needs a case above.
        return showing(root.get(), QStringLiteral("copy\\.page\\.") + name);
    }

    std::function<bool()> videoTabShows(VideoView::Tab tab) const
    {
        // Launch waits for its table, the board for rows in its task list, and the output for at
        // least one card with some text after "output.card.".
        switch (tab) {
        case VideoView::Tab::Launch:
            return showing(root.get(), QStringLiteral("video\\.table"));
        case VideoView::Tab::Board:
            return [this] { return ScreenWaits::rowsShown(root.get(), QStringLiteral("board\\.tasks")); };
        case VideoView::Tab::Output:
            return showing(root.get(), QStringLiteral("output\\.card\\..+"));
        }
        // The three tabs return above. This line serves a value without a case, for which no
        // condition is set.
        return {};
    }

    // The video and scene tabs are judged by the rows in their lists, the copy and avatar tabs by
    // a visible row or card whose name ends in a number.
    std::function<bool()> assetsTabShows(const char *tab) const
    {
        const QString name = QLatin1String(tab);
        if (name == QLatin1String("video"))
            return [this] { return ScreenWaits::rowsShown(root.get(), QStringLiteral("vh\\.list")); };
        if (name == QLatin1String("scene"))
            return [this] { return ScreenWaits::rowsShown(root.get(), QStringLiteral("scene\\.grid")); };
        if (name == QLatin1String("copy"))
            return showing(root.get(), QStringLiteral("assets\\.copy\\.row\\.[0-9]+"));
        // The fall-through case, used by "avatar". A mistyped tab name would also end here and
        // wait for an avatar card.
        return showing(root.get(), QStringLiteral("avatar\\.card\\.[0-9]+"));
    }

    static void closeSheet(QDialog *sheet)
    {
        // Null is accepted because callers pass what a getter or guarded pointer holds at that
        // moment, which may already be gone.
        if (sheet)
            sheet->reject();
        // Lets what the rejection set off take its first turn. The sheet's removal may need more
        // turns, so callers that open another one wait for the getter to turn null; the pointer
        // itself should not be used after this.
        QCoreApplication::processEvents();
    }

    // The scripted dependencies with a copywriting back-end that loses
    // answers (as under "-uiTestLostAnswers").
    RootDependencies lostCopyAnswers() const
    {
        // Starts from the full set and replaces one factory, so accounts, videos and the rest
        // answer as usual and the lost answer is the one thing that differs.
        RootDependencies dependencies = env->scriptedDependencies();
        dependencies.copywritingService = [] {
            MockCopywritingService::Options options;
            options.clock = &Clock::system();
            options.lostAnswers = true;
            return MockCopywritingService::create(options);
        };
        return dependencies;
    }

    // The scripted dependencies with a video back-end that loses answers:
    // the first creation and the first rerun are lost and not made.
    RootDependencies lostVideoAnswers() const
    {
        // The same approach as lostCopyAnswers, with the video service's factory replaced. Both
        // the launch tab and the board tests use it.
        RootDependencies dependencies = env->scriptedDependencies();
        dependencies.videoService = [] {
            MockVideoService::Options options = MockVideoService::Options::on(&Clock::system());
            options.lostAnswers = true;
            return MockVideoService::create(options);
        };
        return dependencies;
    }

    // Clicks a button by its exact object name. It does not wait, so a button that comes with
    // loaded data must be waited for first. Clicking a disabled button does nothing in Qt and is
    // not reported here, which is why tests check for enabled where it matters.
    void clickNamed(QWidget *in, const QString &name)
    {
        QAbstractButton *button = nullptr;
        // Several buttons may share a name, for instance one on a hidden page. Hidden ones are
        // passed over, and among visible ones the last found is clicked.
        for (auto *candidate : in->findChildren<QAbstractButton *>(name)) {
            if (candidate->isVisible())
                button = candidate;
        }
        QVERIFY2(button, qPrintable(name));
        button->click();
        // Gives the click's queued consequences one turn before the caller goes on. Work that
        // takes longer still needs a wait of its own.
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    // Runs before each data row of each test, so every size starts from a new environment and app
    // state. The token store is cleared before the app state is made, so a token left by an
    // earlier run is not there for it to find.
    void init()
    {
        KeychainTokenStore::clear();
        env = std::make_unique<RootTestEnvironment>(&Clock::system(), 3.0, 0);
        appState = std::make_unique<AppState>(QStringList{QStringLiteral("-uiTestLoggedIn")}, &Clock::system());
        // The app state gets ready over turns of the event loop. The root view is built on it
        // afterwards, in showRoot.
        QTRY_VERIFY(appState->isReady());
    }

    // Takes things down against the order of building: the view first, then the state and
    // environment it was made from. Runs after a failed test as well, when root may still be null.
    void cleanup()
    {
        root.reset();
        // Events still queued after the view is gone are handled while the app state and the
        // environment exist; resetting those first would let late work run against destroyed
        // objects.
        TestMain::drainEvents();
        appState.reset();
        env.reset();
        problems.clear();
    }

    // Each window size of ScreenSizes (CTest runs one per entry).
    void sections_data()
    {
        // The other tests' data functions forward here, so a size added to ScreenSizes reaches
        // every test in the class.
        QTest::addColumn<QSize>("size");
        for (const QSize size : ScreenSizes::toRun())
            QTest::newRow(qPrintable(ScreenSizes::name(size))) << size;
    }

    // The broad walk: the dashboard, the accounts, each copywriting page with the sheets of a
    // history row, the video and assets tabs, and last the notification panel. It is one test per
    // size, with the same window throughout.
    void sections()
    {
        QFETCH(QSize, size);
        showRoot(size);
        QTRY_VERIFY_WITH_TIMEOUT(root->dashboardStore().loaded(), wait);
        look(root.get(), sizeName() + QStringLiteral(" dashboard"), showing(root.get(), QStringLiteral("content\\.dashboard")));

        // Called just to switch the section; the view itself is not needed, as the look goes
        // through the root window.
        section<AccountsView>(AppSection::Accounts);
        QTRY_VERIFY_WITH_TIMEOUT(root->accountsStore().loaded(), wait);
        look(root.get(), sizeName() + QStringLiteral(" accounts"),
             [this] { return ScreenWaits::rowsShown(root.get(), QStringLiteral("accounts\\.rows")); });

        auto *copy = section<CopywritingView>(AppSection::Copywriting);
        QVERIFY(copy);
        for (const char *page : {"launch", "review", "history", "square"}) {
            clickNamed(copy, QStringLiteral("copy.tab.") + QLatin1String(page));
            look(root.get(), sizeName() + QStringLiteral(" copywriting ") + QLatin1String(page), copyPageShows(page));
            // The sheets hang on history rows, so the other pages are done at this point.
            if (QLatin1String(page) != QLatin1String("history"))
                continue;
            // The edit and refine sheets of the first history row.
            QTRY_VERIFY_WITH_TIMEOUT(findByName(copy, QStringLiteral("hist.row.0.edit")), wait);
            for (const char *action : {"edit", "refine"}) {
                clickNamed(copy, QStringLiteral("hist.row.0.") + QLatin1String(action));
                // Both sheets are top-level windows, so they are searched for among the
                // application's windows. The cast to QDialog relies on the class check in the
                // condition before it.
                const auto opened = []() -> QDialog * {
                    for (QWidget *w : QApplication::topLevelWidgets()) {
                        if (w->isVisible() && (qobject_cast<EditSheet *>(w) || qobject_cast<RefineSheet *>(w)))
                            return static_cast<QDialog *>(w);
                    }
                    return nullptr;
                };
                lookAtSheet(opened, QStringLiteral("history ") + QLatin1String(action));
                closeSheet(opened());
                // The next action looks for either kind of sheet. If the edit sheet were still
                // visible, it would be taken for the refine sheet and looked at under the wrong
                // name.
                QTRY_VERIFY(!opened());
            }
        }

        for (VideoView::Tab tab : {VideoView::Tab::Launch, VideoView::Tab::Board, VideoView::Tab::Output}) {
            // Selected on each turn, so the tab change is made with the video section in place and
            // no turn depends on the one before.
            root->setSelection(AppSection::Video);
            root->setVideoTab(tab);
            look(root.get(), sizeName() + QStringLiteral(" video ") + QString::number(int(tab)), videoTabShows(tab));
        }

        auto *assets = section<AssetsView>(AppSection::Assets);
        QVERIFY(assets);
        for (const char *tab : {"avatar", "copy", "video", "scene"}) {
            clickNamed(assets, QStringLiteral("assets.tab.") + QLatin1String(tab));
            look(root.get(), sizeName() + QStringLiteral(" assets ") + QLatin1String(tab), assetsTabShows(tab));
        }

        // The same call opens and closes the panel. It is closed again further down, once its
        // content has been looked at.
        root->toggleNotifyPanel();
        QTRY_COMPARE_WITH_TIMEOUT(root->notify().phase(), NotifyPhase::content(), wait);
        look(root.get(), sizeName() + QStringLiteral(" notifications"), showing(root.get(), QStringLiteral("notify\\.list")));
        root->toggleNotifyPanel();
        verifyNoProblems();
    }

    // Each section and tab shown at the entry's size, then the window
    // narrowed to its smallest size: what a wide window laid out never holds
    // the window at its width.
    void narrowsAgain_data() { sections_data(); }

    void narrowsAgain()
    {
        QFETCH(QSize, size);
        // The failure message below spells this size out as 1080x720, so the two have to be
        // changed together.
        const QSize smallest(1080, 720);
        showRoot(size);
        QTRY_VERIFY_WITH_TIMEOUT(root->dashboardStore().loaded(), wait);
        // The screen is narrowed once it has loaded: what it loaded may ask for
        // more width than it had without.
        const auto narrowed = [&](const QString &screen, const std::function<bool()> &shows = {}) {
            // One round for a screen: wait for its content at the row's size, shrink the window,
            // note it if it stays larger, and go back to the row's size. A screen that does not
            // load is noted and not narrowed.
            if (!ScreenWaits::untilLoaded(root.get(), shows, wait)) {
                problems.append(screen + QStringLiteral(" shown at ") + sizeName()
                                + QStringLiteral(": did not finish loading (see the warning above)"));
                return;
            }
            root->resize(smallest);
            QCoreApplication::processEvents();
            // The result of the wait is not used; the size is compared again afterwards. A widget
            // cannot be resized below its minimum, so with a least width of 1200 the window would
            // stop at 1200x720 and be reported with the chain of widgets asking for it.
            QTest::qWaitFor([&] { return root->size() == smallest; }, settle);
            if (root->size() != smallest)
                problems.append(QStringLiteral("%1 shown at %2: the window stays %3x%4 when narrowed to 1080x720 (its "
                                               "least size is %5x%6: %7)")
                                    .arg(screen, sizeName())
                                    .arg(root->width())
                                    .arg(root->height())
                                    .arg(root->minimumSize().width())
                                    .arg(root->minimumSize().height())
                                    .arg(widestDemand()));
            // Widened again so that the next screen is also laid out wide first. Without this just
            // the first screen would test the step from wide to narrow.
            root->resize(size);
            QCoreApplication::processEvents();
        };
        narrowed(QStringLiteral("dashboard"));
        // First each section as it opens, with no condition on its content. The loops further down
        // go through the tabs and wait for what each of them loads.
        for (AppSection which : {AppSection::Accounts, AppSection::Copywriting, AppSection::Video, AppSection::Assets}) {
            root->setSelection(which);
            narrowed(AppSections::rawValue(which));
        }
        auto *copy = section<CopywritingView>(AppSection::Copywriting);
        QVERIFY(copy);
        for (const char *page : {"launch", "review", "history", "square"}) {
            clickNamed(copy, QStringLiteral("copy.tab.") + QLatin1String(page));
            narrowed(QStringLiteral("copywriting ") + QLatin1String(page), copyPageShows(page));
        }
        for (VideoView::Tab tab : {VideoView::Tab::Launch, VideoView::Tab::Board, VideoView::Tab::Output}) {
            root->setSelection(AppSection::Video);
            root->setVideoTab(tab);
            narrowed(QStringLiteral("video ") + QString::number(int(tab)), videoTabShows(tab));
        }
        auto *assets = section<AssetsView>(AppSection::Assets);
        QVERIFY(assets);
        for (const char *tab : {"avatar", "copy", "video", "scene"}) {
            clickNamed(assets, QStringLiteral("assets.tab.") + QLatin1String(tab));
            narrowed(QStringLiteral("assets ") + QLatin1String(tab), assetsTabShows(tab));
        }
        verifyNoProblems();
    }

    void accountSheets_data() { sections_data(); }

    // Opens the accounts view's sheets in turn, each closed and gone before the next. The three
    // accounts selected on the way stay selected, as the last part needs the batch bar under the
    // renewal confirm.
    void accountSheets()
    {
        QFETCH(QSize, size);
        showRoot(size);
        auto *accounts = section<AccountsView>(AppSection::Accounts);
        QVERIFY(accounts);
        AccountsStore &store = root->accountsStore();
        // Held as a copy, so it stays valid for the later sheets even if the store replaces its
        // list in between.
        const TPAccount first = store.accounts().first();

        // The account sheet with each tab.
        store.setManageTarget(first);
        lookAtSheet([accounts]() -> QDialog * { return accounts->accountSheet(); }, QStringLiteral("account sheet overview"),
                    QStringLiteral("acct\\.sheet\\.body\\.overview"));
        // Each tab with what it loads: the persona's benchmarks, the
        // subscription's state.
        for (const auto &[tab, shows] : {std::pair{"persona", "persona\\.benchrow\\..+"},
                                         std::pair{"prefs", "acct\\.sheet\\.body\\.prefs"},
                                         std::pair{"sub", "acct\\.sheet\\.sub\\.card"}}) {
            // The sheet stays open and just its tab changes, so the wait has to be for a pattern
            // of the new tab; that the sheet is visible was already true before the click.
            clickNamed(accounts->accountSheet(), QStringLiteral("acct.sheet.tab.") + QLatin1String(tab));
            lookAtSheet([accounts]() -> QDialog * { return accounts->accountSheet(); },
                        QStringLiteral("account sheet ") + QLatin1String(tab), QLatin1String(shows));
        }
        closeSheet(accounts->accountSheet());
        // Waits for the getter to turn null, not just for the sheet to hide, so the next sheet
        // opens with this one gone.
        QTRY_VERIFY(!accounts->accountSheet());

        // Add account, both tabs, with search results.
        store.setShowAddSheet(true);
        lookAtSheet([accounts]() -> QDialog * { return accounts->addSheet(); }, QStringLiteral("add account search"),
                    QStringLiteral("addsheet\\.input"));
        auto *input = findByName<QLineEdit>(accounts->addSheet(), QStringLiteral("addsheet.input"));
        QVERIFY(input);
        input->setText(QStringLiteral("美食"));
        clickNamed(accounts->addSheet(), QStringLiteral("addsheet.search"));
        // The results arrive later than the click. The sheet is looked at a second time with them,
        // as the list changes its layout.
        QTRY_VERIFY_WITH_TIMEOUT(!accounts->addSheet()->results().isEmpty(), wait);
        lookAtSheet([accounts]() -> QDialog * { return accounts->addSheet(); }, QStringLiteral("add account results"),
                    QStringLiteral("addsheet\\.result\\..+"));
        clickNamed(accounts->addSheet(), QStringLiteral("addsheet.tab.batch"));
        lookAtSheet([accounts]() -> QDialog * { return accounts->addSheet(); }, QStringLiteral("add account batch"));
        closeSheet(accounts->addSheet());
        QTRY_VERIFY(!accounts->addSheet());

        // The persona sheet, with its search panel open.
        store.setPersonaTarget(first);
        lookAtSheet([accounts] { return accounts->personaSheet(); }, QStringLiteral("persona sheet"),
                    QStringLiteral("persona\\.benchrow\\..+"));
        clickNamed(accounts->personaSheet(), QStringLiteral("persona.addbench"));
        lookAtSheet([accounts] { return accounts->personaSheet(); }, QStringLiteral("persona sheet search"),
                    QStringLiteral("persona\\.benchsearch\\.panel"));
        closeSheet(accounts->personaSheet());
        QTRY_VERIFY(!accounts->personaSheet());

        // The preferences sheet.
        accounts->setPrefsTarget(AccountsView::PrefsTarget{first, QString()});
        lookAtSheet([accounts] { return accounts->prefsSheet(); }, QStringLiteral("preferences sheet"));
        closeSheet(accounts->prefsSheet());
        QTRY_VERIFY(!accounts->prefsSheet());

        // The batch sheets over three selected accounts.
        for (int i = 0; i < 3; ++i)
            store.toggleSelection(store.accounts().at(i).id);
        // The bar comes with the selection made just above and takes room in the accounts view, so
        // the view is looked at once more as a whole.
        look(root.get(), sizeName() + QStringLiteral(" accounts with the batch bar"),
             showing(root.get(), QStringLiteral("accounts\\.batchbar")));
        store.setShowBatchBorrow(true);
        lookAtSheet([accounts] { return accounts->batchBorrowSheet(); }, QStringLiteral("batch borrow"));
        closeSheet(accounts->batchBorrowSheet());
        QTRY_VERIFY(!accounts->batchBorrowSheet());
        accounts->setShowBatchBenchmark(true);
        lookAtSheet([accounts]() -> QDialog * { return accounts->benchmarkSheet(); }, QStringLiteral("batch benchmark"));
        closeSheet(accounts->benchmarkSheet());
        QTRY_VERIFY(!accounts->benchmarkSheet());
        accounts->setShowBatchPrefs(true);
        lookAtSheet([accounts] { return accounts->batchPrefsSheet(); }, QStringLiteral("batch preferences"));
        closeSheet(accounts->batchPrefsSheet());
        QTRY_VERIFY(!accounts->batchPrefsSheet());

        // The renewal confirm over the list with its batch bar.
        RenewConfirm confirm;
        // A batch confirm carries its accounts as two lists. The loop appends an id and a nickname
        // per account, so that entry i of one belongs to entry i of the other.
        confirm.scope = RenewConfirm::Scope::batch;
        for (int i = 0; i < 3; ++i) {
            confirm.ids.append(store.accounts().at(i).id);
            confirm.names.append(store.accounts().at(i).nickname);
        }
        store.setRenewConfirm(confirm);
        look(root.get(), sizeName() + QStringLiteral(" renewal confirm"),
             showing(root.get(), QStringLiteral("accounts\\.renewConfirm")));
        // Its backdrop covers the whole window: the batch bar lies under the
        // layer, the sidebar under the shade over the rest of the window.
        auto *layer = accounts->findChild<RenewConfirmLayer *>();
        QVERIFY(layer && layer->isVisible());
        QWidget *bar = findByName(accounts, QStringLiteral("accounts.batchbar"));
        QVERIFY(bar && bar->isVisible());
        // childAt gives the topmost visible child at a point. If that is the layer or something
        // inside it, the layer lies over the bar and takes the clicks meant for it; if it were the
        // bar, the backdrop would have a gap there.
        QWidget *onBar = accounts->childAt(bar->geometry().center());
        QVERIFY(onBar == layer || layer->isAncestorOf(onBar));
        QWidget *shade = layer->windowShade();
        QVERIFY(shade);
        QCOMPARE(shade->geometry(), root->rect());
        // The sidebar lies outside the accounts view, so its centre is mapped to the window's
        // coordinates, the ones childAt and the shade's geometry use here.
        const QPoint sidebar = root->sidebar()->mapTo(root.get(), root->sidebar()->rect().center());
        QCOMPARE(root->childAt(sidebar), shade);
        // The shade has the size of the window, but its mask leaves out the middle of the accounts
        // view, where the layer draws its own backdrop. If the mask included that point, the area
        // would be shaded by both.
        QVERIFY(!shade->mask().contains(accounts->mapTo(root.get(), accounts->rect().center())));
        // Setting no value takes the confirm away again.
        store.setRenewConfirm(std::nullopt);
        verifyNoProblems();
    }

    void otherSheets_data() { sections_data(); }

    void otherSheets()
    {
        QFETCH(QSize, size);
        showRoot(size);
        const TPAccount first = root->accountsStore().accounts().first();

        // The reference picker on each side and tab.
        VideoRowRef row;
        // A row made by hand is enough for the pickers: an id and the account it belongs to. It is
        // not one of the launch table's own rows.
        row.id = 1;
        row.tpaId = first.id;
        row.accountName = first.nickname;
        // Guarded, because a closed sheet may delete itself; the pointer then reads null. The same
        // variable later holds the avatar and the voice picker.
        QPointer<QDialog> picker =
            presentReferencePicker(root.get(), &root->videoLaunch(), row, ReferenceFocus::video, root->materialPickers());
        QVERIFY(picker);
        auto *reference = qobject_cast<ReferenceSheet *>(picker.data());
        QVERIFY(reference);
        using Model = ReferencePickerModel;
        for (auto tab : {Model::Tab::history, Model::Tab::bench, Model::Tab::link}) {
            // The side is set before the tab on every turn, so each tab is looked at on the video
            // side whatever the turn before left.
            reference->model()->setSide(Model::Side::video);
            reference->model()->setTab(tab);
            lookAtSheet([&picker] { return picker.data(); },
                        QStringLiteral("reference picker video tab ") + QString::number(int(tab)));
        }
        reference->model()->setSide(Model::Side::scene);
        lookAtSheet([&picker] { return picker.data(); }, QStringLiteral("reference picker scenes"));
        closeSheet(picker);

        picker = presentAvatarPicker(root.get(), &root->videoLaunch(), row, root->materialPickers());
        lookAtSheet([&picker] { return picker.data(); }, QStringLiteral("avatar picker"));
        closeSheet(picker);
        picker = presentVoicePicker(root.get(), &root->videoLaunch(), row, root->materialPickers());
        lookAtSheet([&picker] { return picker.data(); }, QStringLiteral("voice picker"));
        closeSheet(picker);

        // Recharge, bill and settings.
        root->openRecharge(std::nullopt);
        lookAtSheet([this] { return root->rechargeSheet(); }, QStringLiteral("recharge"));
        // Closed through the root view, which also opened it, rather than by rejecting the dialog
        // as closeSheet does.
        root->closeRecharge();
        root->openBill();
        lookAtSheet([this] { return static_cast<QDialog *>(root->billSheet()); }, QStringLiteral("bill"));
        root->billSheet()->close();
        SettingsEntry *entry = root->sidebar()->settingsEntry();
        entry->click();
        // Read after the click, since the click is what opens the sheet.
        QPointer<QDialog> settings = entry->sheet();
        lookAtSheet([&settings] { return settings.data(); }, QStringLiteral("settings"));
        closeSheet(settings);
        verifyNoProblems();
    }

    void unverifiedCreations_data() { sections_data(); }

    // The launch tab with a creation whose answer was lost and could not be
    // checked: its notice, then the confirmation before it is released.
    void unverifiedCreations()
    {
        QFETCH(QSize, size);
        showRoot(size, lostVideoAnswers());
        VideoLaunchStore &launch = root->videoLaunch();
        // Taken as a whole and written back with one field changed, so the other values stay as
        // they were. This is done before the launch tab is shown and anything is submitted.
        VideoLaunchStore::Tuning tuning = launch.tuning();
        // Unverified at the first read rather than after a minute.
        tuning.settleWindowMs = 0;
        launch.setTuning(tuning);
        root->setSelection(AppSection::Video);
        root->setVideoTab(VideoView::Tab::Launch);
        const auto shownButton = [this](const QString &pattern) -> QAbstractButton * {
            // The id inside the button's name is not known beforehand, so the name is a pattern.
            // Anchoring makes it cover the whole name: "video.unverified.7.release" matches, the
            // same name with a further ending does not.
            const QRegularExpression name(QRegularExpression::anchoredPattern(pattern));
            for (QAbstractButton *button : root->findChildren<QAbstractButton *>(name)) {
                // A button that is shown but disabled would swallow the click, and the test would
                // then wait in vain for what follows, so both are required.
                if (button->isVisible() && button->isEnabled())
                    return button;
            }
            return nullptr;
        };
        QTRY_VERIFY_WITH_TIMEOUT(shownButton(QStringLiteral("video\\.submit")), wait);
        shownButton(QStringLiteral("video\\.submit"))->click();
        const QString release = QStringLiteral("video\\.unverified\\.[0-9]+\\.release");
        // The release button belongs to the notice of the lost creation, so its appearing tells
        // that the answer was lost and the creation given up as uncheckable.
        QTRY_VERIFY_WITH_TIMEOUT(shownButton(release), wait);
        look(root.get(), sizeName() + QStringLiteral(" launch unverified"));
        shownButton(release)->click();
        // Searched anew on each call, because the confirmation may not exist until the release is
        // clicked.
        const auto confirm = [this] { return root->findChild<QWidget *>(QStringLiteral("video.releaseConfirm")); };
        QTRY_VERIFY_WITH_TIMEOUT(confirm() && confirm()->isVisible(), wait);
        look(root.get(), sizeName() + QStringLiteral(" launch release confirm"));
        verifyNoProblems();
    }

    void boardLostRerun_data() { sections_data(); }

    // The board with a rerun whose answer was lost (the first of the
    // scripted back-end's) and could not be checked: its banner, then the
    // confirmation before it is sent again.
    void boardLostRerun()
    {
        QFETCH(QSize, size);
        showRoot(size, lostVideoAnswers());
        VideoBoardStore &board = root->videoBoard();
        // Could not be checked at once rather than after a minute.
        board.setEvidenceTuning(EvidencePacer::Tuning{.settleWindowMs = 0});
        root->setSelection(AppSection::Video);
        root->setVideoTab(VideoView::Tab::Board);
        QTRY_VERIFY_WITH_TIMEOUT(!board.tasks().isEmpty(), wait);
        // A copy, so that the iterators below stay valid while the board goes on refreshing its
        // own list.
        const QList<TaskListItem> tasks = board.tasks();
        const auto row = std::find_if(tasks.cbegin(), tasks.cend(),
                                      [](const TaskListItem &task) { return task.status == QLatin1String("failed"); });
        QVERIFY(row != tasks.cend());
        // Nothing waits for the selection itself. The relaunch button of the failed task, waited
        // for below, is the sign that it has gone through.
        spawn(board.selectTask(row->taskId), "test.selectTask");
        // Takes an exact name, unlike the helper of the same name in unverifiedCreations, as no
        // button wanted here has an id in its name.
        const auto shownButton = [this](const QString &name) -> QAbstractButton * {
            for (QAbstractButton *button : root->findChildren<QAbstractButton *>(name)) {
                if (button->isVisible() && button->isEnabled())
                    return button;
            }
            return nullptr;
        };
        QTRY_VERIFY_WITH_TIMEOUT(shownButton(QStringLiteral("board.failed.relaunch")), wait);
        shownButton(QStringLiteral("board.failed.relaunch"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(shownButton(QStringLiteral("board.confirm.ok")), wait);
        shownButton(QStringLiteral("board.confirm.ok"))->click();
        const auto banner = [this] { return root->findChild<QWidget *>(QStringLiteral("board.unsettled")); };
        // The banner tells that the rerun was lost, and the enabled button that the board accepts
        // another try. Going on with the banner alone could click a button that is still disabled.
        QTRY_VERIFY_WITH_TIMEOUT(banner() && banner()->isVisible() && shownButton(QStringLiteral("board.failed.relaunch")), wait);
        look(root.get(), sizeName() + QStringLiteral(" board unsettled"));
        // The same button as before, but with an unsettled rerun it leads to a different question,
        // "board.again" in place of "board.confirm".
        shownButton(QStringLiteral("board.failed.relaunch"))->click();
        const auto again = [this] { return root->findChild<QWidget *>(QStringLiteral("board.again")); };
        QTRY_VERIFY_WITH_TIMEOUT(again() && again()->isVisible(), wait);
        look(root.get(), sizeName() + QStringLiteral(" board send again"));
        verifyNoProblems();
    }

    void refineLostRound_data() { sections_data(); }

    // The refine sheet after a round whose answer was lost: its line saying
    // that it could not be checked, then the confirmation before the next
    // round.
    void refineLostRound()
    {
        QFETCH(QSize, size);
        // The first refine round loses its answer.
        showRoot(size, lostCopyAnswers());
        auto *copy = section<CopywritingView>(AppSection::Copywriting);
        QVERIFY(copy);
        clickNamed(copy, QStringLiteral("copy.tab.history"));
        QTRY_VERIFY_WITH_TIMEOUT(findByName(copy, QStringLiteral("hist.row.0.refine")), wait);
        clickNamed(copy, QStringLiteral("hist.row.0.refine"));
        // Returns the sheet as its own class, not as a plain dialog, so that its session can be
        // asked about the round.
        const auto opened = []() -> RefineSheet * {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (auto *sheet = qobject_cast<RefineSheet *>(w); sheet && sheet->isVisible())
                    return sheet;
            }
            return nullptr;
        };
        QTRY_VERIFY_WITH_TIMEOUT(opened(), wait);
        // Fills the line on every call, so the second round has a text whatever the first left in
        // it. Both calls need the sheet to be open, as the lookups are used without a check.
        const auto send = [&opened] {
            findByName<QLineEdit>(opened(), QStringLiteral("refine.input"))->setText(QStringLiteral("开头更冲一点"));
            findByName<QAbstractButton>(opened(), QStringLiteral("refine.send"))->click();
        };
        send();
        // An unknown result alone is not enough: while the round is still streaming, the next send
        // would not yet stand for a new round.
        QTRY_VERIFY_WITH_TIMEOUT(opened()->session().lastRoundUnknown() && !opened()->session().streaming(), wait);
        lookAtSheet(opened, QStringLiteral("refine lost round"));
        // Sent just as the first time. After a lost round it brings up the confirmation, which is
        // what the wait below looks for.
        send();
        const auto confirm = [&opened] { return opened()->findChild<QWidget *>(QStringLiteral("refine.again")); };
        QTRY_VERIFY_WITH_TIMEOUT(confirm() && confirm()->isVisible(), wait);
        lookAtSheet(opened, QStringLiteral("refine again confirm"));
        closeSheet(opened());
        verifyNoProblems();
    }

    void copyStartAgain_data() { sections_data(); }

    // The launch form's start after a batch in which start answers were
    // lost: the confirmation naming those accounts before starting again.
    void copyStartAgain()
    {
        QFETCH(QSize, size);
        // The first start loses its answer.
        showRoot(size, lostCopyAnswers());
        auto *copy = section<CopywritingView>(AppSection::Copywriting);
        QVERIFY(copy);
        clickNamed(copy, QStringLiteral("copy.tab.launch"));
        // The random mode with all accounts selected is how this test gets the start button
        // enabled.
        clickNamed(copy, QStringLiteral("copy.mode.random"));
        clickNamed(copy, QStringLiteral("copy.selectall"));
        const auto start = [copy] { return findByName<QAbstractButton>(copy, QStringLiteral("copy.start")); };
        QTRY_VERIFY_WITH_TIMEOUT(start() && start()->isEnabled(), wait);
        clickNamed(copy, QStringLiteral("copy.start"));
        // Compared at once and without retry: the start moves the view to the review page
        // directly, without waiting for the batch's answers.
        QCOMPARE(copy->tab(), CopywritingView::Tab::review);
        // The second start is made from the launch form, so the test returns to it while the batch
        // may still be running.
        clickNamed(copy, QStringLiteral("copy.tab.launch"));
        // The batch has ended.
        QTRY_VERIFY_WITH_TIMEOUT(start()->isEnabled(), wait);
        clickNamed(copy, QStringLiteral("copy.start"));
        const auto confirm = [copy] { return copy->findChild<QWidget *>(QStringLiteral("copy.again")); };
        QTRY_VERIFY_WITH_TIMEOUT(confirm() && confirm()->isVisible(), wait);
        look(root.get(), sizeName() + QStringLiteral(" copy start again confirm"));
        clickNamed(copy, QStringLiteral("copy.again.cancel"));
        // The layer is still found after the cancel and is just hidden. No retry is needed, as
        // clickNamed has already let events run.
        QVERIFY(!confirm()->isVisible());
        verifyNoProblems();
    }

    void addAccountLostAnswer_data() { sections_data(); }

    // The add-account sheet after an add whose answer was lost: its notice
    // saying that it could not be checked, then the confirmation before the
    // account may be added again.
    void addAccountLostAnswer()
    {
        QFETCH(QSize, size);
        // The accounts service is the one replaced here, so the search and the list answer and the
        // add is what gets lost.
        RootDependencies dependencies = env->scriptedDependencies();
        // The first add loses its answer without adding.
        dependencies.accountsService = [] {
            MockAccountsService::Options options = MockAccountsService::Options::on(&Clock::system());
            options.lostAnswers = true;
            return MockAccountsService::create(options);
        };
        showRoot(size, std::move(dependencies));
        auto *accounts = section<AccountsView>(AppSection::Accounts);
        QVERIFY(accounts);
        AccountsStore &store = root->accountsStore();
        store.setShowAddSheet(true);
        const auto opened = [accounts]() -> QDialog * { return accounts->addSheet(); };
        QTRY_VERIFY_WITH_TIMEOUT(accounts->addSheet(), wait);
        // No text is typed first, unlike in accountSheets; the search runs with what the field
        // holds when the sheet opens.
        clickNamed(accounts->addSheet(), QStringLiteral("addsheet.search"));
        QTRY_VERIFY_WITH_TIMEOUT(!accounts->addSheet()->results().isEmpty(), wait);
        AddAccountSheet *sheet = accounts->addSheet();
        // Results can include accounts the user already has. One that is not yet added is needed,
        // as the test has to send a real add.
        const auto fresh = std::find_if(sheet->results().cbegin(), sheet->results().cend(),
                                        [sheet](const SearchedUser &u) { return !sheet->isAlreadyAdded(u); });
        QVERIFY(fresh != sheet->results().cend());
        // Copied before the clicks below, since the iterator points into the sheet's results and
        // would not outlive their being replaced. The id is also part of the button names used
        // afterwards.
        const QString userId = fresh->userId;
        clickNamed(sheet, QStringLiteral("addsheet.pick.") + userId);
        clickNamed(sheet, QStringLiteral("addsheet.confirm"));
        // The store knows the add as unknown and the sheet has stopped submitting. The notice is
        // looked at after both, so it is seen at rest and not in the middle of the submit.
        QTRY_VERIFY_WITH_TIMEOUT(store.unknownAdd(userId) && !sheet->submitting(), wait);
        lookAtSheet(opened, QStringLiteral("add account unknown"));
        clickNamed(sheet, QStringLiteral("addsheet.unknown.") + userId + QStringLiteral(".again"));
        QTRY_VERIFY_WITH_TIMEOUT(sheet->againLayer() && sheet->againLayer()->isVisible(), wait);
        lookAtSheet(opened, QStringLiteral("add account again confirm"));
        closeSheet(accounts->addSheet());
        verifyNoProblems();
    }

    void personaLostAttach_data() { sections_data(); }

    // The persona sheet after an attach whose answer was lost: its line
    // saying that it could not be checked, then the confirmation before
    // attaching again.
    void personaLostAttach()
    {
        QFETCH(QSize, size);
        RootDependencies dependencies = env->scriptedDependencies();
        // The first attach loses its answer.
        dependencies.accountsService = [] {
            MockAccountsService::Options options = MockAccountsService::Options::on(&Clock::system());
            options.lostAnswers = true;
            return MockAccountsService::create(options);
        };
        showRoot(size, std::move(dependencies));
        auto *accounts = section<AccountsView>(AppSection::Accounts);
        QVERIFY(accounts);
        AccountsStore &store = root->accountsStore();
        QTRY_VERIFY_WITH_TIMEOUT(!store.accounts().isEmpty(), wait);
        store.setPersonaTarget(store.accounts().first());
        QTRY_VERIFY_WITH_TIMEOUT(accounts->personaSheet(), wait);
        // Asked for again on every use, so no pointer to the sheet is held over the waits.
        const auto sheet = [accounts] { return accounts->personaSheet(); };
        clickNamed(sheet(), QStringLiteral("persona.addbench"));
        auto *field = findByName<QLineEdit>(sheet(), QStringLiteral("persona.benchsearch.field"));
        QVERIFY(field);
        field->setText(QStringLiteral("美食"));
        // Setting a text from code makes QLineEdit emit textChanged but not textEdited, which
        // stands for typing. It is emitted by hand so that whatever listens for typing hears of
        // the text.
        Q_EMIT field->textEdited(field->text());
        clickNamed(sheet(), QStringLiteral("persona.benchsearch"));
        const auto add = [&sheet]() -> QWidget * {
            for (QWidget *w : sheet()->findChildren<QWidget *>()) {
                // The names end in a user id that is not known here, so buttons are found by their
                // beginning. Disabled ones are passed over, as clicking them would send nothing.
                if (w->objectName().startsWith(QLatin1String("persona.benchadd.")) && w->isVisible() && w->isEnabled())
                    return w;
            }
            return nullptr;
        };
        QTRY_VERIFY_WITH_TIMEOUT(add(), wait);
        // Cuts off the 17 characters of the prefix and keeps the id: "persona.benchadd.u9" gives
        // "u9". It is read before the click, after which the button may be gone.
        const QString userId = add()->objectName().mid(int(qstrlen("persona.benchadd.")));
        clickNamed(sheet(), add()->objectName());
        const QString line = QStringLiteral("persona.benchunknown.") + userId;
        // The line carries the same user id as the button, so the notice is tied to the very
        // attach that was sent.
        QTRY_VERIFY_WITH_TIMEOUT(findByName(sheet(), line) && findByName(sheet(), line)->isVisible(), wait);
        lookAtSheet(sheet, QStringLiteral("persona lost attach"));
        clickNamed(sheet(), line + QStringLiteral(".again"));
        const auto confirm = [&sheet] { return sheet()->findChild<QWidget *>(QStringLiteral("persona.again")); };
        QTRY_VERIFY_WITH_TIMEOUT(confirm() && confirm()->isVisible(), wait);
        lookAtSheet(sheet, QStringLiteral("persona again confirm"));
        closeSheet(sheet());
        QTRY_VERIFY(!accounts->personaSheet());
        verifyNoProblems();
    }

    void popoversAndLayers_data() { sections_data(); }

    void popoversAndLayers()
    {
        QFETCH(QSize, size);
        showRoot(size);

        // The square's popovers: the account menu, and the sub tag panel of
        // the first root tag.
        auto *copy = section<CopywritingView>(AppSection::Copywriting);
        QVERIFY(copy);
        clickNamed(copy, QStringLiteral("copy.tab.square"));
        // Widgets of the same name can exist more than once, so one visible among them is enough.
        const auto shown = [copy](const char *name) {
            const auto found = copy->findChildren<QWidget *>(QLatin1String(name));
            return std::any_of(found.cbegin(), found.cend(), [](const QWidget *w) { return w->isVisible(); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(shown("square.tag.0"), wait);
        // The sub tags belong to a root tag and appear after it is chosen; both the wait below and
        // the anchor of the panel need them.
        clickNamed(copy, QStringLiteral("square.tag.0"));
        QTRY_VERIFY_WITH_TIMEOUT(shown("square.sub.0"), wait);
        auto *menuButton = findByName<MenuButton>(copy, QStringLiteral("square.acct"));
        QVERIFY(menuButton && menuButton->menu());
        QTRY_VERIFY_WITH_TIMEOUT(!menuButton->menu()->actions().isEmpty(), wait);
        // popup returns at once, where exec would hold the test until the menu closed. The point
        // is the button's lower left corner on the screen.
        menuButton->menu()->popup(menuButton->mapToGlobal(QPoint(0, menuButton->height())));
        QTRY_VERIFY(menuButton->menu()->isVisible());
        look(menuButton->menu(), sizeName() + QStringLiteral(" square account menu"));
        menuButton->menu()->hide();
        auto *anchor = findByName(copy, QStringLiteral("square.sub.all"));
        QVERIFY(anchor);
        // Made here directly over the square's store, with the "all" button as its anchor, so the
        // panel's life is in the test's hands.
        auto panel = std::make_unique<SquareSubPanel>(&root->square(), anchor);
        // Filled before it is placed and shown, so the panel first appears with its entries.
        panel->refresh();
        panel->move(anchor->mapToGlobal(QPoint(0, anchor->height() + 4)));
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
        QVERIFY(findByName(panel.get(), QStringLiteral("square.sub.panel.11")));
        look(panel.get(), sizeName() + QStringLiteral(" square sub tag panel"));
        // Destroyed before the next part, so that no popup stays over the screens that follow.
        panel.reset();

        // The player over a finished video, loading and then playing.
        auto calls = std::make_shared<PlaybackCalls>();
        // The fake back-end stands in for a real player, so the test decides when loading ends;
        // that happens through the model further down.
        auto player = std::make_unique<VideoPlayerSheet>(
            VideoPlayTarget{QStringLiteral("t1"), QStringLiteral("第2段"), QString(),
                            QUrl(QStringLiteral("https://cdn.example.com/2.mp4"))},
            Clock::system(), root.get(), std::make_unique<FakePlaybackBackend>(calls));
        player->show();
        // Loading is what this screen shows: the player waits for its item.
        lookAtSheet([&player]() -> QDialog * { return player.get(); }, QStringLiteral("player loading"),
                    QStringLiteral("player\\.loading"), {QStringLiteral("player.loading")});
        // Reports the item as ready, which takes the player from its loading screen to playing
        // without any media.
        player->model().applyItemStatus(VideoPlayerModel::ItemStatus::ReadyToPlay);
        lookAtSheet([&player]() -> QDialog * { return player.get(); }, QStringLiteral("player playing"));
        player.reset();

        // The materials sheet of the first digital human, at its voice part.
        auto *assets = section<AssetsView>(AppSection::Assets);
        QVERIFY(assets);
        QTRY_VERIFY_WITH_TIMEOUT(!root->assetsStore().avatars().isEmpty(), wait);
        QPointer<QDialog> materials = presentAvatarAssetsSheet(root.get(), &root->assetsStore(), nullptr,
                                                               root->assetsStore().avatars().first().id,
                                                               AvatarAssetsSheet::Focus::voice, isMockLoginRun());
        lookAtSheet([&materials] { return materials.data(); }, QStringLiteral("materials sheet"));
        closeSheet(materials);
        // The guarded pointer turns null when the sheet is deleted, so this waits for its end and
        // not just for it to close.
        QTRY_VERIFY(!materials);

        // The renewal run over the accounts list: running, then its results.
        auto *accounts = section<AccountsView>(AppSection::Accounts);
        QVERIFY(accounts);
        AccountsStore &store = root->accountsStore();
        RenewRun run;
        // One state for each of the five accounts, so that the running screen shows them all at
        // once.
        const RenewItemState states[] = {RenewItemState::ok, RenewItemState::failed, RenewItemState::unknown,
                                         RenewItemState::running, RenewItemState::queued};
        for (int i = 0; i < 5; ++i) {
            RenewRunItem item;
            item.id = store.accounts().at(i).id;
            item.name = store.accounts().at(i).nickname;
            item.state = states[i];
            // Only the failed item gets a reason, which puts that text into the layout as well.
            if (item.state == RenewItemState::failed)
                item.rawReason = QStringLiteral("订阅已到期");
            run.items.append(item);
        }
        store.setRenewRun(run);
        // Waits for the row of item 3, the one that is running.
        look(root.get(), sizeName() + QStringLiteral(" renewal running"),
             showing(root.get(), QStringLiteral("accounts\\.renewRunning\\.row\\.%1").arg(run.items.at(3).id)));
        // Before the run is marked finished, the running and the queued item are given an end. The
        // results then hold three renewed, one failed and one unknown account, and the wait below
        // is for the failed one's row.
        run.items[3].state = RenewItemState::ok;
        run.items[4].state = RenewItemState::ok;
        run.finished = true;
        store.setRenewRun(run);
        look(root.get(), sizeName() + QStringLiteral(" renewal results"),
             showing(root.get(), QStringLiteral("accounts\\.renewResult\\.row\\.%1").arg(run.items.at(1).id)));
        store.setRenewRun(std::nullopt);
        verifyNoProblems();
    }
};

// As the client under "-uiTestMockLogin": the launch flags are process
// arguments, read once.
int main(int argc, char *argv[])
{
    QList<QByteArray> flags{QByteArrayLiteral("-uiTestMockLogin")};
    // An empty value counts as not set, while anything else turns the long texts on, "0" included.
    if (!qgetenv("TESSARAN_LAYOUT_LONG_TEXTS").isEmpty())
        flags.append(QByteArrayLiteral("-uiTestLongTexts"));
    // The flags are handed over before the tests run, as they have to be among the program's
    // arguments by the time they are read.
    return TestMain::runWithLaunchFlags<TestLayoutScreens>(argc, argv, flags);
}

#include "tst_layout_screens.moc"
