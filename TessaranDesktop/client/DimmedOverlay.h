#pragma once

#include <QFrame>
#include <QWidget>

// A white card with rounded corners and a soft shadow, of a fixed width.
class OverlayCard final : public QFrame
{
    Q_OBJECT

public:
    OverlayCard(const QString &identifier, int width, qreal shadowOpacity, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A layer covering its host: follows the host's resizes, stays raised, dims
// the host with a backdrop that takes clicks, and is hidden while it has
// nothing to show.
class DimmedOverlay : public QWidget
{
    Q_OBJECT

public:
    explicit DimmedOverlay(QWidget *host);

protected:
    // The backdrop was clicked (not a card).
    virtual void backdropClicked() = 0;
    // Shows or hides the layer, raised over the host's other children.
    void setPresent(bool present);

    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_pressed = false;
};
