#include "client/DesignFont.h"
#include "client/PlainLabel.h"
#include "credits/BillView.h"

#include "client/ActivityIndicator.h"
#include "client/DSColor.h"
#include "client/DateFormat.h"
#include "client/LaunchArgs.h"
#include "client/PrivateTempDir.h"
#include "client/WidgetPaint.h"
#include "credits/BalanceCenter.h"
#include "credits/BillListModel.h"
#include "credits/BillStore.h"
#include "credits/PanelParts.h"
#include "credits/StatusSymbol.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

constexpr int sheetWidth = 900;
constexpr int sheetHeight = 600;
constexpr int sidePadding = 24;
constexpr int columnSpacing = 12;
constexpr int timeWidth = 92;
constexpr int relationWidth = 140;
constexpr int tokensWidth = 90;

using PanelParts::blackAlpha;
using PanelParts::makeLabel;

// A widget filled with one colour (rounded when radius > 0), optionally
// outlined, with a divider along its bottom edge when asked.
class Backdrop : public QWidget
{
public:
    Backdrop(QColor fill, qreal radius, std::optional<QColor> outline, QWidget *parent)
        : QWidget(parent)
        , m_fill(std::move(fill))
        , m_radius(radius)
        , m_outline(std::move(outline))
    {
    }

    bool bottomDivider = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        WidgetPaint::paintCard(painter, QRectF(rect()), m_radius, m_fill, m_outline, 1.0);
        if (bottomDivider) {
            WidgetPaint::PainterStateGuard guard(painter);
            painter.setOpacity(0.5);
            painter.setPen(DSColor::inkFaint());
            painter.drawLine(0, height() - 1, width(), height() - 1);
        }
    }

private:
    QColor m_fill;
    qreal m_radius;
    std::optional<QColor> m_outline;
};

// Paints month headers and records of BillListModel.
class BillRowDelegate final : public QStyledItemDelegate
{
public:
    explicit BillRowDelegate(QObject *parent)
        : QStyledItemDelegate(parent)
        , m_headerFont(designFont(11, QFont::DemiBold))
        , m_timeFont(designFont(11.5))
        , m_itemFont(designFont(12))
        , m_accountFont(designFont(11))
        , m_orderFont(designFont(10.5))
        , m_tokensFont(designFont(12, QFont::DemiBold))
    {
        const int header = 14 + QFontMetrics(m_headerFont).height() + 6;
        const int row = 9 + QFontMetrics(m_itemFont).height() + 9;
        m_rowHeight = std::max(header, row);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return QSize(option.rect.width() > 0 ? option.rect.width() : sheetWidth, m_rowHeight);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        WidgetPaint::PainterStateGuard guard(*painter);
        const QRect r = option.rect;
        const auto kind = BillListModel::RowKind(index.data(BillListModel::RowKindRole).toInt());
        if (kind == BillListModel::RowKind::month) {
            painter->fillRect(r, DSColor::surface());
            painter->setFont(m_headerFont);
            painter->setPen(DSColor::inkMuted());
            const QRect text = r.adjusted(sidePadding, 14, -sidePadding, -6);
            painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                              index.data(BillListModel::ItemTextRole).toString());
            return;
        }
        const QColor color = index.data(BillListModel::RowColorRole).value<QColor>();
        const QRect content = r.adjusted(sidePadding, 9, -sidePadding, -9);
        int x = content.left();
        const int itemWidth = std::max(0, content.width() - timeWidth - relationWidth - tokensWidth - 3 * columnSpacing);

        painter->setFont(m_timeFont);
        painter->setPen(DSColor::inkTertiary());
        painter->drawText(QRect(x, content.top(), timeWidth, content.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          index.data(BillListModel::TimeTextRole).toString());
        x += timeWidth + columnSpacing;

        painter->setFont(m_itemFont);
        painter->setPen(color);
        const QString item = QFontMetrics(m_itemFont).elidedText(index.data(BillListModel::ItemTextRole).toString(),
                                                                 Qt::ElideRight, itemWidth);
        painter->drawText(QRect(x, content.top(), itemWidth, content.height()), Qt::AlignLeft | Qt::AlignVCenter, item);
        x += itemWidth + columnSpacing;

        int rx = x;
        const int relationEnd = x + relationWidth;
        const QString account = index.data(BillListModel::AccountTextRole).toString();
        if (!account.isEmpty()) {
            painter->setFont(m_accountFont);
            painter->setPen(DSColor::inkMuted());
            const QString text = QFontMetrics(m_accountFont).elidedText(account, Qt::ElideRight, relationEnd - rx);
            painter->drawText(QRect(rx, content.top(), relationEnd - rx, content.height()),
                              Qt::AlignLeft | Qt::AlignVCenter, text);
            rx += QFontMetrics(m_accountFont).horizontalAdvance(text) + 6;
        }
        const QString orderNo = index.data(BillListModel::OrderNoRole).toString();
        if (!orderNo.isEmpty() && rx < relationEnd) {
            painter->setFont(m_orderFont);
            painter->setPen(DSColor::inkFaint());
            const QString text = QFontMetrics(m_orderFont).elidedText(orderNo, Qt::ElideMiddle, relationEnd - rx);
            painter->drawText(QRect(rx, content.top(), relationEnd - rx, content.height()),
                              Qt::AlignLeft | Qt::AlignVCenter, text);
        }
        x = relationEnd + columnSpacing;

        painter->setFont(m_tokensFont);
        painter->setPen(color);
        painter->drawText(QRect(x, content.top(), tokensWidth, content.height()), Qt::AlignRight | Qt::AlignVCenter,
                          index.data(BillListModel::TokensTextRole).toString());

        painter->setOpacity(0.3);
        painter->setPen(DSColor::inkFaint());
        painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    }

private:
    QFont m_headerFont;
    QFont m_timeFont;
    QFont m_itemFont;
    QFont m_accountFont;
    QFont m_orderFont;
    QFont m_tokensFont;
    int m_rowHeight = 35;
};

QWidget *makeStatusLine(const QString &id, StatusSymbol::Kind symbol, const QColor &color, const QColor &background,
                        QLabel **text, QWidget *parent)
{
    auto *line = new Backdrop(background, 0, std::nullopt, parent);
    line->setObjectName(id);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(sidePadding, 8, sidePadding, 8);
    layout->setSpacing(8);
    layout->addWidget(new StatusSymbol(symbol, 11, color, line), 0, Qt::AlignVCenter);
    *text = makeLabel(QString(), 11, QFont::Normal, color, line);
    (*text)->setWordWrap(true);
    layout->addWidget(*text, 1);
    layout->addSpacing(8);
    return line;
}

const QString &formulaText()
{
    static const QString text = QStringLiteral(
        "四格互不重叠，每笔流水只进一格 · 本月消耗 = 扣费 − 取消退回 − 结算找零(平台失败赔付不冲减消耗,单列「失败自动退回」格) · "
        "本月净变动 = 充值 − 消耗 − 账号订阅 + 失败自动退回");
    return text;
}

} // namespace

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

std::optional<QUrl> defaultPickExportURL(const QString &proposedName)
{
    if (isMockLoginRun())
        return scriptedExportURL(proposedName);
    QFileDialog dialog;
    dialog.setAcceptMode(QFileDialog::AcceptSave);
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

BillView::BillView(BillStore *store, PickExportURL pickExportURL, QWidget *parent, Clock *clock)
    : Sheet(parent)
    , m_store(store)
    , m_pick(std::move(pickExportURL))
    , m_clock(clock)
{
    setWindowModality(Qt::WindowModal);
    setFixedSize(sheetWidth, sheetHeight);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, DSColor::white());
    setPalette(pal);
    setAutoFillBackground(true);
    build();
    if (m_store) {
        connect(m_store, &BillStore::itemsChanged, this, [this]() {
            refreshItems();
            refresh();
        });
        for (auto signal : {&BillStore::loadingChanged, &BillStore::progressTextChanged, &BillStore::errorMsgChanged,
                            &BillStore::exportNoticeChanged})
            connect(m_store, signal, this, [this]() { refresh(); });
    }
    refreshItems();
    refresh();
}

BillView::~BillView() = default;

void BillView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous() || m_loadStarted || !m_store)
        return;
    m_loadStarted = true;
    m_store->load();
}

void BillView::build()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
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
        p.setColor(QPalette::Disabled, QPalette::ButtonText, DSColor::inkFaint());
        m_export->setPalette(p);
    }
    m_export->setCursor(Qt::PointingHandCursor);
    connect(m_export, &QPushButton::clicked, this, &BillView::exportBill);
    header->addWidget(m_export);
    auto *close = new PanelParts::CloseDisc(
        DSColor::hairline(),
        [](QPainter &painter, const QRect &) {
            StatusSymbol::paint(painter, QRectF(7.5, 7.5, 10, 10), StatusSymbol::Kind::xmark, DSColor::inkMuted());
        },
        this);
    close->setObjectName(QStringLiteral("bill.close"));
    close->setAccessibleName(QStringLiteral("关闭"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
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
    m_error = makeStatusLine(QStringLiteral("bill.error"), StatusSymbol::Kind::exclamationTriangle, DSColor::danger(),
                             DSColor::dangerTint(), &m_errorText, this);
    root->addWidget(m_error);
    m_notice = makeStatusLine(QStringLiteral("bill.notice"), StatusSymbol::Kind::checkmarkCircle, DSColor::successDeep(),
                              DSColor::successTint(), &m_noticeText, this);
    root->addWidget(m_notice);

    // Summary.
    auto *summary = new QVBoxLayout;
    summary->setContentsMargins(sidePadding, 10, sidePadding, 4);
    summary->setSpacing(6);
    auto *cells = new QHBoxLayout;
    cells->setSpacing(10);
    const QList<std::pair<QString, QString>> cellSpecs{
        {QStringLiteral("bill.summary.consume"), QStringLiteral("本月消耗")},
        {QStringLiteral("bill.summary.recharge"), QStringLiteral("本月充值")},
        {QStringLiteral("bill.summary.refund"), QStringLiteral("失败自动退回")},
        {QStringLiteral("bill.summary.sub"), QStringLiteral("账号订阅")},
    };
    for (const auto &[id, title] : cellSpecs) {
        auto *cell = new Backdrop(DSColor::white(), 11, blackAlpha(0.04), this);
        auto *cellLayout = new QVBoxLayout(cell);
        cellLayout->setContentsMargins(14, 12, 14, 12);
        cellLayout->setSpacing(3);
        auto *label = makeLabel(title, 11, QFont::Normal, DSColor::inkMuted(), cell);
        label->setObjectName(id + QStringLiteral(".label"));
        label->setAccessibleDescription(title);
        auto *value = makeLabel(QString(), 19, QFont::Bold, DSColor::ink(), cell);
        value->setObjectName(id);
        cellLayout->addWidget(label);
        cellLayout->addWidget(value);
        cells->addWidget(cell, 1);
        m_summaryValues.append(value);
        if (id == QLatin1String("bill.summary.sub"))
            m_subTitle = label;
    }
    summary->addLayout(cells);
    m_formula = makeLabel(QString(), 10.5, QFont::Normal, DSColor::inkMuted(), this);
    m_formula->setObjectName(QStringLiteral("bill.summary.formula"));
    m_formula->setWordWrap(true);
    summary->addWidget(m_formula);
    root->addLayout(summary);

    // Table area.
    m_tableArea = new QStackedWidget(this);
    m_table = new QWidget(m_tableArea);
    auto *tableLayout = new QVBoxLayout(m_table);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    tableLayout->setSpacing(0);
    auto *tableHeader = new Backdrop(DSColor::surface(), 0, std::nullopt, m_table);
    tableHeader->bottomDivider = true;
    tableHeader->setObjectName(QStringLiteral("bill.header"));
    tableHeader->setAccessibleDescription(QStringLiteral("时间 · 事项 · 关联 · 词元"));
    auto *headerRow = new QHBoxLayout(tableHeader);
    headerRow->setContentsMargins(sidePadding, 7, sidePadding, 7);
    headerRow->setSpacing(columnSpacing);
    for (const BillColumn column : allBillColumns()) {
        QString title;
        int width = 0;
        Qt::Alignment align = Qt::AlignLeft;
        switch (column) {
        case BillColumn::time:
            title = QStringLiteral("时间");
            width = timeWidth;
            break;
        case BillColumn::item:
            title = QStringLiteral("事项");
            break;
        case BillColumn::relation:
            title = QStringLiteral("关联");
            width = relationWidth;
            break;
        case BillColumn::tokens:
            title = QStringLiteral("词元");
            width = tokensWidth;
            align = Qt::AlignRight;
            break;
        }
        auto *label = makeLabel(title, 11, QFont::DemiBold, DSColor::inkMuted(), tableHeader);
        label->setAlignment(align | Qt::AlignVCenter);
        if (width > 0)
            label->setFixedWidth(width);
        headerRow->addWidget(label, width > 0 ? 0 : 1);
    }
    tableLayout->addWidget(tableHeader);
    m_model = new BillListModel(this);
    m_list = new QListView(m_table);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new BillRowDelegate(m_list));
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The header's columns line up with the rows beside the scroll bar.
    headerRow->setContentsMargins(sidePadding, 7, sidePadding + m_list->verticalScrollBar()->sizeHint().width(), 7);
    m_list->setContentsMargins(0, 0, 0, 16);
    tableLayout->addWidget(m_list, 1);
    m_tableArea->addWidget(m_table);

    m_blank = new QWidget(m_tableArea);
    m_tableArea->addWidget(m_blank);

    m_empty = new QWidget(m_tableArea);
    m_empty->setObjectName(QStringLiteral("bill.empty"));
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setSpacing(6);
    emptyLayout->addStretch(1);
    auto *emptyTitle = makeLabel(QStringLiteral("还没有消费记录"), 13, QFont::DemiBold, DSColor::inkTertiary(), m_empty);
    emptyTitle->setAlignment(Qt::AlignCenter);
    auto *emptyHint = makeLabel(QStringLiteral("充值或生成视频之后,这里会按月列出每一笔账"), 11.5, QFont::Normal,
                                DSColor::inkMuted(), m_empty);
    emptyHint->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyTitle);
    emptyLayout->addWidget(emptyHint);
    emptyLayout->addStretch(1);
    m_tableArea->addWidget(m_empty);
    root->addWidget(m_tableArea, 1);

    root->addSpacing(12);
}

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
    m_errorText->setText(s.errorMsg().value_or(QString()));
    m_error->setAccessibleDescription(s.errorMsg().value_or(QString()));
    m_notice->setVisible(bool(s.exportNotice()));
    m_noticeText->setText(s.exportNotice().value_or(QString()));
    m_notice->setAccessibleDescription(s.exportNotice().value_or(QString()));

    const MonthTotals totals = billMonthTotals(m_model->groups(), m_clock->now());
    const qint64 values[4] = {totals.consume, totals.recharge, totals.refund, totals.subscription};
    for (int i = 0; i < 4; ++i) {
        const bool creditBack = i == 2;
        QLabel *value = m_summaryValues.at(i);
        value->setText((creditBack && values[i] > 0 ? QStringLiteral("+") : QString()) + formatTokenAmount(values[i]));
        setTextColor(value, creditBack || values[i] < 0 ? DSColor::successDeep() : DSColor::ink());
    }
    const QString subTitle = billSubscriptionTitle(totals.subAccountCount);
    m_subTitle->setText(subTitle);
    m_subTitle->setAccessibleDescription(subTitle);
    QString formula = formulaText();
    if (totals.consume < 0)
        formula += QStringLiteral(" · 本月消耗为负,是上月扣的费到这个月才结算退回(跨月找零),不是算错");
    m_formula->setText(formula);
    m_formula->setAccessibleDescription(formula);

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
    const QPointer<BillView> self(this);
    const std::optional<QUrl> url = m_pick(proposed);
    if (!self || !m_store || !url)
        return;
    m_store->exportCSV(*url);
}
