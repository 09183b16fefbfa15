#include "dashboard/DashboardView.h"

#include "client/DSColor.h"
#include "client/LabelButton.h"
#include "credits/ActivityIndicator.h"
#include "dashboard/DashboardWidgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

void setBackground(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace

DashboardView::DashboardView(State state, Callbacks callbacks, QWidget *parent)
    : QWidget(parent)
    , m_state(std::move(state))
    , m_callbacks(std::move(callbacks))
{
    setBackground(this, DSColor::surface());
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    // The notice band stays between renders; only the notice shows or hides it.
    m_noticeBand = new QWidget(this);
    setBackground(m_noticeBand, DSColor::warningTint());
    auto *band = new QHBoxLayout(m_noticeBand);
    band->setContentsMargins(26, 8, 26, 8);
    band->setSpacing(8);
    band->addWidget(dashLabel(QStringLiteral("ⓘ"), 11, QFont::Normal, DSColor::warningDeep(), m_noticeBand));
    m_noticeText = dashLabel(QString(), 11, QFont::Normal, DSColor::warningDeep(), m_noticeBand);
    m_noticeText->setObjectName(QStringLiteral("dash.notice"));
    m_noticeText->setWordWrap(true);
    band->addWidget(m_noticeText, 1);
    band->addSpacing(8);
    LabelButton *close = dashTextButton(QStringLiteral("知道了"), 11, DSColor::warningDeep(), m_noticeBand);
    close->setObjectName(QStringLiteral("dash.notice.close"));
    connect(close, &QAbstractButton::clicked, this, [this]() { setNotice(std::nullopt); });
    band->addWidget(close);
    m_noticeBand->hide();

    render();
}

DashboardView::~DashboardView() = default;

void DashboardView::setState(State state)
{
    if (m_state == state)
        return;
    m_state = std::move(state);
    render();
}

QString DashboardView::unwiredNotice(const QString &label)
{
    return QStringLiteral("「") + label + QStringLiteral("」的跳转还没接线(归汇合点接 RootView 板块切换),先不跳了");
}

void DashboardView::routeOrNotice(const Action &callback, const QString &label)
{
    if (!callback) {
        setNotice(unwiredNotice(label));
        return;
    }
    setNotice(std::nullopt);
    // A copy: the callback may replace this view's callbacks or the view.
    const Action call = callback;
    call();
}

void DashboardView::routeAccountOrNotice(const AccountAction &callback, quint64 id, const QString &label)
{
    if (!callback) {
        setNotice(unwiredNotice(label));
        return;
    }
    setNotice(std::nullopt);
    const AccountAction call = callback;
    call(id);
}

void DashboardView::setNotice(std::optional<QString> notice)
{
    m_notice = std::move(notice);
    m_noticeText->setText(m_notice.value_or(QString()));
    m_noticeText->setAccessibleDescription(m_notice.value_or(QString()));
    m_noticeBand->setVisible(m_notice.has_value());
}

void DashboardView::render()
{
    setUpdatesEnabled(false);
    // The old parts may hold the button being clicked: they go on a later turn.
    for (QWidget *old : {m_header, m_main}) {
        if (!old)
            continue;
        m_layout->removeWidget(old);
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    while (QLayoutItem *item = m_layout->takeAt(0))
        delete item;
    m_header = makeHeader();
    m_main = makeMain();
    m_layout->addWidget(m_header);
    m_layout->addWidget(m_noticeBand);
    m_layout->addWidget(m_main, 1);
    setUpdatesEnabled(true);
}

QWidget *DashboardView::makeHeader()
{
    const bool ready = m_state.phase == DashboardPhase::ready;
    auto *bar = new QWidget(this);
    setBackground(bar, QColor(0xFD, 0xFD, 0xFD));
    bar->setFixedHeight(50);
    auto *outer = new QVBoxLayout(bar);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(26, 0, 26, 0);
    row->setSpacing(13);
    outer->addLayout(row, 1);
    // The hairline under the bar.
    auto *hairline = new QWidget(bar);
    hairline->setFixedHeight(1);
    QColor line = DSColor::hairline();
    setBackground(hairline, line);
    outer->addWidget(hairline);

    QLabel *title = dashLabel(QStringLiteral("仪表台"), 15, QFont::Bold, DSColor::ink(), bar);
    title->setObjectName(QStringLiteral("content.dashboard"));
    row->addWidget(title);
    const QString dateLine = ready ? m_state.snapshot.dateText + QStringLiteral(" · ") + m_state.snapshot.accountsText
                                   : QStringLiteral("正在加载…");
    QLabel *date = dashLabel(dateLine, 12, QFont::Normal, DSColor::inkMuted(), bar);
    date->setObjectName(QStringLiteral("dash.date"));
    date->setAccessibleDescription(dateLine);
    row->addWidget(date);
    if (!ready) {
        auto *spinner = new ActivityIndicator(14, bar);
        spinner->setObjectName(QStringLiteral("dash.loading"));
        row->addWidget(spinner);
    }
    row->addStretch(1);
    if (m_state.snapshot.runningText) {
        auto *chip = new DashBox(DSColor::brandSoft(), 11, bar);
        auto *chipRow = new QHBoxLayout(chip);
        chipRow->setContentsMargins(13, 5, 13, 5);
        chipRow->setSpacing(7);
        auto *dot = new DashBox(DSColor::brand(), 3, chip);
        dot->setFixedSize(6, 6);
        chipRow->addWidget(dot, 0, Qt::AlignVCenter);
        QLabel *running = dashLabel(*m_state.snapshot.runningText, 12, QFont::DemiBold, DSColor::brandDeep(), chip);
        running->setObjectName(QStringLiteral("dash.running"));
        running->setAccessibleDescription(*m_state.snapshot.runningText);
        chipRow->addWidget(running);
        row->addWidget(chip, 0, Qt::AlignVCenter);
    }
    LabelButton::Look look;
    look.fill = DSColor::brand();
    look.text = DSColor::white();
    look.pointSize = 12.5;
    look.weight = QFont::DemiBold;
    look.hPadding = 15;
    look.vPadding = 7;
    look.radius = 9;
    auto *newBatch = new LabelButton(QStringLiteral("+ 新建文案批次"), look, bar);
    newBatch->setObjectName(QStringLiteral("dash.newbatch"));
    connect(newBatch, &QAbstractButton::clicked, this,
            [this]() { routeOrNotice(m_callbacks.onNewBatch, QStringLiteral("新建文案批次")); });
    row->addWidget(newBatch, 0, Qt::AlignVCenter);
    return bar;
}

QWidget *DashboardView::makeMain()
{
    auto *main = new QWidget(this);
    auto *column = new QVBoxLayout(main);
    column->setContentsMargins(26, 20, 26, 20);
    column->setSpacing(14);
    column->addWidget(makeCardRow());

    auto *left = new DashBox(DSColor::white(), 12);
    left->setStroke(QColor(0, 0, 0, 15), 0.5);
    left->setShadow(true);
    left->setObjectName(QStringLiteral("dash.panel.batches"));
    auto *leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(18, 16, 18, 16);
    leftColumn->setSpacing(0);
    leftColumn->addWidget(makeBatchPanel());

    auto *right = new DashBox(DSColor::white(), 12);
    right->setStroke(QColor(0, 0, 0, 15), 0.5);
    right->setShadow(true);
    right->setObjectName(QStringLiteral("dash.panel.stuck"));
    auto *rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(18, 16, 18, 16);
    rightColumn->setSpacing(0);
    rightColumn->addWidget(stuckPanelContent());

    auto *columns = new DashColumns(left, right, main);
    columns->setObjectName(QStringLiteral("dash.columns"));
    column->addWidget(columns, 1);
    return main;
}

QWidget *DashboardView::makeBatchPanel()
{
    const bool ready = m_state.phase == DashboardPhase::ready;
    auto *panel = new QWidget;
    QVBoxLayout *column = dashPanelColumn(panel);
    QHBoxLayout *header = dashPanelHeader(QStringLiteral("进行中的批次"), panel, column);
    const QString hintText = QStringLiteral("跑不完的自动排队 · 不用守着");
    QLabel *hint = dashLabel(hintText, 11.5, QFont::Normal, DSColor::inkMuted(), panel);
    hint->setObjectName(QStringLiteral("dash.batch.hint"));
    hint->setAccessibleDescription(hintText);
    header->addWidget(hint, 0, Qt::AlignBaseline);

    if (!ready) {
        column->addWidget(loadingBlock(2, QStringLiteral("dash.batch.loading")));
    } else if (m_state.snapshot.batches.isEmpty()) {
        QLabel *empty = dashLabel(m_state.snapshot.batchesEmptyText, 12, QFont::Normal, DSColor::inkMuted(), panel);
        empty->setObjectName(QStringLiteral("dash.batch.empty"));
        empty->setAccessibleDescription(m_state.snapshot.batchesEmptyText);
        empty->setAlignment(Qt::AlignCenter);
        empty->setContentsMargins(0, 26, 0, 26);
        column->addWidget(empty);
    } else {
        QVBoxLayout *rows = nullptr;
        QScrollArea *scroll = dashScrollList(panel, 9, &rows);
        for (int i = 0; i < m_state.snapshot.batches.size(); ++i) {
            auto *container = new DashBox(QColor(0xF7, 0xF7, 0xF9), 11);
            container->setObjectName(QStringLiteral("dash.batch.") + QString::number(i));
            auto *inner = new QHBoxLayout(container);
            inner->setContentsMargins(14, 12, 14, 12);
            inner->setSpacing(12);
            inner->addWidget(batchRowContent(m_state.snapshot.batches.at(i), i));
            rows->addWidget(container);
        }
        rows->addStretch(1);
        column->addWidget(scroll, 1);
    }
    column->addStretch(ready && !m_state.snapshot.batches.isEmpty() ? 0 : 1);
    column->addSpacing(12);

    auto *settle = new DashBox(QColor(0xF6, 0xFB, 0xF8), 11, panel);
    settle->setStroke(QColor(0xCF, 0xE9, 0xD9), 1);
    settle->setObjectName(QStringLiteral("dash.settle.bar"));
    auto *settleRow = new QHBoxLayout(settle);
    settleRow->setContentsMargins(14, 11, 14, 11);
    settleRow->setSpacing(10);
    settleRow->addWidget(settleContent());
    column->addWidget(settle);
    return panel;
}
