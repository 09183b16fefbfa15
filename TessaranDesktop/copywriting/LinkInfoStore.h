#pragma once

#include "client/Clock.h"
#include "client/Lifetime.h"
#include "client/Limiter.h"
#include "copywriting/CopySource.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class LinkInfoService;
struct LinkVideoInfo;

// The pasted links of the launch form and what each video link points to.
// Each change of the text restarts a pause; after it, the lines that look
// like video links and were never tried are looked up, a few at a time, and
// every answer with facts becomes a catalog entry. A line is tried at most
// once per store, whatever came of it; failures are silent. A change during
// a run cancels that run's lookups. Requests carry a token that the next
// change and the store's end both cancel. Main thread.
class LinkInfoStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LinkInfoStore)

public:
    // preset: the initial links text (see takeLinksPreset); it schedules
    // nothing.
    LinkInfoStore(std::shared_ptr<LinkInfoService> service, quint64 debounceMs, int maxConcurrent,
                  Clock *clock, std::optional<QString> preset = takeProcessLinksPreset(),
                  QObject *parent = nullptr);
    ~LinkInfoStore() override;

    const QString &linksText() const { return m_linksText; }
    // Sets the text as typed; the form then calls scheduleLookup.
    void setLinksText(const QString &text);
    const CopySourceCatalog &catalog() const { return m_catalog; }
    const QSet<QString> &attempted() const { return m_attempted; }
    quint64 debounceNanos() const { return m_debounceNanos; }
    int maxConcurrent() const { return m_maxConcurrent; }

    // Restarts the pause with the lines of text; after it, one lookup run.
    void scheduleLookup(const QString &text);
    // One lookup run over lines; cancel stops its lookups.
    QCoro::Task<void> lookUpLinks(QStringList lines, CancelToken cancel);

    // The scripted preset of the arguments: with "-uiTestMockLogin" and an
    // argument after "-uiTestLinksText", that argument with every "\n" (two
    // characters) turned into a line feed. Only the first call with taken
    // false gives it (taken turns true at the first call).
    static std::optional<QString> takeLinksPreset(const QStringList &arguments, bool &taken);
    // takeLinksPreset over the process arguments, once per process.
    static std::optional<QString> takeProcessLinksPreset();

Q_SIGNALS:
    void linksTextChanged();
    void catalogChanged();

private:
    QCoro::Task<void> runAfterPause(QStringList lines, CancelToken cancel);
    QCoro::Task<void> lookUp(QString line, Limiter::Permit permit, CancelToken cancel);
    void store(const QString &line, const LinkVideoInfo &info);

    Lifetime m_lifetime;
    std::shared_ptr<LinkInfoService> m_service;
    Clock *m_clock;
    QString m_linksText;
    CopySourceCatalog m_catalog;
    QSet<QString> m_attempted;
    std::optional<CancelToken> m_debounceTask;
    quint64 m_debounceNanos;
    int m_maxConcurrent;
};
