/*
 * Lays out one row of a count label, a thin separator and the action buttons, then fills in what
 * depends on the store. The buttons are children of the bar and join the row in the order they are
 * made. No signal is connected here, so the owner of the bar has to call refresh() after the
 * selection or the renewal run changes.
 */
#include "accountsui/AccountsBatchBar.h"

#include "accounts/AccountsStore.h"
#include "accountsui/AccountsWidgets.h"
#include "client/DSColor.h"
#include "ui/Buttons.h"
#include "ui/PlainLabel.h"

#include <QHBoxLayout>
#include <QLabel>

AccountsBatchBar::AccountsBatchBar(AccountsStore *store, QWidget *parent)
    : RoundedBox(DSColor::ink(), 12, parent)
    , m_store(store)
{
    setObjectName(QStringLiteral("accounts.batchbar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);
    m_count = makeLabel(QString(), 12, QFont::DemiBold, DSColor::white(), this);
    m_count->setObjectName(QStringLiteral("accounts.batch.count"));
    row->addWidget(m_count);
    auto *separator = new QWidget(this);
    separator->setFixedSize(1, 16);
    // A plain QWidget does not paint its palette's Window colour unless this is on; the line would
    // stay invisible.
    separator->setAutoFillBackground(true);
    QPalette palette = separator->palette();
    palette.setColor(QPalette::Window, DSColor::washOnDark());
    separator->setPalette(palette);
    row->addWidget(separator);
    auto plain = [this, row](const QString &text, const QString &id) {
        LabelButton *b = Buttons::make(text, Buttons::text(DSColor::white(), 12, QFont::Medium), id, this);
        row->addWidget(b);
        return b;
    };
    m_borrow = plain(QStringLiteral("批量借人设"), QStringLiteral("accounts.batchborrow"));
    m_benchmark = plain(QStringLiteral("批量设对标"), QStringLiteral("accounts.batchbenchmark"));
    m_prefs = plain(QStringLiteral("批量设生成偏好"), QStringLiteral("accounts.batch.prefs"));
    m_renew = plain(QStringLiteral("批量续费"), QStringLiteral("accounts.batch.renew"));
    m_write = Buttons::make(QStringLiteral("给这些号写文案"), Buttons::primary({12, QFont::DemiBold, 10, 5}),
                            QStringLiteral("accounts.batch.write"), this);
    row->addWidget(m_write);
    m_clear = Buttons::make(QStringLiteral("✕"), Buttons::text(DSColor::inkOnDarkMuted(), 10, QFont::Bold),
                            QStringLiteral("accounts.batch.clear"), this);
    m_clear->setAccessibleName(QStringLiteral("清空已选账号"));
    row->addWidget(m_clear);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Has to come last: refresh() uses m_count and m_renew, which are null until created above.
    refresh();
}

void AccountsBatchBar::refresh()
{
    // The QPointer turns null once the store is destroyed; the bar then keeps its last texts.
    if (!m_store)
        return;
    m_count->setText(QStringLiteral("已选 %1 个账号").arg(m_store->selection().size()));
    // A finished run may still be held by the store, so its presence alone does not block renewal.
    const bool running = m_store->renewRun() && !m_store->renewRun()->finished;
    m_renew->setEnabled(!running);
    LabelButton::Look look = m_renew->look();
    look.text = running ? DSColor::inkOnDarkDisabled() : DSColor::white();
    m_renew->setLook(look);
    // The count text changes width and the size policy is fixed, so the bar has to be resized by
    // hand.
    adjustSize();
}
