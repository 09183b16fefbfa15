#include "copywriting/CopySquareTab.h"

#include "client/PeriodMode.h"
#include "client/LaunchArgs.h"
#include "copywriting/CopywritingStores.h"
#include "square/SquareStore.h"
#include "square/SquareView.h"

#include <QVBoxLayout>

CopySquareTab::CopySquareTab(const CopywritingStores &stores, Clock *clock, QWidget *parent)
    : QWidget(parent)
    , m_square(stores.square)
    , m_accounts(stores.accounts)
    , m_pictures(stores.pictures)
    , m_clock(clock)
    , m_scriptedMode(requiredMode(stores.scriptedMode, "CopySquareTab"))
{
    setObjectName(QStringLiteral("copy.page.square"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

CopySquareTab::~CopySquareTab()
{
    m_lifetime.end();
    // Children go after this body: a store signal they cause while going
    // must not reach this tab.
    disconnect(m_cards);
}

void CopySquareTab::setViewShown(bool shown)
{
    if (!shown || !m_square) {
        if (m_view) {
            // Built anew each time the tab is shown; it may be the sender.
            QWidget *view = m_view;
            m_view = nullptr;
            disconnect(m_cards);
            view->hide();
            view->setParent(nullptr);
            view->deleteLater();
        }
        return;
    }
    if (m_view)
        return;
    SquareStore *square = m_square;
    const auto alive = m_lifetime.guard();
    auto *view = new SquareView(square, m_accounts, m_clock, m_scriptedMode, launchArgumentValue(QStringLiteral("-uiTestSquareKeyword")),
                                this, {}, m_pictures);
    connect(view, &SquareView::startReplicateRequested, this, [this, alive](const QList<SquareBasketItem> &items) {
        if (alive)
            Q_EMIT startReplicateRequested(items);
    });
    layout()->addWidget(view);
    m_view = view;
    // The cards seen while the tab is shown feed the catalog.
    addCards(addCardsToCatalog(square->cards(), CopySourceCatalog()));
    // Dropped with the view (above) and in the destructor.
    m_cards = connect(square, &SquareStore::cardsChanged, this, [this, square] {
        addCards(addCardsToCatalog(square->cards(), CopySourceCatalog()));
    });
    view->show();
}

void CopySquareTab::addCards(const CopySourceCatalog &cards)
{
    for (auto it = cards.constBegin(); it != cards.constEnd(); ++it)
        m_catalog.insert(it.key(), it.value());
}
