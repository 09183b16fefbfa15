/*
 * Asks one question at a time and reports how it ended, with m_key as the only record that a
 * question is open. ask() stores the key and shows the card; confirm() and withdraw() both clear
 * the key and hide the card before they emit, so a question yields at most one signal. The two
 * buttons reach them through answer(), while a backdrop click calls withdraw() directly.
 */
#include "ui/AgainConfirmLayer.h"

#include "client/DSColor.h"
#include "ui/Buttons.h"
#include "ui/LabelButton.h"
#include "ui/WrappedLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <utility>

namespace {

constexpr int kCardWidth = 400;

} // namespace

AgainConfirmLayer::AgainConfirmLayer(QWidget *host, const QString &identifier, const QString &okText)
    : DimmedOverlay(host)
{
    setObjectName(identifier + QStringLiteral("Layer"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new OverlayCard(identifier, kCardWidth, 0.22, this);
    outer->addWidget(card, 0, Qt::AlignCenter);

    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(9);
    m_title = makeWrappedLabel(QString(), 13.5, QFont::Bold, DSColor::ink(), card, identifier + QStringLiteral(".title"));
    m_body = makeWrappedLabel(QString(), 12, QFont::Normal, DSColor::inkTertiary(), card,
                              identifier + QStringLiteral(".body"));
    column->addWidget(m_title);
    column->addWidget(m_body);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 3, 0, 0);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    LabelButton::Look cancelLook = Buttons::outlined();
    cancelLook.fill = DSColor::white();
    cancelLook.border = DSColor::strokeStrong();
    m_cancel = Buttons::make(QStringLiteral("再想想"), cancelLook, identifier + QStringLiteral(".cancel"), card);
    m_ok = Buttons::make(okText, dialogButtonLook(DSColor::danger(), DSColor::white(), QFont::Bold),
                         identifier + QStringLiteral(".ok"), card);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_ok);
    column->addLayout(buttons);
    // A second charge is never one key away: the focus starts on 再想想,
    // and never goes back to the control that asked, which sends without
    // asking once the question is settled.
    setDefaultButton(m_cancel);
    setOpenerMayCharge(true);

    connect(m_cancel, &QAbstractButton::clicked, this, [this] { answer([this] { withdraw(); }); });
    connect(m_ok, &QAbstractButton::clicked, this, [this] { answer([this] { confirm(); }); });
    // The layer starts hidden and without a key; ask() brings it up.
    setPresent(false);
}

void AgainConfirmLayer::ask(quint64 key, const QString &title, const QString &body)
{
    m_key = key;
    m_title->setText(title);
    m_title->setAccessibleName(title);
    m_body->setText(body);
    m_body->setAccessibleName(body);
    setQuestion(title, body);
    // Shown last, so the card appears with the new texts already in place.
    setPresent(true);
}

void AgainConfirmLayer::withdraw()
{
    // Remembered before the reset, so withdrawing when nothing is asked stays silent and callers
    // need not check first.
    const bool asked = m_key.has_value();
    m_key.reset();
    setPresent(false);
    if (asked)
        Q_EMIT withdrawn();
}

void AgainConfirmLayer::confirm()
{
    // The key is taken out before the signal goes, so a receiver may call ask() again from its
    // slot without the new key being wiped, and a repeated confirm() finds none and emits nothing.
    const std::optional<quint64> key = std::exchange(m_key, std::nullopt);
    setPresent(false);
    if (key)
        Q_EMIT confirmed(*key);
}
