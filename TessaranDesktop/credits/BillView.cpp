/*
 * Builds the bill sheet, keeps it in step with its store and runs the CSV export. The first show
 * starts the store's load; from then on the store's signals drive the sheet. A change of items
 * regroups the model and then refreshes the widgets, while the other signals only refresh them.
 * The month totals are computed from the model's groups, so the model has to be filled first. An
 * export asks the injected picker for a location and hands it to the store, whose notices come
 * back through the same signals.
 */
#include "client/DesignFont.h"
#include "ui/BareLayout.h"
#include "ui/PlainLabel.h"
#include "credits/BillView.h"

#include "ui/ActivityIndicator.h"
#include "client/DSColor.h"
#include "client/DateFormat.h"
#include "client/LaunchArgs.h"
#include "client/PrivateTempDir.h"
#include "ui/NoticeBand.h"
#include "ui/RoundCloseButton.h"
#include "credits/BillEmptyPage.h"
#include "credits/BillLayout.h"
#include "credits/BillListModel.h"
#include "credits/BillStore.h"
#include "credits/BillSummary.h"
#include "credits/BillTablePage.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

using namespace BillLayout;

} // namespace

// Reduces the proposed name to its last path part, so "a/b.csv" becomes "b.csv" in the folder. On
// failure it returns an empty URL and not an empty optional: exportBill takes the latter as a
// cancelled choice and stops silently, whereas an empty URL still reaches the store.
std::optional<QUrl> scriptedExportURL(const QString &proposedName)
{
    std::optional<QString> folder;
    if (const auto base = privateTempFolder())
        folder = ensurePrivateFolder(*base + QStringLiteral("/vusk-uitest-bill"));
    // Only a plain name stays inside the folder.
    const QString name = QFileInfo(proposedName).fileName();
    if (!folder || name.isEmpty() || name == QLatin1String("..") || name == QLatin1String("."))
        return QUrl(); // cannot be written: the export fails
    return QUrl::fromLocalFile(*folder + u'/' + name);
}

// Only selects the function; nothing is asked or created until the returned picker is called.
PickExportURL exportURLPicker(bool scriptedMode)
{
    return scriptedMode ? PickExportURL(scriptedExportURL) : PickExportURL(panelExportURL);
}

// Blocks in a nested event loop until the panel closes, so callers must expect their own objects
// to have changed or gone on return. A dismissed panel or an empty selection gives none.
std::optional<QUrl> panelExportURL(const QString &proposedName)
{
    QFileDialog dialog;
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Allows a name that does not exist yet, as a new export usually has.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setMimeTypeFilters({QStringLiteral("text/csv")});
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.selectFile(proposedName);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("导出"));
    dialog.setWindowTitle(QStringLiteral("导出消费记录 CSV"));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QList<QUrl> urls = dialog.selectedUrls();
    if (urls.isEmpty() || urls.first().isEmpty())
        return std::nullopt;
    return urls.first();
}

// Works without a store too: the widgets are built and the model stays empty. build() has to run
// before the connections and the first refresh, because both refresh methods use the model and the
// widgets it creates.
BillView::BillView(BillStore *store, PickExportURL pickExportURL, Clock *clock, QWidget *parent)
    : Sheet(parent)
    , m_store(store)
    , m_pick(std::move(pickExportURL))
    , m_clock(Clock::required(clock, "BillView"))
{
    setWindowModality(Qt::WindowModal);
    setFixedSize(sheetWidth, sheetHeight);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, DSColor::white());
    setPalette(pal);
    setAutoFillBackground(true);
    build();
    if (m_store) {
        // The order matters: refresh() computes the totals from the groups that refreshItems() has
        // just set.
        connect(m_store, &BillStore::itemsChanged, this, [this]() {
            refreshItems();
            refresh();
        });
        // These changes leave the items alone, so the list model is not reset for a mere progress
        // text or notice.
        for (auto signal : {&BillStore::loadingChanged, &BillStore::progressTextChanged, &BillStore::errorMsgChanged,
                            &BillStore::exportNoticeChanged, &BillStore::cutNoticeChanged})
            connect(m_store, signal, this, [this]() { refresh(); });
    }
    refreshItems();
    refresh();
}

BillView::~BillView() = default;

void BillView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored, and start no load. The flag is set before load() so that a further show event,
    // even one arising during the call, cannot start a second one.
    if (event->spontaneous() || m_loadStarted || !m_store)
        return;
    m_loadStarted = true;
    m_store->load();
}

void BillView::build()
{
    auto *root = bareColumn(this, 0);
    root->setAlignment(Qt::AlignTop);

    // Header.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(sidePadding, 14, sidePadding, 10);
    header->setSpacing(10);
    header->addWidget(makeLabel(QStringLiteral("消费记录 · 按月对账,失败退款单独计"), 13.5, QFont::DemiBold, DSColor::ink(), this));
    m_headerSpinner = new ActivityIndicator(12, this);
    header->addWidget(m_headerSpinner);
    header->addStretch(1);
    header->addSpacing(8);
    m_export = new QPushButton(QStringLiteral("导出 CSV"), this);
    m_export->setObjectName(QStringLiteral("bill.export"));
    m_export->setFlat(true);
    m_export->setFont(designFont(11.5, QFont::DemiBold));
    {
        QPalette p = m_export->palette();
        p.setColor(QPalette::ButtonText, DSColor::brand());
        // Visible whenever refresh() disables the button because there are no items.
        p.setColor(QPalette::Disabled, QPalette::ButtonText, DSColor::inkFaint());
        m_export->setPalette(p);
    }
    m_export->setCursor(Qt::PointingHandCursor);
    connect(m_export, &QPushButton::clicked, this, &BillView::exportBill);
    header->addWidget(m_export);
    QAbstractButton *close = roundCloseButton(QStringLiteral("bill.close"), this);
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    root->addLayout(header);

    // Progress line.
    m_progress = new QWidget(this);
    m_progress->setObjectName(QStringLiteral("bill.progress"));
    auto *progressLayout = new QHBoxLayout(m_progress);
    progressLayout->setContentsMargins(sidePadding, 0, sidePadding, 6);
    progressLayout->setSpacing(6);
    progressLayout->addWidget(new ActivityIndicator(12, m_progress));
    m_progressText = makeLabel(QString(), 11, QFont::Normal, DSColor::inkMuted(), m_progress);
    progressLayout->addWidget(m_progressText);
    progressLayout->addStretch(1);
    root->addWidget(m_progress);

    // Status lines.
    m_error = new NoticeBand(NoticeBand::Kind::failure, QStringLiteral("bill.error"), this);
    root->addWidget(m_error);
    m_notice = new NoticeBand(NoticeBand::Kind::success, QStringLiteral("bill.notice"), this);
    root->addWidget(m_notice);
    m_cut = new NoticeBand(NoticeBand::Kind::info, QStringLiteral("bill.cut"), this);
    root->addWidget(m_cut);

    // Summary.
    m_summary = new BillSummary(this);
    root->addWidget(m_summary);

    // Table area.
    m_tableArea = new QStackedWidget(this);
    m_model = new BillListModel(this);
    m_table = new BillTablePage(m_model, m_tableArea);
    m_tableArea->addWidget(m_table);
    // An empty page for the time when a load is running and no items have arrived.
    m_blank = new QWidget(m_tableArea);
    m_tableArea->addWidget(m_blank);
    m_empty = new BillEmptyPage(m_tableArea);
    m_tableArea->addWidget(m_empty);
    root->addWidget(m_tableArea, 1);

    root->addSpacing(12);
}

// Regroups all items from scratch. A store that is absent or already destroyed reads as null
// through the QPointer and empties the list.
void BillView::refreshItems()
{
    m_model->setGroups(m_store ? billMonthGroups(m_store->items()) : QList<MonthGroup>());
}

void BillView::refresh()
{
    if (!m_store)
        return;
    const BillStore &s = *m_store;
    m_headerSpinner->setVisible(s.loading());
    m_export->setEnabled(!s.items().isEmpty());

    m_progress->setVisible(bool(s.progressText()));
    m_progressText->setText(s.progressText().value_or(QString()));
    m_progress->setAccessibleDescription(s.progressText().value_or(QString()));

    m_error->setVisible(bool(s.errorMsg()));
    m_error->setText(s.errorMsg().value_or(QString()));
    m_notice->setVisible(bool(s.exportNotice()));
    m_notice->setText(s.exportNotice().value_or(QString()));
    m_cut->setVisible(bool(s.cutNotice()));
    m_cut->setText(s.cutNotice().value_or(QString()));

    // The clock is read on each refresh, so after a change of month the summary moves on with the
    // next store signal, not by itself.
    const MonthTotals totals = billMonthTotals(m_model->groups(), m_clock->now());
    m_summary->setTotals(totals);

    // Items take precedence over loading: records already present stay visible while more are
    // fetched. The empty page is chosen only with no items and no load running, so it does not
    // claim an empty ledger in the middle of a load.
    if (!s.items().isEmpty())
        m_tableArea->setCurrentWidget(m_table);
    else if (s.loading())
        m_tableArea->setCurrentWidget(m_blank);
    else
        m_tableArea->setCurrentWidget(m_empty);
}

void BillView::exportBill()
{
    if (!m_store || m_store->items().isEmpty() || !m_pick)
        return;
    const QString proposed = QStringLiteral("消费记录-")
                             + makeDateFormatter(QStringLiteral("yyyyMMdd-HHmmss")).format(m_clock->now())
                             + QStringLiteral(".csv");
    // The picker may run an event loop in which the sheet or its store is destroyed. self is
    // tested first, because m_store is a member and may not be read once the sheet is gone.
    const QPointer<BillView> self(this);
    const std::optional<QUrl> url = m_pick(proposed);
    if (!self || !m_store || !url)
        return;
    m_store->exportCSV(*url);
}
