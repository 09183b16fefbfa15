/*
 * Checks the wording of desktop notifications, the command that opens the notification settings,
 * and what muted banners leave undone. Most checks are table-driven: Qt runs the slot whose name
 * ends in _data first, then calls its partner once per row, which fetches the columns by name.
 * Titles pass through bannerTitleText, and the request builders are checked on the bodies they
 * make from such titles. The muting switch is a setting outside the banner objects, so the tests
 * that turn it on turn it off again at their end.
 */
#include "notifications/SystemBanners.h"
#include "shell/BannersMuted.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QRegularExpression>

// Banner texts, the settings opener's commands, and the muted permission.
class TestBannerTexts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void titles_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown");
        const QString twenty = QStringLiteral("一二三四五六七八九十一二三四五六七八九十");
        QTest::newRow("trimmed") << QStringLiteral("  川菜馆\n") << QStringLiteral("川菜馆");
        QTest::newRow("20 stays") << twenty << twenty;
        // The limit is 20 characters and the dots come on top of it, so a cut title is 23 long.
        QTest::newRow("21 cut") << twenty + QStringLiteral("多") << twenty + QStringLiteral("...");
        QTest::newRow("only spaces") << QStringLiteral("   \n ") << QStringLiteral("视频任务");
        QTest::newRow("empty") << QString() << QStringLiteral("视频任务");
        // 21 graphemes, emoji with modifiers and a ZWJ family among them.
        const QString emoji = QStringLiteral("👍🏽👨‍👩‍👧") + QStringLiteral("一二三四五六七八九十一二三四五六七八九");
        // The thumb with its skin tone and the family are one grapheme each, so with 19 more the
        // title has 21; the result keeps 2 + 18 and then the dots. The family is joined by U+200D,
        // itself of category Cf, so that joiner has to survive the removal of format characters.
        QTest::newRow("21 graphemes with emoji")
            << emoji << QStringLiteral("👍🏽👨‍👩‍👧") + QStringLiteral("一二三四五六七八九十一二三四五六七八") + QStringLiteral("...");
        QTest::newRow("markup kept") << QStringLiteral("<b>x</b>") << QStringLiteral("<b>x</b>");
        // Format characters (category Cf) go, bidi controls above all.
        QTest::newRow("right-to-left override") << QStringLiteral("成片\u202Egnp.exe") << QStringLiteral("成片gnp.exe");
        QTest::newRow("isolates, embeddings and marks")
            << QStringLiteral("\u2066a\u2069\u202Ab\u202C\u200Fc\u200E\u061Cd\uFEFF") << QStringLiteral("abcd");
        // Removal leaves a single space, which trimming takes away, so the fallback title has to
        // be chosen after both steps.
        QTest::newRow("only format characters") << QStringLiteral("\u202E \u2067") << QStringLiteral("视频任务");
        QTest::newRow("format characters do not count")
            << QString(twenty).replace(QStringLiteral("五"), QStringLiteral("五\u202E\u202E")) << twenty;
        // Bytes are capped as well as characters.
        const QString heavy = QString(QStringLiteral("a") + QString(60, QChar(0x0301))); // one character, 121 bytes
        // Three characters are far below 20, so bytes decide: all three would take 363 bytes, two
        // take 242 and the dots bring that to 245. The cut falls between characters.
        QTest::newRow("three heavy characters")
            << heavy.repeated(3) << heavy.repeated(2) + QStringLiteral("...");
        // A single character too big for the byte cap is cut inside: 1 + 126 * 2 = 253 bytes, and
        // the dots make 256. One more mark would give 258.
        QTest::newRow("one enormous character")
            << QStringLiteral("a") + QString(100000, QChar(0x0301))
            << QStringLiteral("a") + QString(126, QChar(0x0301)) + QStringLiteral("...");
    }

    void titlesStayWithinTheCaps_data()
    {
        QTest::addColumn<QString>("title");
        // Twenty characters are within the character limit, yet 20 * 81 = 1620 bytes, so the byte
        // cap alone has to cut here.
        QTest::newRow("20 heavy characters") << QString(QStringLiteral("e") + QString(40, QChar(0x0300))).repeated(20);
        QTest::newRow("2 MB in one character") << QStringLiteral("x") + QString(1000000, QChar(0x0301));
        // Leading Hangul jamo do not break from one another, so the whole run is one grapheme of
        // 300,000 bytes.
        QTest::newRow("long Hangul run") << QString(100000, QChar(0x1100));
        QTest::newRow("overrides everywhere") << QStringLiteral("\u202Ea\u202D").repeated(1000);
    }

    void titlesStayWithinTheCaps()
    {
        QFETCH(QString, title);
        const QString shown = bannerTitleText(title);
        QVERIFY2(shown.toUtf8().size() <= kBannerTextMaxBytes, qPrintable(QString::number(shown.toUtf8().size())));
        for (const char32_t c : shown.toUcs4())
            QVERIFY(QChar::category(c) != QChar::Other_Format);
        const NotifyRequest request = batchDoneRequest(title, 2);
        // The cap holds for the name; the 64 bytes leave room for the fixed words a batch body
        // puts round it.
        QVERIFY(request.body.toUtf8().size() <= kBannerTextMaxBytes + 64);
        QVERIFY(!request.body.contains(QChar(0x202E)));
    }

    void titles()
    {
        QFETCH(QString, title);
        QFETCH(QString, shown);
        QCOMPARE(bannerTitleText(title), shown);
    }

    void requests()
    {
        const NotifyRequest composite = compositeDoneRequest(QStringLiteral("人均25自助小火锅"));
        QCOMPARE(composite.title, QStringLiteral("成片合成完成"));
        QCOMPARE(composite.body, QStringLiteral("人均25自助小火锅 已合成,可以下载了"));
        QVERIFY(QRegularExpression(QStringLiteral("^composite-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                    .match(composite.identifier)
                    .hasMatch());
        const NotifyRequest failed = taskFailedRequest(QStringLiteral("川菜馆"));
        QCOMPARE(failed.title, QStringLiteral("任务失败 · 词元已退回"));
        QCOMPARE(failed.body, QStringLiteral("川菜馆 生成失败,预扣词元已全额退回"));
        QVERIFY(failed.identifier.startsWith(QStringLiteral("failed-")));
        // Each banner has its own identifier.
        QVERIFY(taskFailedRequest(QStringLiteral("川菜馆")).identifier != failed.identifier);
    }

    void batchBodies_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("produced"); // -1: none
        QTest::addColumn<QString>("body");
        QTest::newRow("named with count") << QStringLiteral("夜市") << 3 << QStringLiteral("「夜市」全部跑完了 · 成片 3 条,可以下载了");
        QTest::newRow("empty name, none") << QString() << -1 << QStringLiteral("这一批全部跑完了");
        QTest::newRow("count 0") << QStringLiteral(" 夜市 ") << 0 << QStringLiteral("「夜市」全部跑完了");
        QTest::newRow("long name") << QStringLiteral("一二三四五六七八九十一二三四五六七八九十多") << -1
                                   << QStringLiteral("「一二三四五六七八九十一二三四五六七八九十...」全部跑完了");
    }

    void batchBodies()
    {
        QFETCH(QString, name);
        QFETCH(int, produced);
        QFETCH(QString, body);
        // An int column cannot hold an empty optional, so -1 is turned into one here. Wrapping the
        // other value in std::optional gives both arms of the conditional a common type.
        const NotifyRequest request = batchDoneRequest(name, produced < 0 ? std::nullopt : std::optional<int>(produced));
        QCOMPARE(request.title, QStringLiteral("批次完成"));
        QCOMPARE(request.body, body);
        QVERIFY(request.identifier.startsWith(QStringLiteral("batch-")));
    }

    void escaping()
    {
        // Angle brackets and the ampersand are escaped, quotes are not. The ampersands of the new
        // entities must not be escaped again, as they would be if the ampersand were replaced
        // last.
        QCOMPARE(escapedBannerBody(QStringLiteral("<b>x</b> & \"y\"")),
                 QStringLiteral("&lt;b&gt;x&lt;/b&gt; &amp; \"y\""));
    }

    void openerCommands_data()
    {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QStringList>("onPath");
        QTest::addColumn<QString>("program"); // empty: none
        QTest::addColumn<QStringList>("arguments");
        // Where both programs can be found, the desktop name alone decides. Names are split at
        // colons and tried in order: ubuntu is unknown and passed over, and GNOME:KDE falls to KDE
        // when the GNOME program is not found.
        const QStringList both{QStringLiteral("gnome-control-center"), QStringLiteral("systemsettings")};
        const QStringList gnomeArgs{QStringLiteral("notifications")};
        const QStringList kdeArgs{QStringLiteral("kcm_notifications")};
        QTest::newRow("GNOME") << "GNOME" << both << "/usr/bin/gnome-control-center" << gnomeArgs;
        QTest::newRow("ubuntu:GNOME") << "ubuntu:GNOME" << both << "/usr/bin/gnome-control-center" << gnomeArgs;
        QTest::newRow("KDE") << "KDE" << both << "/usr/bin/systemsettings" << kdeArgs;
        QTest::newRow("kde lower case") << "kde" << both << "/usr/bin/systemsettings" << kdeArgs;
        QTest::newRow("first known wins") << "KDE:GNOME" << both << "/usr/bin/systemsettings" << kdeArgs;
        QTest::newRow("first not on PATH") << "GNOME:KDE" << QStringList{QStringLiteral("systemsettings")}
                                           << "/usr/bin/systemsettings" << kdeArgs;
        QTest::newRow("not on PATH") << "GNOME" << QStringList{} << "" << QStringList{};
        QTest::newRow("XFCE") << "XFCE" << both << "" << QStringList{};
        QTest::newRow("unset") << "" << both << "" << QStringList{};
        // The entry is compared whole: text that merely begins with GNOME matches no desktop, so
        // nothing is launched.
        QTest::newRow("shell text") << "GNOME;rm -rf ~" << both << "" << QStringList{};
    }

    void openerCommands()
    {
        QFETCH(QString, desktop);
        QFETCH(QStringList, onPath);
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QList<std::pair<QString, QStringList>> launched;
        // The three callables replace starting a process, the search of PATH and the reading of
        // the desktop name, so no program is really started. An empty path from the second means
        // the program is not found.
        SystemSettingsOpener opener(
            [&launched](const QString &p, const QStringList &a) {
                launched.append({p, a});
                return true;
            },
            [onPath](const QString &name) {
                return onPath.contains(name) ? QStringLiteral("/usr/bin/") + name : QString();
            },
            [desktop]() { return desktop; });
        const bool started = opener.open();
        QCOMPARE(started, !program.isEmpty());
        if (program.isEmpty()) {
            QVERIFY(launched.isEmpty());
            return;
        }
        QCOMPARE(launched.size(), 1);
        QCOMPARE(launched.at(0).first, program);
        QCOMPARE(launched.at(0).second, arguments);
    }

    void mutedPermissionAsksNothing()
    {
        setBannersMuted(true);
        // No bus at all: muted banners never touch it.
        DesktopBanners banners(QDBusConnection(QStringLiteral("no-such-connection")), 100);
        QCOMPARE(await(banners.refreshBannerPermission()), false);
        banners.post(compositeDoneRequest(QStringLiteral("x")));
        QCOMPARE(banners.authorization(), std::nullopt);
        setBannersMuted(false);
    }

    // Making the banners and their poster (the signed-in window does) asks
    // for no bus, nor do muted posts and permission reads.
    void mutedBannersAskForNoBus()
    {
        // Counts how often the banners ask for a connection. Muting comes after both objects are
        // made, so making them counts too.
        int asked = 0;
        DesktopBanners banners(
            [&asked]() {
                ++asked;
                return QDBusConnection(QStringLiteral("no-such-connection"));
            },
            100);
        DesktopBannerPoster poster(banners);
        setBannersMuted(true);
        poster.compositeDone(QStringLiteral("x"));
        QCOMPARE(await(banners.refreshBannerPermission()), false);
        setBannersMuted(false);
        QCOMPARE(asked, 0);
    }
};

TESSARAN_TEST_MAIN(TestBannerTexts)
#include "tst_bannertexts.moc"
