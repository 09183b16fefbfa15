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

class QNetworkReply;

// A remote thumbnail: the placeholder widget always underneath, the image
// loaded from the address drawn on top once it has arrived, fitted to the
// widget with its aspect ratio kept. While loading, after a failure and when
// there is nothing to load, the placeholder is what shows. No cache of its own
// and no retries.
class ThumbImage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ThumbImage)

public:
    // Fit: the whole image inside the frame. Fill: the frame covered, the
    // image cropped at its centre.
    enum class ContentMode { Fit, Fill };
    enum class State { Empty, Loading, Loaded, Failed };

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

    std::optional<QUrl> resolvedURL() const { return m_resolved; }
    ContentMode contentMode() const { return m_contentMode; }
    State state() const { return m_state; }
    QWidget *placeholder() const { return m_placeholder; }
    // The loaded image (null until one has arrived).
    QImage image() const { return m_image; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class ImageLayer;

    void startLoad();
    void abandonLoad();
    void onFinished(QNetworkReply *reply);
    // Decodes the answer off the main thread; shows it unless the load was
    // replaced or this widget went meanwhile.
    QCoro::Task<void> showDecoded(QByteArray bytes, quint64 load);

    Lifetime m_lifetime; // first: ended before anything else goes
    std::optional<QString> m_url;
    ContentMode m_contentMode;
    bool m_scriptedMode;
    QWidget *m_placeholder;
    ImageLayer *m_layer;
    std::optional<QUrl> m_resolved;
    State m_state = State::Empty;
    QImage m_image;
    QPointer<QNetworkReply> m_reply;
    quint64 m_load = 0; // counts loads started; a decode of an older one is dropped
};
