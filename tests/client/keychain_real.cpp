/*
 * Saves, replaces and clears a token in the system keyring and reads it back after each stage. The
 * writing stores are closed before loadFresh opens a new one, so a value it returns has come from
 * the keyring and not from memory. The stages build on one another and expect the keyring to start
 * without a token.
 */
#include "client/KeychainTokenStore.h"
#include "support/TestMain.h"

#include <QSignalSpy>

// The token store against a real Secret Service (gnome-keyring in a private
// D-Bus session, started by the test's wrapper script).
class TestRealKeychain : public QObject
{
    Q_OBJECT

private:
    std::optional<QString> loadFresh()
    {
        KeychainTokenStore store(makeSystemKeychainBackend());
        QSignalSpy loaded(&store, &KeychainTokenStore::loaded);
        store.startLoading();
        // A store that has already loaded would give no further signal to wait for. The marker
        // text keeps a load unfinished after 20 s apart from nullopt, which means no token.
        if (!store.isLoaded())
            loaded.wait(20000);
        return store.isLoaded() ? store.token() : std::optional<QString>(QStringLiteral("<not loaded>"));
    }

private Q_SLOTS:
    void savesReplacesAndClears()
    {
        QCOMPARE(loadFresh(), std::nullopt);
        {
            KeychainTokenStore store(makeSystemKeychainBackend());
            store.startLoading();
            store.saveToken(QStringLiteral("first-token"));
            // Saved straight after the first without waiting, so the later value has to win.
            store.saveToken(QStringLiteral("second-令牌"));
            store.finishPendingJobs(20000);
            QVERIFY(!store.hasPendingJobs());
        }
        QCOMPARE(loadFresh(), std::optional<QString>(QStringLiteral("second-令牌")));
        {
            KeychainTokenStore store(makeSystemKeychainBackend());
            store.startLoading();
            store.saveToken(QString());
            store.finishPendingJobs(20000);
        }
        // An empty token is a stored value and differs from the nullopt that follows clearToken.
        QCOMPARE(loadFresh(), std::optional<QString>(QString()));
        {
            KeychainTokenStore store(makeSystemKeychainBackend());
            store.startLoading();
            store.clearToken();
            store.finishPendingJobs(20000);
        }
        QCOMPARE(loadFresh(), std::nullopt);
    }
};

TESSARAN_TEST_MAIN(TestRealKeychain)
#include "keychain_real.moc"
