/*
 * Keeps the links text and fills a catalog from it. scheduleLookup starts a pause, runAfterPause
 * then hands the lines to lookUpLinks, which filters them and starts lookUp for each remaining
 * one, and store turns an answer into a catalog entry. One token per scheduled change runs through
 * this whole chain, so cancelling it reaches the pause and the requests alike. runAfterPause and
 * lookUp check a lifetime guard after waiting, before they touch members.
 */
#include "copywriting/LinkInfoStore.h"

#include "client/APIError.h"
#include "client/LaunchArgs.h"
#include "client/Spawn.h"
#include "copywriting/LinkInfoService.h"
#include "copywriting/OrderedRun.h"


LinkInfoStore::LinkInfoStore(std::shared_ptr<LinkInfoService> service, quint64 debounceMs, int maxConcurrent,
                             Clock *clock, std::optional<QString> preset, QObject *parent)
    : QObject(parent)
    , m_service(std::move(service))
    , m_clock(Clock::required(clock, "LinkInfoStore"))
    , m_debounceNanos(debounceMs * 1000000ULL)
    , m_maxConcurrent(maxConcurrent)
{
    if (preset)
        m_linksText = *preset;
}

LinkInfoStore::~LinkInfoStore()
{
    // Ended before the pause's token is cancelled, so that a coroutine woken by the cancellation
    // finds its guard already false.
    m_lifetime.end();
    if (m_debounceTask)
        m_debounceTask->cancel();
}

std::optional<QString> LinkInfoStore::takeLinksPreset(const QStringList &arguments, bool &taken)
{
    if (taken)
        return std::nullopt;
    // Set before the arguments are examined, so a call that finds no preset uses up the one chance
    // as well.
    taken = true;
    if (!arguments.contains(QStringLiteral("-uiTestMockLogin")))
        return std::nullopt;
    const qsizetype index = arguments.indexOf(QStringLiteral("-uiTestLinksText"));
    // The flag needs a value after it: at index 3 of 4 arguments, 3 + 1 >= 4 gives no preset.
    if (index < 0 || index + 1 >= arguments.size())
        return std::nullopt;
    QString text = arguments.at(index + 1);
    text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    return text;
}

std::optional<QString> LinkInfoStore::takeProcessLinksPreset()
{
    static bool taken = false;
    return takeLinksPreset(processArguments(), taken);
}

void LinkInfoStore::setLinksText(const QString &text)
{
    if (text == m_linksText)
        return;
    m_linksText = text;
    Q_EMIT linksTextChanged();
}

void LinkInfoStore::scheduleLookup(const QString &text)
{
    // Stops the earlier pause or, if that is over, the lookup run it led to, since both hold this
    // token.
    if (m_debounceTask)
        m_debounceTask->cancel();
    const QStringList lines = splitNonEmptyLines(text);
    const CancelToken task;
    m_debounceTask = task;
    spawn(runAfterPause(lines, task), "LinkInfoStore.scheduleLookup");
}

QCoro::Task<void> LinkInfoStore::runAfterPause(QStringList lines, CancelToken cancel)
{
    const auto alive = m_lifetime.guard();
    const qint64 pauseMs = qint64(m_debounceNanos / 1000000ULL);
    const bool slept = co_await sleepFor(pauseMs, cancel, m_clock);
    if (!alive || !slept || cancel.isCancelled())
        co_return;
    co_await lookUpLinks(lines, cancel);
}

QCoro::Task<void> LinkInfoStore::lookUpLinks(QStringList lines, CancelToken cancel)
{
    QStringList work;
    for (const QString &line : std::as_const(lines)) {
        // work is searched too because m_attempted is filled only after this loop: with A tried
        // earlier, the lines A, B, B leave just one B.
        if (!isVideoLink(line) || m_attempted.contains(line) || work.contains(line))
            continue;
        work.append(line);
    }
    if (work.isEmpty())
        co_return;
    // Marked before the first wait, so a run started meanwhile doesn't request the same lines.
    // Lines that a cancellation keeps from starting stay marked too.
    for (const QString &line : std::as_const(work))
        m_attempted.insert(line);
    if (m_maxConcurrent < 1)
        co_return;

    // The run's requests stop with the run (the next change) and with the store.
    const CancelToken lifetime = m_lifetime.token();
    const CancelToken::CallbackId link = lifetime.onCancel([cancel] { cancel.cancel(); });
    const OrderedTaskStart begin = [this, work, cancel](qsizetype i, Limiter::Permit permit) {
        return lookUp(work.at(i), std::move(permit), cancel);
    };
    co_await runInOrder(work.size(), m_maxConcurrent, cancel, begin);
    // The lifetime token outlasts the run; without this, every run would leave a callback behind
    // on it.
    lifetime.removeOnCancel(link);
}

QCoro::Task<void> LinkInfoStore::lookUp(QString line, Limiter::Permit permit, CancelToken cancel)
{
    // A local, not the parameter: parameters live as long as the task
    // object, locals end with the body, so the next lookup starts at once.
    const Limiter::Permit held = std::move(permit);
    const auto alive = m_lifetime.guard();
    // The local pointer keeps the service alive during the request even if the store is destroyed
    // meanwhile.
    const std::shared_ptr<LinkInfoService> service = m_service;
    std::optional<LinkVideoInfo> info;
    try {
        info = co_await service->fetchVideoInfo(line, cancel);
    } catch (...) {
        // Any failure, cancellation included, gives no facts.
    }
    // An answer that arrived after the run was cancelled is dropped, even when it is complete.
    if (!alive || !info || cancel.isCancelled())
        co_return;
    store(line, *info);
}

void LinkInfoStore::store(const QString &line, const LinkVideoInfo &info)
{
    if (info.isEmptyFacts())
        return;
    const QString title = info.title.trimmed();
    CopySource source;
    source.key = line;
    source.origin = CopySource::Origin::pastedLink;
    // A title of nothing but spaces counts as none, and the pasted line stands in for it.
    source.title = title.isEmpty() ? line : title;
    source.coverURL = info.coverUrl;
    source.author = info.author;
    source.playCount = info.playCount;
    source.diggCount = info.diggCount;
    m_catalog.insert(line, source);
    Q_EMIT catalogChanged();
}
