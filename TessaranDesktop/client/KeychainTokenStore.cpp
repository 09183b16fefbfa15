/*
 * Serves the login token from memory and mirrors each change to the system keychain through
 * coroutines. Static load(), save() and clear() go to the process-wide store, where startLoading()
 * fills m_token through runRead(), while saveToken() and clearToken() change m_token at once and
 * leave the keychain to runWrite(). Both coroutines take a turn from m_jobs, which has room for
 * one job, and count themselves in m_pendingJobs until jobDone(). Call startLoading() once early
 * on, and finishPendingJobs() before quitting so that queued writes can reach the keychain.
 */
#include "client/KeychainTokenStore.h"

#include "client/CancelToken.h"
#include "client/LaunchArgs.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>
#include <QStringDecoder>
#include <qt6keychain/keychain.h>

#include <chrono>

namespace {

// Starts a job and resumes when it has finished (QtKeychain always ends a
// job with finished(); the job deletes itself after that signal).
QCoro::Task<void> runJob(QKeychain::Job *job)
{
    // Named first: no closure is built inside the awaited expression.
    std::function<void(std::function<void()>)> start = [job](std::function<void()> done) {
        // Connected before start(), so that finished() cannot be missed; single-shot, so that the
        // waiting coroutine is resumed at most once.
        QObject::connect(job, &QKeychain::Job::finished, job, [done]() { done(); }, Qt::SingleShotConnection);
        job->start();
    };
    co_await awaitCallback(std::move(start));
}

class QtKeychainBackend final : public TokenBackend
{
public:
    QCoro::Task<ReadResult> read() override
    {
        auto *job = new QKeychain::ReadPasswordJob(KeychainTokenStore::service);
        job->setKey(KeychainTokenStore::account);
        job->setInsecureFallback(false);
        job->setAutoDelete(true);
        co_await runJob(job);
        // The job deletes itself after finished(), so read its error and data straight after the
        // await, with no other suspension between. A missing entry is an ordinary first launch and
        // is not logged.
        if (job->error() == QKeychain::EntryNotFound)
            co_return ReadResult{Outcome::NotFound, {}};
        if (job->error() != QKeychain::NoError) {
            qWarning().noquote() << "[KeychainTokenStore] reading the login token failed:" << job->errorString();
            co_return ReadResult{Outcome::Failed, {}};
        }
        co_return ReadResult{Outcome::Found, job->binaryData()};
    }

    // The data is taken by value because the coroutine's frame must own it while suspended.
    QCoro::Task<bool> write(QByteArray data) override
    {
        auto *job = new QKeychain::WritePasswordJob(KeychainTokenStore::service);
        job->setKey(KeychainTokenStore::account);
        job->setInsecureFallback(false);
        job->setAutoDelete(true);
        job->setBinaryData(data);
        co_await runJob(job);
        if (job->error() != QKeychain::NoError) {
            qWarning().noquote() << "[KeychainTokenStore] writing the login token failed:" << job->errorString();
            co_return false;
        }
        co_return true;
    }

    QCoro::Task<bool> remove() override
    {
        auto *job = new QKeychain::DeletePasswordJob(KeychainTokenStore::service);
        job->setKey(KeychainTokenStore::account);
        job->setInsecureFallback(false);
        job->setAutoDelete(true);
        co_await runJob(job);
        // An entry that was not there counts as removed.
        co_return job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
    }
};

// Not owned: whoever calls setInstance() keeps the store alive, and its destructor clears this
// pointer.
KeychainTokenStore *g_override = nullptr;

} // namespace

std::unique_ptr<TokenBackend> makeSystemKeychainBackend()
{
    return std::make_unique<QtKeychainBackend>();
}

KeychainTokenStore::KeychainTokenStore(std::unique_ptr<TokenBackend> backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
{
}

KeychainTokenStore::~KeychainTokenStore()
{
    if (g_override == this)
        g_override = nullptr;
}

KeychainTokenStore &KeychainTokenStore::instance()
{
    if (g_override)
        return *g_override;
    // Built on first use without an override and never deleted, so no keychain work runs during
    // static destruction. Setting an override leaves this store and its token untouched.
    static KeychainTokenStore *store = new KeychainTokenStore(isUITestRun() ? nullptr : makeSystemKeychainBackend());
    return *store;
}

void KeychainTokenStore::setInstance(KeychainTokenStore *store)
{
    g_override = store;
}

// Gives what memory holds now, so it is none until the read started by startLoading() has finished
// or a token has been saved.
std::optional<QString> KeychainTokenStore::load()
{
    return instance().token();
}

void KeychainTokenStore::save(const QString &token)
{
    instance().saveToken(token);
}

void KeychainTokenStore::clear()
{
    instance().clearToken();
}

std::optional<QString> KeychainTokenStore::decodeToken(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end an error instead of holding it back for more
    // input. Decoding happens on conversion to QString, so hasError() is asked only afterwards.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    if (text.isNull())
        text = QLatin1String("");
    return text;
}

void KeychainTokenStore::startLoading()
{
    if (m_loadStarted)
        return;
    m_loadStarted = true;
    // In memory mode loaded() is emitted inside this call, so connect to it first. A second call
    // emits nothing.
    if (!m_backend) {
        m_loaded = true;
        Q_EMIT loaded();
        return;
    }
    runRead();
}

void KeychainTokenStore::saveToken(const QString &token)
{
    // The new generation makes a read still under way drop its result. If it began at 0 and this
    // save makes it 1, runRead() leaves m_token alone.
    ++m_generation;
    m_token = token;
    if (m_backend)
        runWrite(token.toUtf8());
}

void KeychainTokenStore::clearToken()
{
    ++m_generation;
    m_token.reset();
    if (m_backend)
        runWrite(std::nullopt);
}

void KeychainTokenStore::jobDone()
{
    if (--m_pendingJobs == 0)
        Q_EMIT idle();
}

QCoro::Task<void> KeychainTokenStore::runRead()
{
    // Counted before the first suspension, so hasPendingJobs() is already true when the caller
    // gets control back.
    ++m_pendingJobs;
    QPointer<KeychainTokenStore> self(this);
    const quint64 generation = m_generation;
    // This shared reference keeps the backend alive if the store is destroyed during the await;
    // self then tells whether members may still be touched.
    auto backend = m_backend;
    auto turn = co_await m_jobs.acquire();
    if (!self || !turn)
        co_return;
    const TokenBackend::ReadResult result = co_await backend->read();
    if (!self)
        co_return;
    // A save or clear made while the read ran wins over what was stored.
    if (generation == m_generation && result.outcome == TokenBackend::Outcome::Found)
        m_token = decodeToken(result.data);
    // Set even when nothing was found or the read failed: loaded means the attempt is over, not
    // that there is a token.
    m_loaded = true;
    turn.release();
    jobDone();
    Q_EMIT loaded();
}

QCoro::Task<void> KeychainTokenStore::runWrite(std::optional<QByteArray> data)
{
    ++m_pendingJobs;
    QPointer<KeychainTokenStore> self(this);
    auto backend = m_backend;
    auto turn = co_await m_jobs.acquire();
    if (!self || !turn)
        co_return;
    // Replace: delete the old item, then add the new one.
    co_await backend->remove();
    bool written = true;
    if (data)
        written = co_await backend->write(*data);
    // Checked only after the backend is done, so a replacement already begun is completed even if
    // the store goes away between delete and write.
    if (!self)
        co_return;
    if (!written)
        qWarning() << "[KeychainTokenStore] the login token could not be saved to the keychain; it is kept for this session only";
    turn.release();
    jobDone();
}

void KeychainTokenStore::finishPendingJobs(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The jobs finish through the event loop, so it has to keep turning here; a plain sleep would
    // hold them up until the deadline.
    while (hasPendingJobs() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}
