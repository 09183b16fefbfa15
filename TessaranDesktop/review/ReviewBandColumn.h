#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include <functional>

class QScrollArea;
class QVBoxLayout;
class QWidget;
class ReviewGroupFrame;

// The review desk's column of group frames: the frames, in order, in bands
// of kBandSize stacked in the matrix's layout before its paging row. A band
// remembers its frames' heights, so a change of one group measures that
// frame, places the frames of its band and lays out the column of bands;
// nothing walks every group of the desk. A band whose frames are all hidden
// takes no room (nor spacing).
//
// The column files the frames below the visible area band by band: a band
// wholly above or below is judged by its own position, the frames of a band
// only where it meets the bottom edge.
class ReviewBandColumn final
{
    Q_DISABLE_COPY_MOVE(ReviewBandColumn)

public:
    // Frames per band.
    static constexpr int kBandSize = 16;

    ReviewBandColumn(QScrollArea *scroll, QWidget *matrix, QVBoxLayout *matrixLayout);
    ~ReviewBandColumn();

    // Puts the frames, in order, into bands of kBandSize (a frame may come
    // from another band).
    void place(const QList<ReviewGroupFrame *> &order);
    // Shows the bands with a shown frame and hides the others.
    void showBandsWithFrames();

    // Frames were shown, hidden or moved: what lies below the visible area
    // is judged again from scratch.
    void markBelowStale() { m_belowStale = true; }
    // Files the frames below the visible area (none for a height of 0);
    // whether what lies below changed.
    bool updateBelow(int viewportHeight);
    // The group ids of the shown frames below the visible area.
    const QSet<QString> &belowIds() const { return m_belowIds; }
    // The shown frames below the visible area, in order.
    QList<const ReviewGroupFrame *> framesBelow() const;

    // Calls `visit` on the frames, in order, of the shown bands that reach
    // into top..bottom of the matrix; stops, and returns true, as soon as
    // `visit` does.
    bool visitFramesWithin(int top, int bottom, const std::function<bool(ReviewGroupFrame *)> &visit) const;

private:
    QScrollArea *m_scroll;
    QWidget *m_matrix;
    QVBoxLayout *m_layout;
    QList<QWidget *> m_bands;
    // Per band, its first frame below the visible area (kBandSize: none);
    // judged again from scratch when frames moved or were shown or hidden.
    QList<int> m_bandBelow;
    bool m_belowStale = true;
    QSet<QString> m_belowIds;
};
