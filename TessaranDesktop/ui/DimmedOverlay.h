#pragma once

#include <QAbstractButton>
#include <QAccessible>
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
// backdrop does. While it is up it takes those keys wherever they go in its
// window (the focus nowhere, or left under the backdrop): only the topmost
// layer of a window answers them, and never the window or sheet under it.
// A card that takes the place of another (showCard) takes the focus onto
// the layer's safe choice, its default button, and the focus Qt or the
// keyboard path hands on inside the layer goes there too. Assistive
// technology reads it as a dialog named by its question and described by
// its warning (setQuestion), told when it opens and closes, and again when
// another card takes the place of the one it showed.
//
// As it goes, the focus goes back to the control it came from when the user
// answered (a button of the card, Escape, a click beside it), unless that
// control may spend credits without asking (setOpenerMayCharge). A layer
// withdrawn without an answer (its question settled meanwhile), or one
// whose opener may charge, hands the focus to a place that charges nothing:
// its safe control (setSafeFocus), else its host itself, which is no control
// and presses nothing on Return. So a Return meant for the card's safe
// choice never lands on a control that spends.
class DimmedOverlay : public QWidget
{
    Q_OBJECT

public:
    explicit DimmedOverlay(QWidget *host);
    ~DimmedOverlay() override;

    // The shade over the rest of the window, null while none is shown.
    QWidget *windowShade() const;

    QAbstractButton *defaultButton() const { return m_defaultButton; }

    // A control of the host's view that charges nothing: where the focus
    // goes when the layer goes without the user's answer, or after any
    // answer when its opener may charge.
    void setSafeFocus(QWidget *control);
    // The control the layer comes up from may spend credits without asking
    // once the question is gone (a send that asks only while an earlier one
    // is unsettled): the focus never goes back to it.
    void setOpenerMayCharge(bool mayCharge) { m_openerMayCharge = mayCharge; }

protected:
    // The backdrop was clicked (not a card).
    virtual void backdropClicked() = 0;
    // Escape reached the layer (no shortcut of its controls took it): what
    // a click on the backdrop does, unless the layer says otherwise.
    virtual void escapePressed() { backdropClicked(); }
    // Shows or hides the layer, raised over the host's other children. A
    // layer hidden while no answer is being carried out (see answer()) was
    // withdrawn.
    void setPresent(bool present);
    // The button Return presses and the focus starts on: the card's safe
    // choice.
    void setDefaultButton(QAbstractButton *button);
    // What assistive technology reads: the question as the layer's name,
    // the warning under it as its description.
    void setQuestion(const QString &question, const QString &warning);
    // Shows card (an OverlayCard of the layer) in place of the layer's
    // other cards. While the layer is up, the new card is announced as the
    // dialog's (set its question and default button first), and the focus
    // that was in the card that went, or nowhere in the window, goes to the
    // default button.
    void showCard(QWidget *card);

    // Carries out the user's answer: a layer that goes meanwhile was
    // answered. Escape, Return and clicks beside the card are answers of
    // themselves; a subclass runs its buttons' handlers through it.
    template <typename Answer>
    void answer(Answer &&run)
    {
        const Answering scope(this);
        run();
    }

    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // Marks the layer answering while it lives.
    class Answering
    {
    public:
        explicit Answering(DimmedOverlay *layer)
            : m_layer(layer)
        {
            ++m_layer->m_answering;
        }
        ~Answering()
        {
            if (m_layer)
                --m_layer->m_answering;
        }
        Answering(const Answering &) = delete;
        Answering &operator=(const Answering &) = delete;

    private:
        QPointer<DimmedOverlay> m_layer;
    };

    void placeShade();
    // The layer's controls in the order Tab takes them.
    QList<QWidget *> stops() const;
    void takeFocus();
    // The focus onto the safe choice: the default button, else the first
    // control.
    void focusSafeChoice();
    void giveFocusBack(bool answered);
    void tell(QAccessible::Event event);

    bool m_pressed = false;
    QPointer<QWidget> m_shade;
    QPointer<QAbstractButton> m_defaultButton;
    QPointer<QWidget> m_safeFocus;
    bool m_openerMayCharge = false;
    int m_answering = 0;
    // Where the focus was before the layer came up.
    QPointer<QWidget> m_focusBefore;
};
