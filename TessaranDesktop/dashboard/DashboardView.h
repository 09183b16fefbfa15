#pragma once

#include "dashboard/DashboardSnapshot.h"
#include "dashboard/DashboardSpan.h"

#include <QColor>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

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

// Where the controls lead; each may be absent.
struct DashboardViewCallbacks
{
    std::function<void()> onNewBatch;
    std::function<void()> onReview;
    std::function<void()> onBoard;
    std::function<void()> onOutputs;
    std::function<void()> onBill;
    std::function<void(quint64)> onAccounts;
    std::function<void(quint64)> onAssets;
    std::function<void(quint64)> onPrefs;
    std::function<void(quint64)> onRenew;
    std::function<void()> onRecharge;
};

// The home screen: header (title, date and account line, load indicator,
// running chip, new-batch button), the local notice band, the metric cards,
// and two columns: the running batches with today's settlement, and the
// accounts that block batch work. It shows the state it is given and keeps
// only its notice: a control whose callback is absent shows the unwired
// notice instead of jumping. Starts no task.
class DashboardView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DashboardView)

public:
    using Action = std::function<void()>;
    using AccountAction = std::function<void(quint64)>;

    using State = DashboardViewState;
    using Callbacks = DashboardViewCallbacks;

    explicit DashboardView(State state = State(), Callbacks callbacks = Callbacks(), QWidget *parent = nullptr);
    ~DashboardView() override;

    const State &state() const { return m_state; }
    // Shows a new state (nothing is rebuilt when it is the same).
    void setState(State state);
    Callbacks &callbacks() { return m_callbacks; }

    const std::optional<QString> &localNotice() const { return m_notice; }

    // A control without an account id: clears the notice and calls the
    // callback, or, without one, shows the unwired notice for label.
    void routeOrNotice(const Action &callback, const QString &label);
    void routeAccountOrNotice(const AccountAction &callback, quint64 id, const QString &label);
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

private:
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
    Callbacks m_callbacks;
    std::optional<QString> m_notice;

    QVBoxLayout *m_layout = nullptr;
    QWidget *m_header = nullptr;
    QWidget *m_noticeBand = nullptr;
    QLabel *m_noticeText = nullptr;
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
