#pragma once

#include <QString>
#include <QWidget>

class ThumbImage;

// The cover of a finished video: the object-storage snapshot of the video
// (twice the display width), filled and cut to the frame, over the cover
// gradient seeded by the video address. Without a snapshot address the
// gradient alone. In the scripted mode nothing is fetched: with
// "-uiTestOverflowCover" a teal portrait picture fills the frame (cut at its
// edges), else the gradient. Fills the size its parent gives it.
class VideoCoverThumb final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoCoverThumb)

public:
    enum class Mode { Live, Scripted, OverflowTest };

    // scriptedMode: the period's mode, handed down by the owner.
    VideoCoverThumb(bool scriptedMode, QString videoURL, int width, QWidget *parent = nullptr);
    // bucket: the host whose videos have snapshots (tests pass their own).
    VideoCoverThumb(Mode mode, QString videoURL, int width, QWidget *parent = nullptr, QString bucket = QString());
    ~VideoCoverThumb() override;

    // Live in a live period; Scripted in a scripted one, OverflowTest there
    // with the layout check's "-uiTestOverflowCover" launch flag (looked up
    // on every call).
    static Mode modeFor(const QStringList &arguments, bool scriptedMode);
    // The 720 x 1280 teal test picture, made once.
    static const QImage &overflowCoverTestImage();

    Mode mode() const { return m_mode; }
    QString videoURL() const { return m_videoURL; }
    qint64 seed() const;
    // The remote picture (live mode with a snapshot address), else nullptr.
    ThumbImage *thumb() const { return m_thumb; }

    // Another video: a new snapshot address, the picture loaded anew.
    void setVideoURL(QString videoURL);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class Gradient;

    void rebuild();

    Mode m_mode;
    QString m_videoURL;
    int m_width;
    QString m_bucket;
    ThumbImage *m_thumb = nullptr;
    Gradient *m_gradient = nullptr;
};
