/*
 * Turns six single-key shortcuts into store calls and signals. A pressed key reaches activate,
 * which asks keysActive first; the task and focus steps then go straight to the store, while
 * regenerate and preview read the store's focused segment and emit a signal for the board to act
 * on. The shortcuts are children of the board widget, yet this layer deletes them, so it follows
 * them through QPointer.
 */
#include "board/BoardShortcutLayer.h"

#include "board/BoardNavigation.h"
#include "board/VideoBoardStore.h"
#include "ui/KeyboardFocus.h"

#include <QApplication>
#include <QKeySequence>
#include <QShortcut>


BoardShortcutLayer::BoardShortcutLayer(VideoBoardStore &store, QWidget *board, Blocked blocked)
    : QWidget(board)
    , m_store(store)
    , m_blocked(std::move(blocked))
{
    setObjectName(QStringLiteral("board.shortcuts"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(0, 0);

    const std::pair<QKeySequence, Key> keys[] = {
        {QKeySequence(Qt::Key_J), Key::next},         {QKeySequence(Qt::Key_K), Key::previous},
        {QKeySequence(Qt::Key_R), Key::regenerate},   {QKeySequence(Qt::Key_Space), Key::preview},
        {QKeySequence(Qt::Key_Left), Key::focusLeft}, {QKeySequence(Qt::Key_Right), Key::focusRight},
    };
    for (const auto &[sequence, key] : keys) {
        // Qt judges a window shortcut by its parent widget, so the board, not this zero-sized
        // layer, decides whether the key is live.
        auto *shortcut = new QShortcut(sequence, board ? board : this);
        // Active while the board is on screen in the active window, wherever
        // the focus is: a control the keyboard is on takes its own keys
        // first (KeyboardFocus::takesOwnKey).
        shortcut->setContext(Qt::WindowShortcut);
        shortcut->setAutoRepeat(true);
        const Key which = key;
        connect(shortcut, &QShortcut::activated, this, [this, which] { activate(which); });
        m_shortcuts.append(shortcut);
    }
}

BoardShortcutLayer::~BoardShortcutLayer()
{
    // The board may have deleted its children already; the pointer is then null and the delete
    // does nothing.
    for (const QPointer<QShortcut> &shortcut : std::as_const(m_shortcuts))
        delete shortcut.data();
}

QList<QShortcut *> BoardShortcutLayer::shortcuts() const
{
    QList<QShortcut *> list;
    for (const QPointer<QShortcut> &shortcut : m_shortcuts)
        list.append(shortcut.data());
    return list;
}

bool BoardShortcutLayer::keysActive() const
{
    // The function is tested before the call because calling an empty std::function throws.
    if (m_blocked && m_blocked())
        return false;
    return !KeyboardFocus::isTextInput(QApplication::focusWidget());
}

void BoardShortcutLayer::activate(Key key)
{
    if (!keysActive())
        return;
    switch (key) {
    case Key::next:
        // The signal follows whether or not the selection could move.
        m_store.moveSelection(+1);
        Q_EMIT taskStepped();
        break;
    case Key::previous:
        m_store.moveSelection(-1);
        Q_EMIT taskStepped();
        break;
    case Key::regenerate: askRegenerateFocused(); break;
    case Key::preview: previewFocused(); break;
    case Key::focusLeft: m_store.moveFocus(-1); break;
    case Key::focusRight: m_store.moveFocus(+1); break;
    }
}

void BoardShortcutLayer::askRegenerateFocused()
{
    // While an action runs the store refuses it, so no confirmation opens.
    if (m_store.busy())
        return;
    const std::optional<SegStatus> segment = m_store.focusedSegment();
    // The dereference below rests on mayAskRegenerate refusing an empty optional.
    if (mayAskRegenerate(segment))
        Q_EMIT regenerateRequested(*segment);
}

void BoardShortcutLayer::previewFocused()
{
    const std::optional<SegStatus> segment = m_store.focusedSegment();
    if (!segment)
        return;
    const qint64 ordinal = segmentOrdinal(*segment, sortedSegments(m_store.detail()));
    Q_EMIT previewRequested(segmentPreviewTarget(*segment, ordinal));
}
