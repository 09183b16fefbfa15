#pragma once

#include "client/Clock.h"
#include "ui/Sheet.h"

#include <QDialog>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

class ActivityIndicator;
class BillListModel;
class BillStore;
class BillSummary;
class NoticeBand;
class QLabel;
class QPushButton;
class QStackedWidget;

// Asks where to write the bill export, given a proposed file name; none means
// that nothing is written.
using PickExportURL = std::function<std::optional<QUrl>(const QString &proposedName)>;

// The program's picker in a mode (the period's): a save panel limited to CSV
// files; in the scripted mode no panel but the proposed name inside the
// folder "vusk-uitest-bill" of the per-user private temporary folder (an
// unusable folder gives a location that cannot be written, so the export
// fails).
PickExportURL exportURLPicker(bool scriptedMode);
// The save panel of exportURLPicker.
std::optional<QUrl> panelExportURL(const QString &proposedName);
// The scripted mode's part of exportURLPicker.
std::optional<QUrl> scriptedExportURL(const QString &proposedName);

// The bill sheet: the whole credit ledger by month with the current month's
// summary, and its CSV export. A window-modal dialog (open()); it loads its
// store when first shown. The store is not owned: hosts usually make it a
// child of the sheet, so that closing the sheet drops it.
class BillView final : public Sheet
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BillView)

public:
    BillView(BillStore *store, PickExportURL pickExportURL, Clock *clock, QWidget *parent = nullptr);
    ~BillView() override;

    BillListModel *model() const { return m_model; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    void refreshItems();
    void refresh();
    void exportBill();

    QPointer<BillStore> m_store;
    PickExportURL m_pick;
    Clock *m_clock;
    bool m_loadStarted = false;

    BillListModel *m_model = nullptr;
    ActivityIndicator *m_headerSpinner = nullptr;
    QPushButton *m_export = nullptr;
    QWidget *m_progress = nullptr;
    QLabel *m_progressText = nullptr;
    NoticeBand *m_error = nullptr;
    NoticeBand *m_notice = nullptr;
    NoticeBand *m_cut = nullptr;
    BillSummary *m_summary = nullptr;
    QStackedWidget *m_tableArea = nullptr;
    QWidget *m_table = nullptr;
    QWidget *m_blank = nullptr;
    QWidget *m_empty = nullptr;
};
