/*
 * Checks the rules for fetching media: which text becomes a loadable address, what a media request
 * carries, and how the shared manager answers for reserved host names. The first two groups call
 * plain functions and need no network. The last test sends requests through mediaNetworkManager()
 * and depends on event-loop order, because a reserved name fails on a later turn and an abort may
 * come before that.
 */
#include "support/TestMain.h"

#include "client/MediaNetwork.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

// The media manager's rules: which addresses load, the requests' redirect
// rules and idle timeout, and reserved names that fail without a lookup.
class TestMediaNetwork final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void webURL_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // empty: none
        QTest::newRow("https") << QStringLiteral("https://cdn.example.com/a.png") << QStringLiteral("https://cdn.example.com/a.png");
        QTest::newRow("upper-case scheme") << QStringLiteral("HTTP://cdn.example.com/a.png") << QStringLiteral("http://cdn.example.com/a.png");
        QTest::newRow("trimmed") << QStringLiteral(" \n https://cdn.example.com/a.png?x=1 \t") << QStringLiteral("https://cdn.example.com/a.png?x=1");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("blank") << QStringLiteral(" \n") << QString();
        QTest::newRow("bare host and path") << QStringLiteral("cdn.example.com/a.png") << QString();
        // Without a scheme in front, the text before the colon is itself parsed as the scheme, so
        // "localhost" is neither http nor https and the address is refused.
        QTest::newRow("host and port") << QStringLiteral("localhost:8080/a.png") << QString();
        QTest::newRow("ftp") << QStringLiteral("ftp://cdn.example.com/a.png") << QString();
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << QString();
        QTest::newRow("data") << QStringLiteral("data:image/png;base64,AAAA") << QString();
        // The scheme is accepted but the host between the slashes is empty, so a scheme check
        // alone would let this through.
        QTest::newRow("no host") << QStringLiteral("http:///a.png") << QString();
        QTest::newRow("relative") << QStringLiteral("/a.png") << QString();
    }
    void webURL()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // The leading :: is needed because this slot has the same name and would hide the free
        // function.
        const std::optional<QUrl> url = ::webURL(text);
        QCOMPARE(url.has_value(), !expected.isEmpty());
        if (url)
            QCOMPARE(url->toString(), expected);
    }

    void mediaRequestRules()
    {
        const QNetworkRequest request = mediaRequest(QUrl(QStringLiteral("https://cdn.example.com/a.png")));
        QCOMPARE(request.maximumRedirectsAllowed(), 5);
        // This policy follows redirects but refuses one from https to http.
        QCOMPARE(request.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(),
                 int(QNetworkRequest::NoLessSafeRedirectPolicy));
        QVERIFY(!request.hasRawHeader("Authorization"));
        // A stalled transfer ends after the API's idle timeout.
        QCOMPARE(request.transferTimeout(), 60000);
        QCOMPARE(mediaNetworkManager().transferTimeout(), 60000);
        // Comparing addresses shows that repeated calls return one shared manager.
        QCOMPARE(&mediaNetworkManager(), &mediaNetworkManager());
    }

    // The whole last label decides, without regard to case or a final dot: "CDN.Example." ends in
    // the label "example", "mytest" is a different label from "test", and "cdn.example.com" ends
    // in "com".
    void reservedHostNames_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("reserved");
        QTest::newRow("example name") << QStringLiteral("media.tessaran.example") << true;
        QTest::newRow("upper case, final dot") << QStringLiteral("CDN.Example.") << true;
        QTest::newRow("invalid") << QStringLiteral("a.invalid") << true;
        QTest::newRow("test") << QStringLiteral("test") << true;
        QTest::newRow("ends in the letters only") << QStringLiteral("mytest") << false;
        QTest::newRow("example.com is real") << QStringLiteral("cdn.example.com") << false;
        QTest::newRow("loopback") << QStringLiteral("127.0.0.1") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void reservedHostNames()
    {
        QFETCH(QString, host);
        QFETCH(bool, reserved);
        QCOMPARE(isReservedHostName(host), reserved);
    }

    // A reserved name fails on a later turn, without a lookup; an abort
    // before then finishes it once, as cancelled.
    void reservedNameFailsAtOnce()
    {
        const QUrl url(QStringLiteral("https://media.tessaran.example/a.png"));
        QNetworkReply *reply = mediaNetworkManager().get(mediaRequest(url));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QSignalSpy errors(reply, &QNetworkReply::errorOccurred);
        // The spies are attached after get() returns, so a finish emitted inside get() would be
        // missed here and would show as a timeout of the wait below.
        QCOMPARE(finished.size(), 0);
        QVERIFY(finished.wait(60000));
        QCOMPARE(errors.size(), 1);
        QCOMPARE(reply->error(), QNetworkReply::HostNotFoundError);
        QCOMPARE(reply->url(), url);
        QVERIFY(reply->readAll().isEmpty());
        // QNetworkAccessManager leaves deleting a reply to the caller.
        delete reply;

        QNetworkReply *aborted = mediaNetworkManager().get(mediaRequest(url));
        QSignalSpy abortedFinished(aborted, &QNetworkReply::finished);
        // No event loop has run since get(), so the reply's own failure is still to come. abort()
        // has to emit finished before it returns, as the count on the next line requires.
        aborted->abort();
        QCOMPARE(abortedFinished.size(), 1);
        QCOMPARE(aborted->error(), QNetworkReply::OperationCanceledError);
        // What the abort queued has run.
        TestMain::drainEvents();
        // The failure due on a later turn must not finish the reply a second time once it has been
        // cancelled.
        QCOMPARE(abortedFinished.size(), 1);
        delete aborted;
    }
};

TESSARAN_TEST_MAIN(TestMediaNetwork)
#include "tst_medianetwork.moc"
