#pragma once

#include "dashboard/DashboardSnapshot.h"
#include "dashboard/DashboardSpan.h"

#include <QColor>
#include <QMetaMethod>
#include <QSet>
#include <QWidget>

#include <memory>
#include <optional>

class NoticeBand;
class QBoxLayout;
class QLabel;
class QVBoxLayout;

// What the view shows.
struct DashboardViewState
{
    DashboardSnapshot snapshot = DashboardSnapshot::placeholder();
    // The token card; none hides it.
    std::optional<DashboardSnapshot::CardMetric> tokenCard;
    DashboardPhase phase = DashboardPhase::loading;
    // The token card shows its placeholders.
    bool tokenLoading = false;
    // Accounts whose renewal is under way.
    QSet<quint64> renewingIds;

    bool operator==(const DashboardViewState &) const = default;
};

// The home screen: header (title, date and account line, load indicator,
// running chip, new-batch button), the local notice band, the snapshot's
// notice of lists read only in part, the metric cards,
// and two columns: the running batches with today's settlement, and the
// accounts that block batch work. It shows the state it is given and keeps
// only its notice: each control asks its owner through a signal, and a
// control whose signal nobody connected shows the unwired notice instead of
// jumping. Starts no task.
class DashboardView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DashboardView)

public:
    using State = DashboardViewState;
    // A control's request, without and with the account it names.
    using Request = void (DashboardView::*)();
    using AccountRequest = void (DashboardView::*)(quint64);

    explicit DashboardView(State state = State(), QWidget *parent = nullptr);
    ~DashboardView() override;

    const State &state() const { return m_state; }
    // Shows a new state (nothing is rebuilt when it is the same).
    void setState(State state);

    const std::optional<QString> &localNotice() const { return m_notice; }

    // A control without an account id: clears the notice and emits request,
    // or, when nothing is connected to it, shows the unwired notice for label.
    void routeOrNotice(Request request, const QString &label);
    void routeAccountOrNotice(AccountRequest request, quint64 id, const QString &label);
    // "「label」的跳转还没接线(归汇合点接 RootView 板块切换),先不跳了".
    static QString unwiredNotice(const QString &label);

    // The styled text of the settlement line, card captions and footer.
    static QList<DashboardStyledRun> spanText(const QString &text, const QList<DashboardSpan> &spans)
    {
        return dashboardSpanText(text, spans);
    }
    // The footer's text and its bold first sentence.
    static const QString &footerText();
    static QList<DashboardStyledRun> footerRuns();

Q_SIGNALS:
    // The user asked for a new copy batch, the review desk, the video board,
    // the outputs, the spending record or a recharge.
    void newBatchRequested();
    void reviewRequested();
    void boardRequested();
    void outputsRequested();
    void billRequested();
    void rechargeRequested();
    // A stuck account's action: borrow a persona, its assets, its
    // preferences, or a renewal.
    void accountsRequested(quint64 id);
    void assetsRequested(quint64 id);
    void prefsRequested(quint64 id);
    void renewRequested(quint64 id);

private:
    // Whether an owner listens to signal.
    template<typename Signal>
    bool wired(Signal signal) const
    {
        return isSignalConnected(QMetaMethod::fromSignal(signal));
    }

    // Shows m_state: builds the screen the first time, then rebuilds only the
    // parts whose inputs changed since they were drawn (a balance refresh
    // touches the token card alone), so the lists keep their rows and their
    // scroll positions.
    void render();
    void setNotice(std::optional<QString> notice);
    // Puts fresh in part's place in layout; the old part goes on a later turn
    // (it may hold the button being clicked).
    void replacePart(QWidget *&part, QWidget *fresh, QBoxLayout *layout);

    QWidget *makeHeader();
    QWidget *makeMain();

    State m_state;
    std::optional<QString> m_notice;

    QVBoxLayout *m_layout = nullptr;
    QWidget *m_header = nullptr;
    NoticeBand *m_noticeBand = nullptr;
    NoticeBand *m_cutBand = nullptr;
    QWidget *m_main = nullptr;
    QVBoxLayout *m_mainColumn = nullptr;
    QWidget *m_cardRow = nullptr;
    QVBoxLayout *m_batchFrame = nullptr;
    QWidget *m_batchPanel = nullptr;
    QVBoxLayout *m_stuckFrame = nullptr;
    QWidget *m_stuckPanel = nullptr;
    // The state the parts were drawn from; none before the first render.
    std::optional<State> m_drawn;
    // Stuck rows made so far by the current list; a rebuilt list makes at
    // least as many again.
    std::shared_ptr<int> m_stuckMade = std::make_shared<int>(0);
};
