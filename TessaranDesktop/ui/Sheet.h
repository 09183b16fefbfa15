#pragma once

#include <QDialog>
#include <QMargins>
#include <QPointer>

class QAbstractButton;
class QKeyEvent;
class QWidget;

// The base of the program's sheets (window-modal dialogs opened with
// open()). A sheet has a visible edge: a hairline drawn just inside its rim,
// above its content, so a white sheet never blends into the white page under
// it; the window manager adds its shadow. The edge is a child of the sheet
// kept over the others ("sheet.edge"); clicks pass through it.
//
// A sheet is part of its window (hostWindow()): it sits centred at the top
// of the window's content, inside it, and keeps that place when the window
// moves or is resized; it is never larger than that content, nor than the
// free area of the window's screen less a margin (its maximum size, and its
// minimum where that would not fit, follow the window and the screen; what
// it shows scrolls or shrinks as its layout says; an area that grows with
// its rows grows only into the room the sheet has left, roomToGrow). Where
// the window reaches past the screen's free area, the sheet keeps inside
// that area, above the top of the window's content if need be. Where the
// platform places the sheet (Wayland) it keeps the height it opened with. A sheet stacked on another
// belongs to the same window and sits at the same place. It is placed by its
// frame, again once the window manager has framed it: the frame is not known
// when it is first shown.
//
// The window manager treats it as a dialog of its window (its transient): a
// title bar with a close button, no minimise or maximise. On Wayland the
// compositor places it (a client cannot place its windows), and where the
// program draws its windows' frames itself (Qt's own frame, on a compositor
// that draws none), which offers minimise and maximise whatever a window's
// flags say, a sheet has no frame: its own header has its title and close
// button.
//
// From the keyboard: it opens with the focus where its own code put it, else
// on its first text field, else on its default button (setDefaultButton),
// else on the first stop of its Tab chain, given once the sheet has the
// keyboard (its window made active): never a caret in a window without the
// keyboard. Return presses the default button unless a text field has the
// focus (the field takes its own Return); Escape closes it. A sheet opened
// over another is the topmost: an Escape or Return that reaches the sheet
// under it (the window system gives the keys to a new window only once it
// has made it active) is the new sheet's.
class Sheet : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Sheet)

public:
    explicit Sheet(QWidget *parent = nullptr);
    ~Sheet() override;

    // The window flags of a sheet.
    static Qt::WindowFlags dialogFlags();
    // The flags of a sheet on `platform` whose host window has the frame
    // hostFrame as the platform reports it: dialogFlags(), without a frame
    // where the program draws the frames (see above).
    static Qt::WindowFlags flagsFor(QStringView platform, const QMargins &hostFrame);
    // A white sheet: its background filled white.
    static void paintWhite(QWidget *sheet);
    // Makes the dialog a white window-modal sheet named objectName, titled,
    // of a fixed width (and height when above 0).
    static void prepare(QDialog *sheet, const QString &objectName, const QString &title, int width, int height = 0);

    // The button Return presses, and the focus's place when the sheet opens
    // without a text field.
    void setDefaultButton(QAbstractButton *button);
    QAbstractButton *defaultButton() const;

    // The window the sheet is part of: the nearest window above it that is
    // not itself a dialog; none for a sheet without a parent.
    QWidget *hostWindow() const;
    // Where the sheet may lie, in global coordinates: the host window's
    // content (a main window's central widget, else the whole window).
    static QRect roomIn(const QWidget *host);
    // Whether the platform places the sheet (Wayland): a client cannot move
    // its windows, and the compositor keeps a window's top where it put it
    // as the window grows, its foot going past the screen. There every
    // sheet keeps the height it first showed with (bounded by its screen):
    // what it shows later scrolls inside it.
    static bool placedByPlatform();
    // A sheet that asked to keep its height where the platform places it,
    // as every sheet now does there (kept for the sheets that ask).
    void setKeepsShownHeight(bool keeps);
    bool keepsShownHeight() const { return m_keepsShownHeight; }
    // The height the sheet around w may still give what it shows: its
    // maximum (its window's content, its screen, the height it opened with
    // where the platform places it) less the least its layout needs;
    // negative while the layout needs more than that. An area that grows
    // with its rows grows into this room only and scrolls beyond it, on
    // every platform. Unbounded outside a shown sheet or before its limits
    // are known.
    static int roomToGrow(const QWidget *w);

    // The free area of the host's screen, in global coordinates: a sheet
    // lies inside it, and is at most its size less kScreenMargin all round.
    static QRect screenArea(const QWidget *host);
    static constexpr int kScreenMargin = 16;

    // The widget the focus starts on as the sheet opens (see above).
    QWidget *firstFocus() const;

    // Takes the flags its window's platform calls for as it shows.
    void setVisible(bool visible) override;

protected:
    // An Escape or Return that reaches this sheet while another is open
    // over it goes to that one.
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // Tab follows the reading order, also through rows made again.
    bool focusNextPrevChild(bool next) override;

private:
    // The sheet opened over this one and shown, if any (the topmost).
    QDialog *sheetOver() const;

    QPointer<QAbstractButton> m_defaultButton;
    bool m_keepsShownHeight = false;
};
