#pragma once

#include "client/LaunchArgs.h"
#include "client/Lifetime.h"

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <QCoro/QCoroTask>

#include <optional>

class MediaLoad;

// A remote thumbnail: the placeholder widget always underneath, the image
// loaded from the address drawn on top once it has arrived, fitted to the
// widget with its aspect ratio kept. While loading, after a failure and when
// there is nothing to load, the placeholder is what shows. No retries.
//
// Only http and https addresses load, through the token-free media manager
// (MediaLoad): an answer announced or received over kMaxBytes fails. The image is decoded on a worker thread and
// scaled there to the size the widget draws (never enlarged). Decoded images
// are kept in one process-wide cache bounded by kCacheBytes of pixels; a
// failure is never kept, and reload() drops the address's entry and fetches
// it again.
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
    static constexpr qint64 kCacheBytes = qint64(96) * 1024 * 1024;

    // Takes ownership of placeholder. No remote image is ever requested when
    // scriptedMode is true.
    ThumbImage(std::optional<QString> url, ContentMode contentMode, QWidget *placeholder,
               QWidget *parent = nullptr, bool scriptedMode = isMockLoginRun());
    ~ThumbImage() override;

    // The address to load for a text: none in the scripted mode, for a
    // missing or blank text, or one that is not an http or https address.
    static std::optional<QUrl> resolveURL(const std::optional<QString> &url, bool scriptedMode);

    // Replaces the address; a load in flight is abandoned.
    void setUrl(std::optional<QString> url);
    // Forgets the cached image of the address and fetches it again (the
    // placeholder shows meanwhile). Nothing happens without an address.
    void reload();

    // The process-wide cache: emptied (tests), and the number of images in it.
    static void clearCache();
    static int cachedImageCount();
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
    void startLoad(bool needFullFrame = false);
    void abandonLoad();
    void setState(State state);
    void onLoaded(MediaLoad *load, const QByteArray &bytes);
    void onFailed(MediaLoad *load);
    void fail();
    // The frame in device pixels the image is drawn into.
    QSize drawnPixels() const;
    // Decodes the answer off the main thread; shows it unless the load was
    // replaced or this widget went meanwhile.
    QCoro::Task<void> showDecoded(QByteArray bytes, quint64 load, QSize target);

    Lifetime m_lifetime; // first: ended before anything else goes
    std::optional<QString> m_url;
    ContentMode m_contentMode;
    bool m_scriptedMode;
    QWidget *m_placeholder;
    ImageLayer *m_layer;
    std::optional<QUrl> m_resolved;
    State m_state = State::Empty;
    QImage m_image;
    bool m_reduced = false; // m_image is smaller than the source
    QPointer<MediaLoad> m_reply;
    quint64 m_load = 0; // counts loads started; a decode of an older one is dropped
};
