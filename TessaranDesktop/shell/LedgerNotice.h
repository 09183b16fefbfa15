#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class ChargeLedger;
class NoticeBand;

// What the ledger of charged requests cannot keep, told over the signed-in
// window's content: that its records no longer reach the disk (a full disk
// named as such), once for each stretch of failed writes and gone when
// writes succeed again; and how many requests it let go at its bound, in one
// notice however many went. Each band closes with its "✕"; what a closed
// band said is not said again in this run.
class LedgerNotice final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LedgerNotice)

public:
    explicit LedgerNotice(ChargeLedger &ledger, QWidget *parent = nullptr);
    ~LedgerNotice() override;

    // The texts, by what went wrong.
    static QString notDurableText(bool diskFull);
    static QString droppedText(quint64 count);

    NoticeBand *durabilityBand() const { return m_durability; }
    NoticeBand *droppedBand() const { return m_dropped; }

private:
    void showDurability();
    void showDropped();

    QPointer<ChargeLedger> m_ledger;
    NoticeBand *m_durability = nullptr;
    NoticeBand *m_dropped = nullptr;
    bool m_droppedQueued = false;
};
