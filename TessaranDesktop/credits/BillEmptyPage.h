#pragma once

#include <QWidget>

// The bill sheet's page when the ledger has no records: a title and a hint,
// centred.
class BillEmptyPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BillEmptyPage)

public:
    explicit BillEmptyPage(QWidget *parent = nullptr);
};
