#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QPointer>
#include <QWidget>

class QKeyEvent;

// A white card with rounded corners and a soft shadow, of a fixed width;
// the DimmedOverlay it lies on paints the shadow (see WidgetPaint).
class OverlayCard final : public QFrame
{
    Q_OBJECT

public:
    OverlayCard(const QString &identifier, int width, qreal shadowOpacity, QWidget *parent = nullptr);

    static constexpr qreal radius = 12;
    // The shadow: black at shadowOpacity, blur points soft, drop down.
    static constexpr qreal shadowBlur = 24;
    static constexpr qreal shadowDrop = 8;
    qreal shadowOpacity() const { return m_shadowOpacity; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_shadowOpacity;
};

// A layer covering its host: follows the host's resizes, stays raised, dims
// the host with a backdrop that takes clicks, and is hidden while it has
// nothing to show. When the host is part of a larger window, the rest of
// that window is dimmed too (by a shade raised over the window, with the
// host's area cut out), so the backdrop covers the whole window; a click on
// the shade counts as a click on the backdrop.
//
// From the keyboard it is a dialog: as it comes up the focus moves to its
// default button (else its first control), Tab goes round its own controls
// only, Return presses the default button, Escape does what a click on the
// backdrop does; as it goes the focus returns where it was.
class DimmedOverlay : public QWidget
{
    Q_OBJECT

public:
    explicit DimmedOverlay(QWidget *host);
    ~DimmedOverlay() override;

    // The shade over the rest of the window, null while none is shown.
    QWidget *windowShade() const;

    QAbstractButton *defaultButton() const { return m_defaultButton; }

protected:
    // The backdrop was clicked (not a card).
    virtual void backdropClicked() = 0;
    // Shows or hides the layer, raised over the host's other children.
    void setPresent(bool present);
    // The button Return presses and the focus starts on.
    void setDefaultButton(QAbstractButton *button);

    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void placeShade();
    // The layer's controls in the order Tab takes them.
    QList<QWidget *> stops() const;
    void takeFocus();
    void giveFocusBack();

    bool m_pressed = false;
    QPointer<QWidget> m_shade;
    QPointer<QAbstractButton> m_defaultButton;
    // Where the focus was before the layer came up.
    QPointer<QWidget> m_focusBefore;
};
