#pragma once

#include "client/Limiter.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

// Where the login token is kept between launches. Operations are
// asynchronous and run strictly in call order.
class TokenBackend
{
public:
    enum class Outcome { Found, NotFound, Failed };
    struct ReadResult
    {
        Outcome outcome = Outcome::NotFound;
        QByteArray data;
    };

    virtual ~TokenBackend() = default;
    virtual QCoro::Task<ReadResult> read() = 0;
    virtual QCoro::Task<bool> write(QByteArray data) = 0;
    virtual QCoro::Task<bool> remove() = 0;
};

// The keychain item (Secret Service through QtKeychain): service
// "cc.vusk.TessaranDesktop", account "token", the token's UTF-8 bytes.
// No plain-text fallback.
std::unique_ptr<TokenBackend> makeSystemKeychainBackend();

// The one login token. Requests read it without blocking: it is read from
// the keychain once at start-up into memory, and saves and deletes are
// written through to the keychain in call order. In test runs (and with no
// backend) it lives in memory only.
class KeychainTokenStore final : public QObject
{
    Q_OBJECT

public:
    static inline const QString service = QStringLiteral("cc.vusk.TessaranDesktop");
    static inline const QString account = QStringLiteral("token");

    // backend == nullptr: memory only.
    explicit KeychainTokenStore(std::unique_ptr<TokenBackend> backend, QObject *parent = nullptr);
    ~KeychainTokenStore() override;
    Q_DISABLE_COPY_MOVE(KeychainTokenStore)

    // The process-wide store: memory only while isUITestRun(), else the
    // system keychain.
    static KeychainTokenStore &instance();
    // Replaces the process-wide store (tests); nullptr restores the default.
    static void setInstance(KeychainTokenStore *store);

    static std::optional<QString> load();
    static void save(const QString &token);
    static void clear();

    std::optional<QString> token() const { return m_token; }
    void saveToken(const QString &token);
    void clearToken();

    // Starts the one read of the stored token; loaded() follows (at once in
    // memory mode).
    void startLoading();
    bool isLoaded() const { return m_loaded; }
    bool isMemoryOnly() const { return !m_backend; }
    bool hasPendingJobs() const { return m_pendingJobs > 0; }
    // Spins the event loop until every keychain job has finished (or the
    // timeout passed); called before the program quits.
    void finishPendingJobs(int timeoutMs = 5000);

    // Bytes to token: invalid UTF-8 is none; zero bytes are the empty text.
    static std::optional<QString> decodeToken(const QByteArray &bytes);

Q_SIGNALS:
    void loaded();
    void idle();

private:
    QCoro::Task<void> runRead();
    // Deletes the stored item, then stores data when there is some.
    QCoro::Task<void> runWrite(std::optional<QByteArray> data);
    void jobDone();

    std::shared_ptr<TokenBackend> m_backend;
    std::optional<QString> m_token;
    bool m_loaded = false;
    bool m_loadStarted = false;
    quint64 m_generation = 0; // bumped by every save and clear
    int m_pendingJobs = 0;
    Limiter m_jobs{1};
};
