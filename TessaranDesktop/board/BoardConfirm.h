#pragma once

#include "board/BoardFacts.h"

#include <QString>

#include <optional>

// The board's one confirmation: every action of the board (composite one or
// all, regenerate, discard, cancel, rerun) asks through it.
struct BoardConfirm
{
    QString id;
    QString title;
    QString body;
    QString okTitle;
    bool danger = false;   // the confirming button in the danger colour
    bool money = false;    // the action costs credits: show the balance line
    qint64 need = 0;       // credits the action takes; 0 when settled later
    // The action spends credits. The dialog starts on its safe choice
    // ("再想想") whatever it asks, so Return alone never carries it out.
    bool spends = false;

    bool operator==(const BoardConfirm &) const = default;

    static BoardConfirm compositeOne();
    static BoardConfirm compositeAll(qint64 count, qint64 estimate);
};

// Caption of the composite-one button: why it is off, in parentheses.
QString compositeOneTitle(bool ready, const std::optional<QString> &status, qint64 succeeded, qint64 active);
