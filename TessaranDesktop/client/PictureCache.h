#pragma once

#include "client/LaunchArgs.h"
#include "client/Lifetime.h"

#include <QCache>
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

#include <optional>

class MediaLoad;
class QWidget;

// The remote pictures of a sign-in period (covers, avatars, thumbnails), one
// cache for every screen: the root view makes it and provides it to the
// widgets under it (provideTo / of); painted lists ask it when they paint a
// row, ThumbImage when it shows.
//
// A picture is kept per address and box: the box in device pixels it is
// drawn in and whether it fits inside the box or covers it. The picture is
// decoded by SafeImage off the main thread (on the decode pool) and scaled
// there to the box (never enlarged); a picture kept at a larger box serves a
// smaller one, scaled once and kept too. Only an http or https address with a
// host is loaded, never in the scripted mode, through MediaLoad (its byte cap
// and timeouts). At most kParallel loads run at a time; waiting requests are
// served newest first (what is on screen now), and only the newest kQueued of
// those painted lists asked for wait (a widget's request waits until it is
// served or withdrawn). At most `capacity` pictures and kMaxPixelBytes of
// pixels are kept, the least recently used dropped first. Main thread only.
class PictureCache final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PictureCache)

public:
    static constexpr int kParallel = 6;
    static constexpr int kQueued = 40;
    static constexpr int kCapacity = 300;
    static constexpr qint64 kMaxPixelBytes = qint64(128) * 1024 * 1024;

    // Inside: the whole picture inside the box. Cover: the box covered, the
    // picture cropped when drawn.
    enum class Fit { Inside, Cover };
    Q_ENUM(Fit)

    // No picture is ever loaded when scriptedMode is true.
    explicit PictureCache(bool scriptedMode = isMockLoginRun(), int capacity = kCapacity, QObject *parent = nullptr);
    ~PictureCache() override;

    // Makes this the cache of the widgets under root (root included), found
    // by of(); the cache outlives root's child widgets when it is a QObject
    // child of root.
    void provideTo(QWidget *root);
    // The cache provided to the widget or the nearest of its ancestors; none
    // when no ancestor has one.
    static PictureCache *of(const QWidget *widget);

    // The size a picture of `source` pixels is kept at for a box: scaled to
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

    // For painting: the picture of the address at the box, or, while it is
    // not there, the largest kept one of the address (null when none), and
    // then it is asked for, once: an address that failed is not asked again.
    // The widget that asked (a scroll area: its viewport) is repainted when
    // the picture arrives.
    QImage image(const QString &urlText, QSize box, Fit fit = Fit::Inside, const QWidget *repaint = nullptr);
    // The kept picture of the address at the box (made from a larger one when
    // needed, and kept too), else null. Asks for nothing.
    Picture find(const QString &urlText, QSize box, Fit fit);
    // The largest kept picture of the address, else null.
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
    // Drops the kept pictures and the failure of the address; a load of it
    // under way starts again.
    void forget(const QString &urlText);

    // Addresses asked of the network so far (tests and benchmarks).
    const QList<QUrl> &requested() const { return m_requested; }
    // Pictures kept.
    int count() const { return m_entryCount; }
    qint64 pixelBytes() const { return m_bytes; }
    // Loads running and decodes under way.
    int busy() const { return int(m_loads.size()) + m_decoding; }
    int decoding() const { return m_decoding; }
    // Requests waiting for a slot.
    int waiting() const { return int(m_queue.size()); }

Q_SIGNALS:
    // A picture of the key (keyOf) arrived.
    void imageReady(const QString &key);
    // The load of the key failed (or was refused).
    void imageFailed(const QString &key);

private:
    struct Box
    {
        QSize size;
        Fit fit = Fit::Inside;
        bool operator==(const Box &other) const { return size == other.size && fit == other.fit; }
    };
    struct Entry
    {
        QImage image;
        Box box;
        QSize source;
        quint64 used = 0;
    };
    struct Waiting
    {
        QString key;
        QList<Box> boxes;
        int holders = 0;
    };
    struct Decoded
    {
        QSize source;
        QList<std::pair<Box, QImage>> images;
    };

    void ask(const QString &key, Box box, bool held);
    void trimQueue();
    void pump();
    void onLoaded(MediaLoad *load, std::optional<QByteArray> bytes);
    QCoro::Task<void> decode(QByteArray bytes, QString key, QList<Box> boxes);
    void repaintAskers(const QString &key);
    Picture findKey(const QString &key, Box box);
    Picture largestOfKey(const QString &key) const;
    void insert(const QString &key, Entry entry);
    void evict();

    Lifetime m_lifetime;
    bool m_scripted;
    int m_capacity;
    // Per key, the pictures kept at their boxes.
    QHash<QString, QList<Entry>> m_entries;
    int m_entryCount = 0;
    qint64 m_bytes = 0;
    quint64 m_clock = 0;
    QSet<QString> m_failed;
    // Waiting requests, oldest first.
    QList<Waiting> m_queue;
    // Loads on the wire: the key and the boxes to decode for.
    struct Loading
    {
        QString key;
        QList<Box> boxes;
        int holders = 0;
    };
    QHash<MediaLoad *, Loading> m_loads;
    QHash<QString, QList<Box>> m_decodingBoxes;
    // Forgotten while decoding: the result is dropped and loaded again.
    QSet<QString> m_stale;
    int m_decoding = 0;
    // The widgets that painted without the picture, by key.
    QHash<QString, QList<QPointer<QWidget>>> m_askers;
    mutable QCache<QString, QString> m_keys{2048};
    QList<QUrl> m_requested;
};

// The pictures a painted list's delegate draws: through the cache it was
// given, else the one provided to the list's window, found on its first paint
// (a list under no window with a cache has its own).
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
};
