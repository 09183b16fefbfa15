#pragma once

#include "ui/DimmedOverlay.h"

#include <optional>

class LabelButton;
class WrappedLabel;

// The confirmation before an unverified row's copy is released to be sent
// again: a card over the launch tab that names the copy (its title and
// account) and says it may be charged twice. The focus starts on 再想想,
// which Return presses; only 确认放开 releases, and only the copy asked
// about. Withdrawn (withdraw()) when evidence settles the row meanwhile.
class ReleaseConfirmLayer final : public DimmedOverlay
{
    Q_OBJECT

public:
    explicit ReleaseConfirmLayer(QWidget *host);

    // Asks about the copy; a second ask replaces the first.
    void ask(quint64 copyId, const QString &copyTitle, const QString &accountName);
    // Closes the card without releasing.
    void withdraw();
    // The copy asked about while the card shows.
    std::optional<quint64> copyId() const { return m_copyId; }

Q_SIGNALS:
    // The user confirmed releasing this copy.
    void released(quint64 copyId);

protected:
    void backdropClicked() override { withdraw(); }

private:
    void confirm();

    WrappedLabel *m_title = nullptr;
    WrappedLabel *m_body = nullptr;
    LabelButton *m_cancel = nullptr;
    LabelButton *m_ok = nullptr;
    std::optional<quint64> m_copyId;
};
