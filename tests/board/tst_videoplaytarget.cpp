/*
 * Checks the plain functions and the value type behind video playback: the text for a failure, the
 * hint, the test-only black hole URL, and the making of a play target from server text. Most tests
 * are table driven, with a _data slot filling rows that the slot of the same name fetches and
 * compares. An empty or false expected column stands for no result, which the functions return as
 * an empty optional.
 */
#include "board/VideoPlayTarget.h"
#include "support/TestMain.h"

#include <QTest>

// Lets the optional type pass through QTest's data table, which stores values by their meta-type.
Q_DECLARE_METATYPE(std::optional<PlaybackFailure>)

class TestVideoPlayTarget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void failureText_data()
    {
        QTest::addColumn<std::optional<PlaybackFailure>>("failure");
        QTest::addColumn<QString>("text");
        // A failure without a known cause shares its text with Other, while Network and TimedOut
        // have their own.
        QTest::newRow("none") << std::optional<PlaybackFailure>() << QStringLiteral("这条视频加载失败了");
        QTest::newRow("network") << std::optional(PlaybackFailure::Network)
                                 << QStringLiteral("网络断了,连不上视频");
        QTest::newRow("other") << std::optional(PlaybackFailure::Other) << QStringLiteral("这条视频加载失败了");
        QTest::newRow("timeout") << std::optional(PlaybackFailure::TimedOut) << QStringLiteral("视频载入超时");
    }

    void failureText()
    {
        QFETCH(std::optional<PlaybackFailure>, failure);
        QFETCH(QString, text);
        QCOMPARE(playbackFailureText(failure), text);
        // ASCII commas, never full-width ones.
        QVERIFY(!playbackFailureText(failure).contains(QChar(0xFF0C)));
    }

    void hint()
    {
        QCOMPARE(playbackFailureHint(),
                 QStringLiteral("视频加载较慢(文件较大或网络波动),关掉这个窗口再点一次,通常就好。"));
    }

    void blackHole_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("set");
        // Both flags are needed and their order does not matter: either one alone gives no URL.
        QTest::newRow("both") << QStringList{"app", "-uiTestMockLogin", "-uiTestBlackHoleVideo"} << true;
        QTest::newRow("both, other order") << QStringList{"app", "-uiTestBlackHoleVideo", "-uiTestMockLogin"} << true;
        QTest::newRow("hole only") << QStringList{"app", "-uiTestBlackHoleVideo"} << false;
        QTest::newRow("mock only") << QStringList{"app", "-uiTestMockLogin"} << false;
        QTest::newRow("none") << QStringList{"app"} << false;
    }

    void blackHole()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, set);
        const std::optional<QUrl> url = blackHoleVideoURLFor(arguments);
        QCOMPARE(url.has_value(), set);
        if (set) {
            QCOMPARE(url->scheme(), QStringLiteral("https"));
            QCOMPARE(url->fileName(), QStringLiteral("x.mp4"));
            QVERIFY(!url->host().isEmpty());
        }
    }

    void targetFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url");
        // An http or https address gives a target, once the blanks around it are trimmed. A bare
        // host, a file URL and a blank text give none, which the empty url column stands for.
        QTest::newRow("https") << "https://cdn.example.com/v/1.mp4" << "https://cdn.example.com/v/1.mp4";
        QTest::newRow("http, trimmed") << "  http://cdn.example.com/1.mp4 " << "http://cdn.example.com/1.mp4";
        QTest::newRow("no scheme") << "cdn.example.com/1.mp4" << "";
        QTest::newRow("file") << "file:///etc/passwd" << "";
        QTest::newRow("blank") << "   " << "";
    }

    void targetFromText()
    {
        QFETCH(QString, text);
        QFETCH(QString, url);
        // This test process has no "-uiTestBlackHoleVideo": real addresses play.
        QVERIFY(!blackHoleVideoURL());
        const auto target = makeVideoPlayTarget("seg-1", "第1段", "", text);
        QCOMPARE(target.has_value(), !url.isEmpty());
        if (target) {
            QCOMPARE(target->url, QUrl(url));
            QCOMPARE(target->id, QStringLiteral("seg-1"));
            QCOMPARE(target->title, QStringLiteral("第1段"));
            QVERIFY(target->subtitle.isEmpty());
        }
    }

    void equality()
    {
        // Equality takes in the subtitle: the copy is equal until that one field is changed.
        const VideoPlayTarget a{"1", "t", "s", QUrl("https://a/x.mp4")};
        VideoPlayTarget b = a;
        QVERIFY(a == b);
        b.subtitle = "other";
        QVERIFY(!(a == b));
    }
};

TESSARAN_TEST_MAIN(TestVideoPlayTarget)
#include "tst_videoplaytarget.moc"
