#pragma once

#include "notifications/NotifyStore.h"
#include "notifications/SystemBanners.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class NotifyPanelView;
class NotifyRowEstimate;

// Lays the notification card over the whole root (sidebar included) while
// the store's panel is open; draws and takes nothing while it is closed. The
// card rises from the bottom next to the sidebar (left edge sidebarWidth +
// 14, bottom inset 14). A press outside the card closes the panel and goes
// no further; Escape closes it (the host takes focus when it opens). The
// card is prepared once the window has shown its first frame, a part on each
// of a few later turns (the rows' estimate measured: its body font's Latin
// and Chinese faces, its title fonts; the card built; the card polished and
// measured), so that no turn of the window's first seconds holds the whole
// of it; the first opening finishes what is left at once. It is kept hidden
// between openings: each opening shows the store's list as it then is.
class NotifyPanelHost final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotifyPanelHost)

public:
    NotifyPanelHost(NotifyStore &store, int sidebarWidth, QWidget *parent);
    ~NotifyPanelHost() override;

    // None while closed.
    NotifyPanelView *panel() const;
    // Hands the opener to the card (now and for each later opening).
    void setSettingsOpener(SystemSettingsOpener opener);

Q_SIGNALS:
    // The card's requests (NotifyPanelView's).
    void routeRequested(const NotifyRoute &route);
    void batchBoardRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void onOpenChanged();
    NotifyPanelView *ensurePanel();
    void prepareNextPart();
    void schedulePreparation();
    void placePanel();
    void schedulePlacement();

    NotifyStore &m_store;
    int m_sidebarWidth;
    std::optional<SystemSettingsOpener> m_opener;
    QPointer<NotifyPanelView> m_panel;
    // The window the host is in, watched until the card's preparation starts.
    QPointer<QWidget> m_window;
    // The rows' estimate while it is prepared, until the card takes it.
    std::unique_ptr<NotifyRowEstimate> m_estimate;
    bool m_placementScheduled = false;
    bool m_preparing = false;
    bool m_prepared = false;
};
