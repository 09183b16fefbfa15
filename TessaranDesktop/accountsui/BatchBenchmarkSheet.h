#pragma once

#include "accounts/BenchAccount.h"
#include "accounts/TPAccount.h"
#include "client/Lifetime.h"
#include "ui/Sheet.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QHash>
#include <QPointer>

#include <optional>

class AccountsStore;
class LabelButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// The sheet that gives the selected accounts one common analysed benchmark
// account as persona source: it reads every target's benchmark list one
// after the other, offers the analysed benchmarks all targets share, and
// runs the store's batch on the picked one, then closes. The targets are the
// store's current selection: rows, caption, count and candidates follow it
// while the sheet is open, so what it shows is what it sends. A batch it
// started goes on after it closed.
class BatchBenchmarkSheet final : public Sheet
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BatchBenchmarkSheet)

public:
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 600;

    explicit BatchBenchmarkSheet(AccountsStore *store, QWidget *parent = nullptr);
    ~BatchBenchmarkSheet() override;

    // The selected accounts of the store's list, in list order.
    QList<TPAccount> targets() const;
    QList<BenchAccount> candidates() const;
    bool loading() const { return m_loading; }
    bool running() const { return m_running; }
    std::optional<quint64> sourceId() const { return m_sourceId; }
    const QHash<quint64, QList<BenchAccount>> &benches() const { return m_benches; }

    void pick(quint64 benchId);
    void apply();

private:
    // Reads the benchmark lists of the targets not read yet.
    QCoro::Task<void> load();
    // The selection or the list changed: new targets are read, the rows,
    // caption and count follow.
    void targetsChanged();
    static QCoro::Task<void> runBatch(QPointer<BatchBenchmarkSheet> sheet, Lifetime::Guard alive,
                                      QPointer<AccountsStore> store, QList<quint64> ids, quint64 source);
    void refresh();

    Lifetime m_lifetime;
    QPointer<AccountsStore> m_store;
    QHash<quint64, QList<BenchAccount>> m_benches;
    bool m_loading = true;
    std::optional<quint64> m_sourceId;
    bool m_running = false;

    QLabel *m_loadingText = nullptr;
    QLabel *m_empty = nullptr;
    QScrollArea *m_candidatesArea = nullptr;
    QWidget *m_candidatesBox = nullptr;
    QLabel *m_targetsCaption = nullptr;
    QScrollArea *m_targetsArea = nullptr;
    QWidget *m_targetsBox = nullptr;
    LabelButton *m_go = nullptr;
};
