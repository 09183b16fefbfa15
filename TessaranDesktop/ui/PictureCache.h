#pragma once

#include "client/Clock.h"
#include "client/LaunchArgs.h"
#include "client/Lifetime.h"
#include "client/SafeImage.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <optional>

class MediaLoad;
class QWidget;

// The remote pictures of a sign-in period (covers, avatars, thumbnails), one
// cache for every screen: the root view makes it and provides it to the
// widgets under it (provideTo / of); painted lists ask it when they paint a
// row, ThumbImage when it shows.
//
// One picture is kept per address, whatever the boxes it is drawn in (the
// device pixels of a box, the picture fitting inside it or covering it): it
// is decoded by SafeImage off the main thread at the largest box asked for
// while it loaded (never enlarged), and painters fit it to their box as they
// draw it. A box larger than the kept picture serves loads it again, kGrowth
// times larger, the kept one standing in meanwhile; a smaller box is served
// by the kept one as it is (nothing is scaled on the main thread). A decode
// is refused beyond SafeImage's byte bound before it runs, and one that
// allocates more than kLargeDecodeBytes (or whose cost the headers do not
// tell) runs on the large-decode lane, so that ordinary pictures never wait
// behind it. Only an http or https address with a host is loaded, never in
// the scripted mode, through MediaLoad (its byte cap and timeouts). At most
// kParallel loads and ordinary decodes run at a time; waiting requests are
// served newest first (what is on screen now), and only the newest kQueued
// of those painted lists asked for wait (a widget's request waits until it
// is served or withdrawn). At most `capacity` pictures and kMaxPixelBytes of
// pixels are kept, the least recently used dropped first, and room is made
// before a picture is added. What it keeps of addresses beside them (the
// keys of address texts, the addresses that failed, the addresses asked of
// the network) is bounded in entries and in bytes, the oldest dropped first.
// Main thread only.
class PictureCache final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PictureCache)

public:
    static constexpr int kParallel = 6;
    static constexpr int kQueued = 40;
    static constexpr int kCapacity = 300;
    static constexpr qint64 kMaxPixelBytes = qint64(128) * 1024 * 1024;
    // A decode that allocates more runs on the large-decode lane (a 2048 x
    // 2048 picture; an ordinary cover takes a fraction of it).
    static constexpr qint64 kLargeDecodeBytes = SafeImage::kLargeDecodeBytes;
    // The file bytes of large decodes waiting for their lane beyond which no
    // further load starts.
    static constexpr qint64 kLargeWaitingBytes = qint64(64) * 1024 * 1024;
    // How much larger than the box asked a kept picture too small for it is
    // loaded again: a window widened by dragging reloads a cover a few
    // times, not at every width.
    static constexpr qreal kGrowth = 1.5;
    // The keys of the address texts last asked about (a text's key is made
    // again once dropped).
    static constexpr qsizetype kKeyEntries = 2048;
    static constexpr qint64 kKeyBytes = qint64(1) * 1024 * 1024;
    // The addresses that failed last (one dropped is asked again when a
    // painted list next draws it).
    static constexpr qsizetype kFailedEntries = 1024;
    static constexpr qint64 kFailedBytes = qint64(1) * 1024 * 1024;
    // The addresses last asked of the network (requested()).
    static constexpr qsizetype kRequestedEntries = 4096;
    static constexpr qint64 kRequestedBytes = qint64(1) * 1024 * 1024;
    // The most address text the three hold together.
    static constexpr qint64 kMaxAddressBytes = kKeyBytes + kFailedBytes + kRequestedBytes;

    // Inside: the whole picture inside the box. Cover: the box covered, the
    // picture cropped when drawn.
    enum class Fit { Inside, Cover };
    Q_ENUM(Fit)

    // No picture is ever loaded when scriptedMode is true.
    // Its loads' rules run on `clock`, which outlives the cache.
    PictureCache(Clock &clock, bool scriptedMode, int capacity = kCapacity, QObject *parent = nullptr);
    ~PictureCache() override;

    // Makes this the cache of the widgets under root (root included), found
    // by of(); the cache outlives root's child widgets when it is a QObject
    // child of root.
    void provideTo(QWidget *root);
    // The cache provided to the widget or the nearest of its ancestors; none
    // when no ancestor has one.
    static PictureCache *of(const QWidget *widget);
    // A widget that shows pictures found no cache (none given, none provided
    // to it or its ancestors): it makes none of its own and shows its
    // placeholder. Logged as a warning naming the widget (each widget
    // reports once) and counted.
    static void reportMissing(const QWidget *widget);
    // The reports so far, and the caches alive, in this process (tests).
    static int missingReports();
    static int liveCount();

    // The size a picture of `source` pixels is drawn at in a box: scaled to
    // fit inside or cover it, never larger than the source. The source size
    // for an empty box.
    static QSize fittedSize(QSize source, QSize box, Fit fit);
    // The key pictures of an address text are kept and reported under (the
    // address fully encoded); empty for an address that is never loaded.
    QString keyOf(const QString &urlText) const;

    // A kept picture and the size of the source it was decoded from.
    struct Picture
    {
        QImage image;
        QSize source;
        bool isNull() const { return image.isNull(); }
        // Smaller than its source.
        bool reduced() const { return !image.isNull() && image.size() != source; }
    };

    // For painting: the kept picture of the address (null when none), to be
    // fitted to the box as it is drawn. When there is none, or it is too
    // small for the box, the address is asked for at the box, once: an
    // address that failed is not asked again. The widget that asked (a
    // scroll area: its viewport) is repainted when the picture arrives.
    QImage image(const QString &urlText, QSize box, Fit fit = Fit::Inside, const QWidget *repaint = nullptr);
    // The kept picture of the address when it is large enough for the box,
    // else null. Asks for nothing.
    Picture find(const QString &urlText, QSize box, Fit fit);
    // The kept picture of the address, else null.
    Picture largest(const QString &urlText) const;

    // For a widget: asks for the picture at the box, also when an earlier
    // load of it failed. imageReady or imageFailed follows on a later turn;
    // the request is never dropped from the queue until withdraw().
    void request(const QString &urlText, QSize box, Fit fit);
    // The widget waiting for the address now wants it at another box (it
    // was resized before the answer came).
    void rebox(const QString &urlText, QSize from, QSize to, Fit fit);
    // The widget no longer waits for the address.
    void withdraw(const QString &urlText);
    // Drops the kept picture and the failure of the address; a load of it
    // under way starts again.
    void forget(const QString &urlText);

    // The addresses last asked of the network, oldest first: the newest
    // kRequestedEntries within kRequestedBytes (tests and benchmarks).
    const QList<QUrl> &requested() const { return m_requested; }
    // Loads started so far.
    qint64 requestedCount() const { return m_requestedCount; }
    // Bytes of address text held by the key table, the failed addresses and
    // requested(); at most kMaxAddressBytes.
    qint64 addressBytes() const;
    // Pictures kept (one per address).
    int count() const { return int(m_entries.size()); }
    qint64 pixelBytes() const { return m_bytes; }
    // Loads running and decodes under way.
    int busy() const { return int(m_loads.size()) + m_decoding; }
    int decoding() const { return m_decoding; }
    // Decodes on the large-decode lane, waiting or running.
    int largeDecodes() const { return m_largeDecodes; }
    // Requests waiting for a slot.
    int waiting() const { return int(m_queue.size()); }
    // For tests: runs on the decode's thread as each decode begins (the
    // cache still there when it was asked), before the picture is read.
    void setDecodeHookForTesting(std::function<void()> hook) { m_decodeHook = std::move(hook); }

Q_SIGNALS:
    // A picture of the key (keyOf) arrived.
    void imageReady(const QString &key);
    // The load of the key failed (or was refused).
    void imageFailed(const QString &key);

private:
    // Address texts, each with a text it stands for (perhaps empty), oldest
    // first: at most maxEntries of them and maxBytes of their texts are kept,
    // the oldest dropped to make room. An address put again, or found with
    // `touch`, becomes the newest.
    class AddressTable final
    {
    public:
        AddressTable(qsizetype maxEntries, qint64 maxBytes);
        const QString *find(const QString &address, bool touch);
        bool contains(const QString &address) const { return m_index.contains(address); }
        void insert(const QString &address, const QString &value = QString());
        void remove(const QString &address);
        qsizetype size() const { return m_index.size(); }
        qint64 bytes() const { return m_bytes; }

    private:
        struct Item
        {
            QString address;
            QString value;
        };
        static qint64 bytesOf(const Item &item);
        void drop(std::list<Item>::iterator item);

        const qsizetype m_maxEntries;
        const qint64 m_maxBytes;
        std::list<Item> m_order;
        QHash<QString, std::list<Item>::iterator> m_index;
        qint64 m_bytes = 0;
    };

    // The boxes a picture is wanted for (each once), or the whole picture:
    // it is decoded once, at the largest.
    struct Want
    {
        QList<std::pair<QSize, Fit>> boxes;
        bool whole = false;
        void add(QSize box, Fit fit);
        void add(const Want &other);
        void remove(QSize box, Fit fit);
        // The least box holding every box asked with the fit (invalid for
        // none).
        QSize envelope(Fit fit) const;
        // The size to decode a picture of `source` pixels at.
        QSize sizeFor(QSize source) const;
        bool operator==(const Want &other) const { return boxes == other.boxes && whole == other.whole; }
    };
    struct Entry
    {
        QImage image;
        QSize source;
        quint64 used = 0;
    };
    struct Waiting
    {
        QString key;
        Want want;
        int holders = 0;
    };
    struct Decoded
    {
        QSize source;
        QImage image;
    };

    // The box asked for the key: kGrowth times larger when a picture of it
    // is kept (and too small for the box).
    QSize askedBox(const QString &key, QSize box) const;
    static bool serves(const Entry &entry, const Want &want);
    void ask(const QString &key, const Want &want, bool held);
    void trimQueue();
    void pump();
    void onLoaded(MediaLoad *load, std::optional<QByteArray> bytes);
    QCoro::Task<void> decode(QByteArray bytes, QString key, Want want);
    void repaintAskers(const QString &key);
    Picture findKey(const QString &key, QSize box, Fit fit);
    void insert(const QString &key, Entry entry);
    // Drops the least recently used pictures until `incoming` more bytes and
    // one more picture fit.
    void makeRoom(qint64 incoming);
    void noteRequested(const QString &key);

    Lifetime m_lifetime;
    // Set when the cache goes: decodes still waiting for their lane end
    // without decoding.
    std::shared_ptr<std::atomic<bool>> m_gone = std::make_shared<std::atomic<bool>>(false);
    std::function<void()> m_decodeHook;
    Clock &m_loadClock;
    bool m_scripted;
    int m_capacity;
    // Per key, the one picture kept.
    QHash<QString, Entry> m_entries;
    qint64 m_bytes = 0;
    quint64 m_clock = 0;
    AddressTable m_failed{kFailedEntries, kFailedBytes};
    // Waiting requests, oldest first.
    QList<Waiting> m_queue;
    // Loads on the wire.
    QHash<MediaLoad *, Waiting> m_loads;
    // Decodes under way: what is wanted of the picture, boxes asked while
    // it decodes included.
    QHash<QString, Want> m_decodingWants;
    // Forgotten while decoding: the result is dropped and loaded again.
    QSet<QString> m_stale;
    int m_decoding = 0;
    int m_largeDecodes = 0;
    qint64 m_largeWaitingBytes = 0;
    // The widgets that painted without the picture, by key.
    QHash<QString, QList<QPointer<QWidget>>> m_askers;
    mutable AddressTable m_keys{kKeyEntries, kKeyBytes};
    QList<QUrl> m_requested;
    qint64 m_requestedBytes = 0;
    qint64 m_requestedCount = 0;
};

// The pictures a painted list's delegate draws: through the cache it was
// given, else the one provided to the list's window, found when it paints. A
// list under no window with a cache paints no pictures (its rows show their
// placeholders) and reports it once (PictureCache::reportMissing).
class PicturesOfView final
{
public:
    // repaintsView: the view is repainted when a picture it lacked arrives
    // (else the view follows the cache's imageReady itself).
    explicit PicturesOfView(PictureCache *given = nullptr, bool repaintsView = true)
        : m_cache(given)
        , m_repaintsView(repaintsView)
    {
    }

    // The picture at the box for a row painted in view (null while it
    // loads).
    QImage image(const QWidget *view, const QString &urlText, QSize box, PictureCache::Fit fit);
    PictureCache *cache() const { return m_cache; }

private:
    QPointer<PictureCache> m_cache;
    bool m_repaintsView;
    bool m_reportedMissing = false;
};
