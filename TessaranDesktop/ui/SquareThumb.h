#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QImage;
class QPainter;
class ThumbImage;

// A video cover of the trending square (also used for hit sources): the
// remote picture fitted into the frame the caller gives, over a dark
// placeholder gradient picked by seed with the title drawn on it when one is
// given. Its cover mode is the period's (scripted: no picture loads; live),
// unless a layout check's launch flag forces a cover shape.
class SquareThumb final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SquareThumb)

public:
    enum class CoverMode { landscape, portrait, scripted, live };

    // scriptedMode: the period's mode, handed down by the owner.
    SquareThumb(bool scriptedMode, QString url, qint64 seed, std::optional<QString> titlePlaceholder,
                QWidget *parent = nullptr);
    ~SquareThumb() override;

    // A layout check's forced cover ("-uiTestCoverLandscape", then
    // "-uiTestCoverPortrait", presence only, in that order), else the
    // period's mode: scripted or live.
    static CoverMode coverModeFor(const QStringList &arguments, bool scriptedMode);
    // coverModeFor the process's launch flags (read on first use only) and
    // the period's mode.
    static CoverMode coverMode(bool scriptedMode);

    // The mode this thumb was built in.
    CoverMode mode() const { return m_mode; }
    qint64 seed() const { return m_seed; }
    // The remote picture layer (live and scripted modes), else none.
    ThumbImage *thumb() const { return m_thumb; }
    // The title drawn on the placeholder, none when absent or empty.
    std::optional<QString> placeholderTitle() const;

    // Paints a cover into rect as a thumb of that mode does: the forced
    // picture fitted in the forced modes; otherwise image (when not null)
    // fitted on the caller's background, else the seed's placeholder gradient. The square's card
    // grid paints its covers with it. A picture is scaled smoothly unless
    // `smooth` is false (the quick scaling a grid uses while its window's
    // edge is dragged).
    static void paintCover(QPainter &painter, const QRectF &rect, CoverMode mode, const QImage &image, qint64 seed,
                           bool smooth = true);
    // Where paintCover draws a picture of that size in rect: fitted with its
    // shape kept, centred.
    static QRectF fittedRect(const QRectF &rect, const QSizeF &picture);

    // For tests: the same thumb in a given mode.
    static SquareThumb *createInMode(CoverMode mode, QString url, qint64 seed, std::optional<QString> titlePlaceholder,
                                     QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    SquareThumb(CoverMode mode, QString url, qint64 seed, std::optional<QString> titlePlaceholder, QWidget *parent);

    CoverMode m_mode;
    qint64 m_seed;
    std::optional<QString> m_title;
    ThumbImage *m_thumb = nullptr;
};
