#pragma once

#include <QObject>
#include <QPointer>

class QEvent;
class QWidget;

// Sees each frame a widget window puts on its surface, as the program's own
// event loop makes it. A widget window paints and flushes its backing store
// while it handles an expose event or an update request; the watch delivers
// those two itself, so it sees the end of their handling (the frame is out,
// and work queued meanwhile has not run yet), and signals `frameShown` after
// each one that painted the window while it was exposed. It watches while
// active (from its making until `setActive(false)`), as a filter of the whole
// application; of two active watches of one window, the one made last sees
// its frames.
class WindowFrameWatch final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowFrameWatch)

public:
    explicit WindowFrameWatch(QWidget *window = nullptr, QObject *parent = nullptr);
    ~WindowFrameWatch() override;

    void setWindow(QWidget *window);
    void setActive(bool active);

    bool eventFilter(QObject *watched, QEvent *event) override;

Q_SIGNALS:
    // A frame of the window is out, before the work queued meanwhile runs.
    void frameShown();

private:
    void deliver(QObject *receiver, QEvent *event);

    QPointer<QWidget> m_window;
    bool m_active = false;
    bool m_delivering = false;
    bool m_painted = false;
};
