#include "ui/Sheet.h"

#include "client/DSColor.h"
#include "ui/KeyboardFocus.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QTextEdit>
#include <QWindow>

namespace {

const char kEdgeName[] = "sheet.edge";

// The hairline over the sheet's rim, shown while the sheet is a window.
class SheetEdgeLine final : public QWidget
{
public:
    explicit SheetEdgeLine(QDialog *dialog)
        : QWidget(dialog)
    {
        setObjectName(QLatin1String(kEdgeName));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(dialog->rect());
        dialog->installEventFilter(this);
        show();
        raise();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget()) {
            if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
                setGeometry(parentWidget()->rect());
                setVisible(parentWidget()->isWindow());
                raise();
            } else if (event->type() == QEvent::ChildAdded) {
                raise();
            }
        }
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(QPen(DSColor::strokeStrong(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

// Keeps a sheet at its place on its window: placed when the sheet is shown
// or resized and whenever its window moves or is resized.
class SheetAnchor final : public QObject
{
public:
    explicit SheetAnchor(Sheet *sheet)
        : QObject(sheet)
        , m_sheet(sheet)
    {
        sheet->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (watched == m_sheet) {
            if (type == QEvent::Show) {
                // Where the platform places the sheet, its foot would go
                // past the screen as it grew: it keeps the height it opens
                // with, and what it shows later scrolls inside.
                if (Sheet::placedByPlatform() && m_keptHeight < 0)
                    m_keptHeight = m_sheet->height();
                follow(m_sheet->hostWindow());
                watchNativeWindow();
                place();
                holdFocusUntilActive();
            } else if (type == QEvent::Hide) {
                m_focusHeld = false;
            } else if (type == QEvent::Resize) {
                place();
            } else if (type == QEvent::Move) {
                placeOnceFramed();
            } else if (type == QEvent::WindowActivate) {
                placeOnceFramed();
                focusOnOpen();
            }
        } else if (watched == m_host && (type == QEvent::Move || type == QEvent::Resize)) {
            place();
        } else if (watched == m_native && type == QEvent::Expose) {
            placeOnceFramed();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // The native window, whose first exposure comes after the window
    // manager framed it.
    void watchNativeWindow() { rewatch(m_native, m_sheet->windowHandle()); }

    // The frame the window system draws around the sheet: none until a
    // window manager has framed it.
    QMargins frameMargins() const
    {
        const QRect frame = m_sheet->frameGeometry();
        const QRect inner = m_sheet->geometry();
        return QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                        frame.bottom() - inner.bottom());
    }

    // The sheet was placed before the window manager framed it (its title
    // bar then lay above the place, over the window's menu bar): placed
    // again by its frame.
    void placeOnceFramed()
    {
        if (m_sheet->isVisible() && frameMargins() != m_placedFrame)
            place();
    }

    // The focus is given once the sheet has the keyboard (its window made
    // active), not as it shows. As a dialog shows, Qt sends its focus widget
    // a focus-in of its own, the window active or not: a field would show
    // its caret in a window without the keyboard, and on a Wayland
    // compositor without a keyboard (no seat) Qt 6.4 then crashes painting
    // the caret of an empty field (it asks the missing seat which way the
    // keyboard writes). A widget focused in the main window gets no such
    // event until its window is active, which there it never is. So the
    // sheet shows with no focus widget (what its own code focused is kept
    // aside), and the focus comes with the keyboard.
    void holdFocusUntilActive()
    {
        m_focusHeld = true;
        m_ownChoice = m_sheet->focusWidget();
        if (m_sheet->isActiveWindow())
            focusOnOpen();
        else if (m_ownChoice)
            m_ownChoice->clearFocus();
    }

    // Where the keyboard starts: what the sheet's own code focused, else
    // its first field, its default button or its first stop.
    void focusOnOpen()
    {
        if (!m_focusHeld)
            return;
        m_focusHeld = false;
        KeyboardFocus::orderByLayouts(m_sheet);
        // Focused by the sheet's own code (before it opened, or since).
        QWidget *own = m_sheet->focusWidget() ? m_sheet->focusWidget() : m_ownChoice.data();
        m_ownChoice = nullptr;
        if (own && own->window() == m_sheet) {
            if (!own->hasFocus())
                own->setFocus(Qt::ActiveWindowFocusReason);
            return;
        }
        QWidget *first = m_sheet->firstFocus();
        if (!first)
            return;
        // A field or the default button is where the keyboard starts (with
        // its ring); the first stop alone only takes the focus, as a window
        // made active gives it.
        if (KeyboardFocus::isTextInput(first) || first == m_sheet->defaultButton())
            KeyboardFocus::focusAsFromKeyboard(first);
        else
            first->setFocus(Qt::ActiveWindowFocusReason);
    }

    void follow(QWidget *host) { rewatch(m_host, host); }

    // Watches now instead of what watched held.
    template<class T>
    void rewatch(QPointer<T> &watched, T *now)
    {
        if (now == watched)
            return;
        if (watched)
            watched->removeEventFilter(this);
        watched = now;
        if (watched)
            watched->installEventFilter(this);
    }

    // The sheet's own limits, bounded by the room its window has.
    void boundLimits(QSize most)
    {
        // A maximum the sheet's own code set since the last bound is its own.
        if (m_sheet->maximumSize() != m_boundMaximum)
            m_ownMaximum = m_sheet->maximumSize();
        m_boundMaximum = m_ownMaximum.boundedTo(most);
        m_sheet->setMaximumSize(m_boundMaximum);
        // The minimum is left to the sheet and its layout while it fits;
        // lowered only where it would not, and given back once it fits again.
        if (!m_minimumLowered)
            m_ownMinimum = m_sheet->minimumSize();
        const bool fits = m_ownMinimum.width() <= most.width() && m_ownMinimum.height() <= most.height();
        if (!fits) {
            m_sheet->setMinimumSize(m_ownMinimum.boundedTo(most));
            m_minimumLowered = true;
        } else if (m_minimumLowered) {
            m_sheet->setMinimumSize(m_ownMinimum);
            m_minimumLowered = false;
        }
    }

    void place()
    {
        if (m_placing || !m_sheet->isVisible())
            return;
        m_placing = true;
        const QRect screen = Sheet::screenArea(m_host ? m_host.data() : m_sheet);
        const QSize margins(2 * Sheet::kScreenMargin, 2 * Sheet::kScreenMargin);
        // The frame the window system draws around the sheet, if any.
        m_placedFrame = frameMargins();
        const QSize frameExtra(m_placedFrame.left() + m_placedFrame.right(),
                               m_placedFrame.top() + m_placedFrame.bottom());
        QSize most = (m_host ? Sheet::roomIn(m_host).size().boundedTo(screen.size() - margins) : screen.size() - margins)
                     - frameExtra;
        if (m_keptHeight > 0)
            most.setHeight(std::min(most.height(), m_keptHeight));
        boundLimits(most.expandedTo(QSize(1, 1)));
        // Its layout's minimum may have grown it past its bound in this
        // turn (before anything was drawn at that size): back within it,
        // where what grew scrolls or gives way.
        if (m_sheet->height() > m_sheet->maximumHeight())
            m_sheet->resize(m_sheet->width(), m_sheet->maximumHeight());
        // A sheet of no window is bounded only; the window system places it.
        if (!m_host) {
            m_placing = false;
            return;
        }
        const QRect room = Sheet::roomIn(m_host);
        const QSize outer = m_sheet->size() + frameExtra;
        int x = room.left() + std::max(0, (room.width() - outer.width()) / 2);
        int y = room.top();
        // Where the window reaches past the screen, the sheet stays on it.
        x = std::max(std::min(x, screen.right() + 1 - outer.width()), screen.left());
        y = std::max(std::min(y, screen.bottom() + 1 - outer.height()), screen.top());
        m_sheet->move(x, y);
        m_placing = false;
    }

    Sheet *m_sheet;
    QPointer<QWidget> m_host;
    QPointer<QWindow> m_native;
    QMargins m_placedFrame;
    QSize m_ownMaximum{QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    // Where the platform places the sheet: the height it first showed with,
    // which it keeps if it asked to (none: -1).
    int m_keptHeight = -1;
    QSize m_boundMaximum{-1, -1};
    QSize m_ownMinimum;
    // What the sheet's own code had focused as it showed.
    QPointer<QWidget> m_ownChoice;
    // Shown and not yet given the focus.
    bool m_focusHeld = false;
    bool m_minimumLowered = false;
    bool m_placing = false;
};

} // namespace

Sheet::Sheet(QWidget *parent)
    : QDialog(parent, dialogFlags())
{
    new SheetEdgeLine(this);
    new SheetAnchor(this);
}

Sheet::~Sheet() = default;

Qt::WindowFlags Sheet::dialogFlags()
{
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
}

Qt::WindowFlags Sheet::flagsFor(QStringView platform, const QMargins &hostFrame)
{
    // On Wayland a window has a frame of its own only where the program
    // draws it (the compositor draws none and tells no size of its frames).
    const bool frameDrawnByProgram = platform.startsWith(u"wayland") && !hostFrame.isNull();
    return frameDrawnByProgram ? Qt::Dialog | Qt::FramelessWindowHint : dialogFlags();
}

void Sheet::setVisible(bool visible)
{
    if (visible && !isVisible()) {
        const QWidget *host = hostWindow();
        const QWindow *native = host ? host->windowHandle() : nullptr;
        const Qt::WindowFlags flags =
            flagsFor(QGuiApplication::platformName(), native ? native->frameMargins() : QMargins());
        if (flags != windowFlags())
            setWindowFlags(flags);
    }
    QDialog::setVisible(visible);
}

void Sheet::prepare(QDialog *sheet, const QString &objectName, const QString &title, int width, int height)
{
    sheet->setObjectName(objectName);
    sheet->setWindowTitle(title);
    sheet->setWindowModality(Qt::WindowModal);
    if (height > 0)
        sheet->setFixedSize(width, height);
    else
        sheet->setFixedWidth(width);
    paintWhite(sheet);
}

void Sheet::paintWhite(QWidget *sheet)
{
    sheet->setAutoFillBackground(true);
    QPalette palette = sheet->palette();
    palette.setColor(QPalette::Window, DSColor::white());
    sheet->setPalette(palette);
}

bool Sheet::placedByPlatform()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void Sheet::setKeepsShownHeight(bool keeps)
{
    m_keepsShownHeight = keeps;
}

void Sheet::setDefaultButton(QAbstractButton *button)
{
    m_defaultButton = button;
}

QAbstractButton *Sheet::defaultButton() const
{
    return m_defaultButton;
}

QWidget *Sheet::firstFocus() const
{
    const auto usable = [this](const QWidget *w) {
        return w->window() == this && w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus);
    };
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (!usable(w) || !KeyboardFocus::isTextInput(w))
            continue;
        if (const auto *line = qobject_cast<const QLineEdit *>(w); line && line->isReadOnly())
            continue;
        if (const auto *text = qobject_cast<const QTextEdit *>(w); text && text->isReadOnly())
            continue;
        if (const auto *plain = qobject_cast<const QPlainTextEdit *>(w); plain && plain->isReadOnly())
            continue;
        return w;
    }
    if (m_defaultButton && usable(m_defaultButton))
        return m_defaultButton;
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (usable(w))
            return w;
    }
    return nullptr;
}

bool Sheet::focusNextPrevChild(bool next)
{
    KeyboardFocus::orderByLayouts(this);
    return QDialog::focusNextPrevChild(next);
}

QDialog *Sheet::sheetOver() const
{
    // The modal window shown last is the topmost.
    auto *top = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    if (!top || top == this || !top->isVisible())
        return nullptr;
    // Opened from this sheet, or on the same window.
    for (QWidget *at = top->parentWidget(); at; at = at->parentWidget()) {
        if (at == this)
            return top;
    }
    const auto *topSheet = qobject_cast<const Sheet *>(top);
    return topSheet && hostWindow() && topSheet->hostWindow() == hostWindow() ? top : nullptr;
}

bool Sheet::event(QEvent *event)
{
    // Before the sheet's own key handling (a sheet's keyPressEvent of its
    // own included).
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // A sheet opened over this one that the window system has not made
        // active yet: the key was meant for it, the topmost.
        QDialog *over = plain && (enter || key->key() == Qt::Key_Escape) ? sheetOver() : nullptr;
        if (over) {
            QKeyEvent meant(key->type(), key->key(), key->modifiers(), key->text());
            QWidget *to = over->focusWidget() ? over->focusWidget() : over;
            QCoreApplication::sendEvent(to, &meant);
            key->accept();
            return true;
        }
    }
    return QDialog::event(event);
}

void Sheet::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && m_defaultButton
        && m_defaultButton->isVisible() && m_defaultButton->isEnabled()
        && !KeyboardFocus::isTextInput(focusWidget())) {
        m_defaultButton->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

QWidget *Sheet::hostWindow() const
{
    QWidget *at = parentWidget() ? parentWidget()->window() : nullptr;
    while (at && qobject_cast<QDialog *>(at) && at->parentWidget())
        at = at->parentWidget()->window();
    return at;
}

int Sheet::roomToGrow(const QWidget *w)
{
    const auto *sheet = w ? qobject_cast<const Sheet *>(w->window()) : nullptr;
    if (!sheet || !sheet->isVisible() || !sheet->layout() || sheet->maximumHeight() >= QWIDGETSIZE_MAX)
        return QWIDGETSIZE_MAX;
    return sheet->maximumHeight() - sheet->layout()->totalMinimumSize().height();
}

QRect Sheet::screenArea(const QWidget *host)
{
    const QScreen *screen = host ? host->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

QRect Sheet::roomIn(const QWidget *host)
{
    const auto *main = qobject_cast<const QMainWindow *>(host);
    const QWidget *content = main && main->centralWidget() ? main->centralWidget() : host;
    return QRect(content->mapToGlobal(QPoint(0, 0)), content->size());
}
