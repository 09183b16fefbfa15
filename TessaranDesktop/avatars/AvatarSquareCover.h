#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class ThumbImage;

// What a square avatar cover shows.
struct AvatarCoverRender
{
    enum class Kind { triptych, wholeFit, processing, emptySets, noPreview };

    Kind kind = Kind::noPreview;
    QStringList urls; // triptych: three; wholeFit: one

    static AvatarCoverRender triptych(QStringList urls) { return {Kind::triptych, std::move(urls)}; }
    static AvatarCoverRender wholeFit(QString url) { return {Kind::wholeFit, {std::move(url)}}; }
    static AvatarCoverRender processing() { return {Kind::processing, {}}; }
    static AvatarCoverRender emptySets() { return {Kind::emptySets, {}}; }
    static AvatarCoverRender noPreview() { return {Kind::noPreview, {}}; }

    bool operator==(const AvatarCoverRender &) const = default;
};

// The cover when no three-photo set is shown: the first picture whole, else
// the second, else "no material yet" (notReady) or "no preview".
AvatarCoverRender avatarFallbackCover(const QString &first, const QString &second, bool notReady);

// The square cover of an avatar, a material set or an outfit: the three
// photos of a set side by side, one image whole, or a state text, over a
// neutral backdrop, with an optional badge pill and an upload veil. Remote
// images load through ThumbImage (http and https only; any other address is
// a failed cell at once). The first failure of any cell reloads every cell
// once; a cell that fails again shows "图没加载出来". In the scripted mode
// every cell is a gradient placeholder and nothing loads.
//
// Accessibility: identifier "avatar.triview", name "形象 · " + value,
// description the value text.
class AvatarSquareCover final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AvatarSquareCover)

public:
    // uploadFirstId: the identifier of the empty cover's "上传第一套"
    // button, which emits uploadFirstRequested (none: no button).
    AvatarSquareCover(AvatarCoverRender render, bool uploading, quint64 seed, std::optional<QString> badge,
                      std::optional<QString> uploadFirstId, bool scriptedMode, QWidget *parent = nullptr);
    ~AvatarSquareCover() override;

    // Replaces the inputs; the cell state is kept.
    void setRender(const AvatarCoverRender &render);
    void setUploading(bool uploading);
    void setBadge(const std::optional<QString> &badge);

    const AvatarCoverRender &render() const { return m_render; }
    bool uploading() const { return m_uploading; }
    const QSet<int> &loadedCells() const { return m_loaded; }
    const QSet<int> &failedCells() const { return m_failed; }
    const QSet<int> &retriedCells() const { return m_retried; }
    int retryToken() const { return m_retryToken; }
    // The accessibility value text.
    QString valueText() const;
    QAbstractButton *uploadFirstButton() const { return m_uploadFirst; }

    QSize sizeHint() const override { return QSize(160, 160); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }

Q_SIGNALS:
    // The empty cover's "上传第一套".
    void uploadFirstRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Cell
    {
        QWidget *widget = nullptr;
        ThumbImage *thumb = nullptr; // null: placeholder or failed at once
        QString url;
    };

    void rebuild();
    void placeCells();
    // The veil and the badge over the cells.
    void refreshLayers();
    void onCellState(int index);
    void cellFailed(int index);
    void refreshTexts();
    QRect square() const;

    AvatarCoverRender m_render;
    bool m_uploading;
    quint64 m_seed;
    std::optional<QString> m_badge;
    std::optional<QString> m_uploadFirstId;
    bool m_scriptedMode;

    QSet<int> m_loaded;
    QSet<int> m_failed;
    QSet<int> m_retried;
    int m_retryToken = 0;

    QList<Cell> m_cells;
    QWidget *m_message = nullptr;
    QAbstractButton *m_uploadFirst = nullptr;
    QWidget *m_veil = nullptr;
    QWidget *m_badgePill = nullptr;
};
