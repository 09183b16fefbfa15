#pragma once

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <optional>

class PictureCache;

// A remote thumbnail: the placeholder widget always underneath, the image
// loaded from the address drawn on top once it has arrived, fitted to the
// widget with its aspect ratio kept. While loading, after a failure and when
// there is nothing to load, the placeholder is what shows. No retries.
//
// Only http and https addresses load. The picture comes through the picture
// cache it is given, else the one provided to its window (PictureCache::of,
// looked for when it is made and again on the next turn; a thumbnail under
// none makes none of its own: it reports the missing cache once and shows
// its placeholder, state Failed): loaded through the token-free media manager
// (an answer announced or received over kMaxBytes fails), decoded on a worker
// thread at least at the size the widget draws (never enlarged), kept there
// and fitted to the widget as it is drawn. A failure is never kept for a new
// thumbnail, and reload() drops the address's picture and fetches it again.
class ThumbImage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ThumbImage)

public:
    // Fit: the whole image inside the frame. Fill: the frame covered, the
    // image cropped at its centre.
    enum class ContentMode { Fit, Fill };
    enum class State { Empty, Loading, Loaded, Failed };

    static constexpr qint64 kMaxBytes = qint64(32) * 1024 * 1024; // MediaLoad::kMaxBytes

    // Takes ownership of placeholder. No remote image is ever requested when
    // scriptedMode (the period's mode, handed down by the owner) is true.
    // pictures: the cache to load through (none: the one provided to the
    // window).
    ThumbImage(std::optional<QString> url, ContentMode contentMode, QWidget *placeholder, bool scriptedMode,
               QWidget *parent = nullptr, PictureCache *pictures = nullptr);
    ~ThumbImage() override;

    // The address to load for a text: none in the scripted mode, for a
    // missing or blank text, or one that is not an http or https address.
    static std::optional<QUrl> resolveURL(const std::optional<QString> &url, bool scriptedMode);

    // Replaces the address; a load in flight is abandoned.
    void setUrl(std::optional<QString> url);
    // Forgets the cached image of the address and fetches it again (the
    // placeholder shows meanwhile). Nothing happens without an address.
    void reload();

    // The size an image of source size is decoded at for a frame of target
    // pixels in mode: scaled to fit or cover the frame, never larger than
    // the source. The source size itself for an empty frame.
    static QSize decodedSize(QSize source, QSize target, ContentMode mode);

    std::optional<QUrl> resolvedURL() const { return m_resolved; }
    ContentMode contentMode() const { return m_contentMode; }
    State state() const { return m_state; }
    QWidget *placeholder() const { return m_placeholder; }
    // The loaded image (null until one has arrived).
    QImage image() const { return m_image; }
    // The cache the picture comes through (none until one is found).
    PictureCache *pictures() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The state moved (loading, loaded, failed, empty).
    void stateChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class ImageLayer;

    // Shows the cached image or fetches one. A hidden widget takes any cached
    // image unless needFullFrame (its frame is known to be larger).
    // lookedAgain: the cache was already looked for again on a later turn.
    void startLoad(bool needFullFrame = false, bool lookedAgain = false);
    void abandonLoad();
    void setState(State state);
    // Finds the cache to load through; false when there is none.
    bool findPictures();
    // No cache in reach: reported once, the placeholder shows.
    void noPictures();
    void onReady(const QString &key);
    void onFailed(const QString &key);
    void showImage(const QImage &image, bool reduced);
    void fail();
    // The frame in device pixels the image is drawn into.
    QSize drawnPixels() const;
    QString addressText() const;

    std::optional<QString> m_url;
    ContentMode m_contentMode;
    bool m_scriptedMode;
    QWidget *m_placeholder;
    ImageLayer *m_layer;
    std::optional<QUrl> m_resolved;
    State m_state = State::Empty;
    QImage m_image;
    bool m_reduced = false; // m_image is smaller than the source
    QPointer<PictureCache> m_pictures;
    // Waiting for the next turn to look for a cache again.
    bool m_awaitingPictures = false;
    // The missing cache was reported.
    bool m_reportedMissing = false;
    // The key and box asked of the cache, while waiting for its answer.
    QString m_waitingKey;
    QSize m_waitingBox;
};
