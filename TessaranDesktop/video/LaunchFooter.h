#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class ActivityIndicator;
class QAbstractButton;
class QBoxLayout;
class QLabel;
class LabelButton;
class VideoLaunchStore;

// The bar under the launch table: the counts line and note, the
// cancel-preparation button, the total and balance lines, the recharge and
// submit buttons. It reads the launch store and the tab's checkingBalance;
// it shows the wide form (counts and note side by side) when the width
// allows, else the compact form (note under the counts).
class LaunchFooter final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LaunchFooter)

public:
    explicit LaunchFooter(VideoLaunchStore *store, QWidget *parent = nullptr);

    void setCheckingBalance(bool checking);
    // Re-reads the store.
    void refresh();
    bool isCompact() const { return m_compact; }
    // The width the wide form needs, and the compact one.
    int wideWidth() const;
    int compactWidth() const;

    // At least the compact form: the footer never holds the tab at the wide
    // form's width, so a narrower window switches it to the compact form.
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // "去充值" and the submit button.
    void rechargeRequested();
    void submitRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void chooseForm();

    QPointer<VideoLaunchStore> m_store;
    bool m_checkingBalance = false;
    bool m_compact = false;

    QBoxLayout *m_countsBox = nullptr;
    QLabel *m_counts = nullptr;
    QLabel *m_note = nullptr;
    QAbstractButton *m_cancelPrepare = nullptr;
    QLabel *m_total = nullptr;
    QLabel *m_balance = nullptr;
    LabelButton *m_recharge = nullptr;
    QAbstractButton *m_submit = nullptr;
    ActivityIndicator *m_submitSpinner = nullptr;
    QLabel *m_submitText = nullptr;
};
