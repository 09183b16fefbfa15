#pragma once

#include <QWidget>

#include <functional>

class QLabel;

// What the review desk shows without groups: a line saying so (or that the
// pending copies of earlier batches are being fetched) and, unless they are,
// the buttons to go launch a batch and to see every pending copy.
// Identifiers "review.empty*".
class ReviewEmptyState final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReviewEmptyState)

public:
    explicit ReviewEmptyState(QWidget *parent = nullptr);

    void setRecovering(bool recovering);

Q_SIGNALS:
    void allPendingAsked();
    // "去发起一批".
    void goLaunchAsked();

private:
    QLabel *m_text = nullptr;
    QWidget *m_buttons = nullptr;
};
