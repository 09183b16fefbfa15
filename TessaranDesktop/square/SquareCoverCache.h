#pragma once

#include "client/LaunchArgs.h"
#include "client/Lifetime.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>
#include <QCoro/QCoroTask>

class MediaLoad;

// The remote pictures the square's grid paints (covers and author avatars),
// asked for only when a card is painted. An address is loaded only when it
// is an http or https address with a host, never in the scripted mode,
// through MediaLoad (an answer over 32 MiB, announced or received, fails); the
// answer is decoded by SafeImage off the main thread (on the decode pool,
// never Qt's global pool) and scaled down there to fit the box it is painted
// in, when the asker gives one, else to at most maxWidth pixels wide. At most kParallel loads run; waiting
// requests are served newest first (the cards on screen now) and only the
// newest kQueued are kept. A failed address is not asked for again. At most
// capacity pictures are kept, the least recently painted dropped first.
class SquareCoverCache final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SquareCoverCache)

public:
    static constexpr int kParallel = 6;
    static constexpr int kQueued = 40;

    explicit SquareCoverCache(int maxWidth = 360, int capacity = 300, bool scriptedMode = isMockLoginRun(),
                              QObject *parent = nullptr);
    ~SquareCoverCache() override;

    // The loaded picture of an address text; a null image while it is not
    // there (and then it is asked for, once, when the address is usable).
    // A picture asked for with a box (device pixels) is decoded to fit it.
    QImage image(const QString &urlText, QSize box = QSize());

    // Addresses asked of the network so far (tests and benchmarks).
    const QList<QUrl> &requested() const { return m_requested; }
    int cached() const { return int(m_images.size()); }

Q_SIGNALS:
    // A picture arrived for the address text.
    void imageReady(const QString &urlText);

private:
    struct Entry
    {
        QImage image;
        quint64 used = 0;
    };

    void pump();
    void onLoaded(MediaLoad *load, QString urlText, std::optional<QByteArray> bytes);
    QCoro::Task<void> decode(QByteArray bytes, QString urlText, QSize box);
    void evict();

    Lifetime m_lifetime;
    int m_maxWidth;
    int m_capacity;
    bool m_scripted;
    QHash<QString, Entry> m_images;
    QSet<QString> m_asked;  // queued, loading or failed
    QList<QString> m_queue; // waiting, oldest first
    QHash<QString, QSize> m_boxes; // the box each waiting or loading picture is decoded for
    QHash<MediaLoad *, QString> m_loads;
    int m_decoding = 0;
    quint64 m_clock = 0;
    QList<QUrl> m_requested;
};
