#pragma once

#include "ui/AgainConfirmLayer.h"

#include <optional>

// The confirmation before an unverified row's copy is released to be sent
// again: a card over the launch tab that names the copy (its title and
// account) and says it may be charged twice. The focus starts on 再想想,
// which Return presses; only 确认放开 releases, and only the copy asked
// about. Withdrawn (withdraw()) when evidence settles the row meanwhile.
class ReleaseConfirmLayer final : public AgainConfirmLayer
{
    Q_OBJECT

public:
    explicit ReleaseConfirmLayer(QWidget *host);

    // Asks about the copy; a second ask replaces the first.
    void ask(quint64 copyId, const QString &copyTitle, const QString &accountName);
    // The copy asked about while the card shows.
    std::optional<quint64> copyId() const { return askedKey(); }

Q_SIGNALS:
    // The user confirmed releasing this copy.
    void released(quint64 copyId);
};
