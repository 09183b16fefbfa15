#pragma once

#include <QWidget>

// A small indeterminate activity indicator: a rotating arc. All indicators
// shown share one timer (on the program's clock, Clock::system()), and a
// tick turns and repaints only the ones that can be seen (not clipped away by the widgets above them) (a window with hundreds of them in a scroll area animates the
// few on screen).
class ActivityIndicator final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ActivityIndicator)

public:
    static constexpr int kIntervalMs = 80;
    static constexpr int kStepDegrees = 30;

    explicit ActivityIndicator(int side = 14, QWidget *parent = nullptr);
    ~ActivityIndicator() override;

    QSize sizeHint() const override;
    int angle() const { return m_angle; }
    // Indicators shown (the shared timer runs while there is one).
    static int animatedCount();
    // One tick of the shared timer: turns the indicators that can be seen.
    static void advanceVisible();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void startAnimating();
    void stopAnimating();

    int m_side;
    int m_angle = 0;
    bool m_animating = false;
};
