#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <utility>

class ThumbImage;

// The thumbnail of a scene image: the image of url filling the frame
// (cropped at its centre), over a placeholder gradient chosen by seed. Only
// http and https addresses load, never in the scripted mode (scriptedMode,
// handed down by the owner).
class SceneThumb final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SceneThumb)

public:
    SceneThumb(QString url, qint64 seed, bool scriptedMode, QWidget *parent = nullptr);

    // The placeholder's light and dark colours: row |seed| mod 10 of the
    // scene palette (no overflow for the smallest seed).
    static int placeholderRow(qint64 seed);
    static std::pair<QColor, QColor> placeholderColors(qint64 seed);

    ThumbImage *image() const { return m_image; }
    qint64 seed() const { return m_seed; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    qint64 m_seed;
    ThumbImage *m_image;
};
