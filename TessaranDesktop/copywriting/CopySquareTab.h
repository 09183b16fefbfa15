#pragma once

#include "client/Lifetime.h"
#include "copywriting/CopySource.h"
#include "square/SquareModel.h"

#include <QList>
#include <QMetaObject>
#include <QWidget>

#include <functional>

class AccountsStore;
class PictureCache;
class SquareStore;
struct CopywritingStores;

// The copywriting section's square tab: the trending square, built each
// time the tab is shown and dropped when another tab is, and the catalog of
// the square's cards seen while it was shown (a hand-over to the launch
// form takes a picked card's details from it). Without a square store the
// tab stays empty.
class Clock;

class CopySquareTab final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CopySquareTab)

public:
    CopySquareTab(const CopywritingStores &stores, Clock *clock, QWidget *parent);
    ~CopySquareTab() override;

    // Builds the square screen when shown (and there is a square), drops it
    // otherwise.
    void setViewShown(bool shown);
    // The square screen while it is shown, else none.
    QWidget *view() const { return m_view; }

    const CopySourceCatalog &catalog() const { return m_catalog; }
    void addCards(const CopySourceCatalog &cards);

Q_SIGNALS:
    // The square's start button, with its basket.
    void startReplicateRequested(const QList<SquareBasketItem> &basket);

private:
    Lifetime m_lifetime;
    SquareStore *m_square;
    AccountsStore *m_accounts;
    PictureCache *m_pictures;
    Clock *m_clock;
    bool m_scriptedMode;
    QWidget *m_view = nullptr;
    CopySourceCatalog m_catalog;
    // The square view feeding the catalog; cut when the view goes, which
    // may outlive this tab until its deferred deletion.
    QMetaObject::Connection m_cards;
};
