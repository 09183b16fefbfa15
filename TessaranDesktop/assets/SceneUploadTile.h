#pragma once

#include <QAbstractButton>
#include <QColor>
#include "ui/KitButton.h"

class QLabel;
class SceneGridView;

// The scene gallery's first cell: a dashed tile that takes clicks and drops
// of one image and shows the gallery's scene upload.
class SceneUploadTile final : public KitButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SceneUploadTile)

public:
    explicit SceneUploadTile(SceneGridView *gallery);

    enum class Face { Idle, Busy, Failed };
    Face face() const { return m_face; }
    bool isFull() const { return m_full; }
    bool dropHighlighted() const { return m_dropHover; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *captionLabel() const { return m_caption; }
    QColor borderColor() const;

    // Takes the store's state.
    void refresh();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // As tall as a card whatever its caption wraps to.
    bool hasHeightForWidth() const override { return false; }
    int heightForWidth(int) const override { return sizeHint().height(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    SceneGridView *m_gallery;
    Face m_face = Face::Idle;
    bool m_full = false;
    bool m_dropHover = false;
    QLabel *m_title;
    QWidget *m_spinner;
    QLabel *m_caption;
};
