#pragma once

#include <QList>
#include <QWidget>

class QGridLayout;
class RechargeStore;

// The recharge panel's token packages: one card per package, three to a row;
// tapping a card selects its package in the store.
class RechargePackageGrid final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RechargePackageGrid)

public:
    explicit RechargePackageGrid(QWidget *parent = nullptr);
    ~RechargePackageGrid() override;

    // Makes the cards anew for the store's packages (none without a store).
    void rebuild(RechargeStore *store);
    // Shows the packages, the selected one and the badged one.
    void refresh(const RechargeStore &store);

private:
    class PackageCard;

    QGridLayout *m_layout = nullptr;
    QList<PackageCard *> m_cards;
};
