#pragma once

#include "board/VideoPlayTarget.h"
#include "videoservice/TaskRecords.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QShortcut;
class VideoBoardStore;

// The board's keyboard layer: "j" and "k" select the next and previous task,
// the left and right arrows move the segment focus, "r" asks to regenerate
// the focused segment and space previews it; no modifiers. The shortcuts live
// on the board widget and act while the board is on screen in the active
// window, from its first showing on, wherever the focus is, and never while
// another screen is shown; a control the keyboard has reached (a button
// with the focus ring) takes Space and the arrows itself. They do nothing
// while the board reports itself blocked (a confirm, the player or a sheet
// is up) or while a text field has the focus. The layer itself is an
// invisible widget the board places in its tree; what a key asks of the
// board comes out as a signal.
class BoardShortcutLayer final : public QWidget
{
    Q_OBJECT

public:
    // True while a confirm, the player or a sheet is up (none: never).
    using Blocked = std::function<bool()>;

    enum class Key { next, previous, regenerate, preview, focusLeft, focusRight };

    BoardShortcutLayer(VideoBoardStore &store, QWidget *board, Blocked blocked);
    ~BoardShortcutLayer() override;

    // The six shortcuts in creation order: j, k, r, space, left, right.
    QList<QShortcut *> shortcuts() const;

    // What a key does (also when the keys are off: tests and the cards).
    void askRegenerateFocused();
    void previewFocused();

    // Whether the keys act now.
    bool keysActive() const;

Q_SIGNALS:
    // "r" on a segment that may be regenerated: its confirmation.
    void regenerateRequested(const SegStatus &segment);
    // Space on a segment: the board's preview of it (none, when it has no
    // video: the preview closes).
    void previewRequested(const std::optional<VideoPlayTarget> &target);
    // "j" or "k" asked for the next or previous task.
    void taskStepped();

private:
    void activate(Key key);

    VideoBoardStore &m_store;
    Blocked m_blocked;
    QList<QPointer<QShortcut>> m_shortcuts;
};
