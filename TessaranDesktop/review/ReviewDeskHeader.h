#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class ActivityIndicator;
class Chip;
class CopyBatchStore;
class LabelButton;
class QHBoxLayout;
class QLabel;
class ReviewJobShapes;
class ReviewStore;

// The review desk's header: the batch's title (or the all-pending one), the
// pending, confirmed and stored-to-history counts, the recovering spinner,
// the batch's progress while it runs (its failure count inline from
// kInlineFailuresWidth), and the all-pending, pending-only and pick-first
// buttons. Identifiers "review.header.*"; the pending-only filter it sets on
// the store itself.
class ReviewDeskHeader final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReviewDeskHeader)

public:
    // Width from which the failure count shows inline.
    static constexpr int kInlineFailuresWidth = 965;

    // The job shapes are the desk's; they outlive the header.
    ReviewDeskHeader(ReviewStore *store, CopyBatchStore *batch, ReviewJobShapes *shapes, QWidget *parent = nullptr);

    // Shows the stores' state.
    void refresh();

    bool allPendingMode() const;
    QString title() const;
    QString help() const;
    bool showsFailuresInline() const;
    QString generatingFullText() const;

Q_SIGNALS:
    void allPendingAsked();
    void pickFirstAsked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<ReviewStore> m_store;
    CopyBatchStore *m_batch;
    ReviewJobShapes *m_shapes;
    int m_width = 0;

    QHBoxLayout *m_row = nullptr;
    QLabel *m_title = nullptr;
    Chip *m_pendingChip = nullptr;
    Chip *m_confirmedChip = nullptr;
    Chip *m_historyChip = nullptr;
    ActivityIndicator *m_recoveringSpinner = nullptr;
    QWidget *m_generating = nullptr;
    QLabel *m_generatingText = nullptr;
    LabelButton *m_allPending = nullptr;
    LabelButton *m_onlyPending = nullptr;
};
