#pragma once

#include "outputs/OutputItem.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class OutputDownloadArea;
class OutputStore;
class OutputTextLine;
class QAbstractButton;
class ElidedLabel;
class QLabel;

// One tile of the finished-video grid: the 70 x 112 preview (snapshot
// cover or the cover gradient of the card's position, play and duration
// badges) beside the account, the title, the meta line and the download
// area, on a white rounded card drawn at 88 % opacity once downloaded.
// Updated in place; the identifiers ("output.card." + index + ...) and the
// placeholder colours follow the position handed in.
class OutputCard final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OutputCard)

public:
    static constexpr int minimumHeight = 134;

    // scriptedMode: the period's mode (no avatar picture loads in the
    // scripted one).
    OutputCard(OutputStore *store, bool scriptedMode, QWidget *parent = nullptr);
    ~OutputCard() override;

    void setItem(const OutputItem &item, int index, bool autoDownload);
    // The card is to show another item: the next setItem renames it and
    // its parts and sets everything anew, even at the position it had.
    void prepareForReuse();
    const OutputItem &item() const { return m_item; }
    int index() const { return m_index; }

    // Faded (DSColor::Opacity::downloaded) while the item's download is done.
    qreal drawnOpacity() const;
    QAbstractButton *preview() const;
    OutputDownloadArea *downloadArea() const { return m_area; }
    // The colour seeds of the cover and avatar placeholders (the position).
    qint64 placeholderSeed() const { return m_index; }
    // True when the cover is the object-storage snapshot view.
    bool hasSnapshotCover() const;
    // True when the avatar is the remote picture view.
    bool hasAvatarPicture() const;

Q_SIGNALS:
    // The preview was clicked: play the item.
    void playRequested(const OutputItem &item);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    class Preview;
    class AvatarCircle;

    void rename();
    void applyTexts();
    void applyAvatar();
    void applyOpacity();

    QPointer<OutputStore> m_store;
    bool m_scriptedMode;
    OutputItem m_item;
    int m_index = -1;
    bool m_autoDownload = true;
    bool m_hasItem = false;

    Preview *m_preview = nullptr;
    QWidget *m_avatarSlot = nullptr;
    QWidget *m_avatar = nullptr;
    OutputTextLine *m_name = nullptr;
    OutputTextLine *m_title = nullptr;
    ElidedLabel *m_meta = nullptr;
    OutputDownloadArea *m_area = nullptr;
};
