#pragma once

#include "ui/DimmedOverlay.h"

#include <optional>

class LabelButton;
class WrappedLabel;

// The confirmation before something whose earlier answer was lost (and so
// may have been made and charged already) is sent again: a card over its
// host that names it and says it may be charged twice, read by assistive
// technology as a dialog named by its title and described by its warning.
// The focus starts on 再想想, which Return presses; only the confirming
// button confirms, and only the thing asked about (its key). Withdrawn
// (withdraw()) when evidence settles it meanwhile, by 再想想, Escape or a
// click beside the card. The control that asked sends without asking once
// the question is settled, so the focus never goes back to it: as the card
// goes it goes to the host's safe control (setSafeFocus), else to the host.
//
// identifier names the card; the layer is identifier + "Layer", its parts
// identifier + ".title", ".body", ".cancel" and ".ok".
class AgainConfirmLayer : public DimmedOverlay
{
    Q_OBJECT

public:
    AgainConfirmLayer(QWidget *host, const QString &identifier, const QString &okText);

    // Asks about the thing keyed so; a second ask replaces the first.
    void ask(quint64 key, const QString &title, const QString &body);
    // Closes the card without confirming.
    void withdraw();
    // The key asked about while the card shows.
    std::optional<quint64> askedKey() const { return m_key; }

Q_SIGNALS:
    // The user confirmed sending the thing keyed so again.
    void confirmed(quint64 key);
    // The card closed without confirming (withdraw() while it asked).
    void withdrawn();

protected:
    void backdropClicked() override { withdraw(); }

private:
    void confirm();

    WrappedLabel *m_title = nullptr;
    WrappedLabel *m_body = nullptr;
    LabelButton *m_cancel = nullptr;
    LabelButton *m_ok = nullptr;
    std::optional<quint64> m_key;
};
