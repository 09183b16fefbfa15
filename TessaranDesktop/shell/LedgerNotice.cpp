/*
 * Turns the ledger's two signals into two warning bands, both hidden until there is something to
 * tell. Each signal leads to a method that reads the ledger's current state afresh and compares it
 * with what this run has already told. Those marks are file-wide, so they outlast a notice and a
 * later one does not repeat them. The durability mark is set when its band is shown, the dropped
 * mark only when its band is closed.
 */
#include "shell/LedgerNotice.h"

#include "client/ChargeLedger.h"
#include "ui/BareLayout.h"
#include "ui/LabelButton.h"
#include "ui/NoticeBand.h"

#include <QVBoxLayout>

namespace {

// What this run has told, whichever signed-in window told it: the stretch of
// failed writes, and how many dropped requests.
quint64 g_stretchTold = 0;
quint64 g_droppedTold = 0;

} // namespace

LedgerNotice::LedgerNotice(ChargeLedger &ledger, QWidget *parent)
    : QWidget(parent)
    , m_ledger(&ledger)
{
    setObjectName(QStringLiteral("shell.ledgerNotice"));
    auto *column = bareColumn(this, 0);
    m_durability = new NoticeBand(NoticeBand::Kind::warning, QStringLiteral("shell.ledgerNotice.disk"), this);
    m_dropped = new NoticeBand(NoticeBand::Kind::warning, QStringLiteral("shell.ledgerNotice.dropped"), this);
    for (NoticeBand *band : {m_durability, m_dropped}) {
        LabelButton *close = band->addCloseButton(band->objectName() + QStringLiteral(".close"), QStringLiteral("关闭提示"));
        connect(close, &QAbstractButton::clicked, band, &QWidget::hide);
        band->hide();
        column->addWidget(band);
    }
    // Closing marks the whole count as told. With 5 dropped the band says 5, after 3 more it says
    // 8; once closed at 8, two further drops bring it back saying 2.
    connect(m_dropped->closeButton(), &QAbstractButton::clicked, this, [this] {
        if (m_ledger)
            g_droppedTold = m_ledger->droppedCount();
    });
    connect(&ledger, &ChargeLedger::durabilityChanged, this, &LedgerNotice::showDurability);
    // Many entries go at once at the bound: one notice, a turn later.
    connect(&ledger, &ChargeLedger::droppedChanged, this, [this] {
        if (m_droppedQueued)
            return;
        m_droppedQueued = true;
        QMetaObject::invokeMethod(this, [this] {
            // Cleared before the band is updated, so a drop from here on queues a new turn.
            m_droppedQueued = false;
            showDropped();
        }, Qt::QueuedConnection);
    });
    // Catches up with what happened to the ledger before this notice was connected.
    showDurability();
    showDropped();
}

LedgerNotice::~LedgerNotice() = default;

QString LedgerNotice::notDurableText(bool diskFull)
{
    return diskFull ? QStringLiteral("磁盘已满：扣费请求的记录没能存到磁盘。在腾出空间之前退出程序，将不再记得哪些请求的结果未知。")
                    : QStringLiteral("扣费请求的记录没能存到磁盘（数据文件夹无法写入）。在解决之前退出程序，将不再记得哪些请求的结果未知。");
}

QString LedgerNotice::droppedText(quint64 count)
{
    return QStringLiteral("扣费请求的记录已满：最早的 %1 个结果未知的请求已被移除，不会再就它们提醒你可能的重复扣费。").arg(count);
}

void LedgerNotice::showDurability()
{
    if (!m_ledger)
        return;
    if (m_ledger->isDurable()) {
        m_durability->hide();
        return;
    }
    // Once for each stretch of failed writes.
    if (g_stretchTold == m_ledger->failureStretch() && m_durability->isHidden())
        return;
    // Reached for a new stretch, or while the band is still open, when the text is set again in
    // case the cause has changed.
    g_stretchTold = m_ledger->failureStretch();
    m_durability->setText(notDurableText(m_ledger->durabilityFailure() == DurableFile::Failure::diskFull));
    m_durability->show();
}

void LedgerNotice::showDropped()
{
    if (!m_ledger || m_ledger->droppedCount() <= g_droppedTold)
        return;
    m_dropped->setText(droppedText(m_ledger->droppedCount() - g_droppedTold));
    m_dropped->show();
}
