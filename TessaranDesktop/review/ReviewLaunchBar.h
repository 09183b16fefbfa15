#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class LabelButton;
class QLabel;
class ReviewStore;

// The review desk's launch bar: how many copies are confirmed, from how many
// accounts, the unlock-multiple toggle (with its chip while unlocked) and the
// button that hands the confirmed copies on to the video launch.
// Identifiers "review.launch*" and "review.unlock".
class ReviewLaunchBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReviewLaunchBar)

public:
    explicit ReviewLaunchBar(ReviewStore *store, QWidget *parent = nullptr);

    // Shows the store's counts and unlock state.
    void refresh();

Q_SIGNALS:
    // The launch button: on to making videos of the picked copies.
    void launchVideoAsked();

private:
    QPointer<ReviewStore> m_store;
    QLabel *m_count = nullptr;
    QLabel *m_accounts = nullptr;
    QWidget *m_unlockedChip = nullptr;
    LabelButton *m_unlock = nullptr;
    LabelButton *m_launch = nullptr;
};
