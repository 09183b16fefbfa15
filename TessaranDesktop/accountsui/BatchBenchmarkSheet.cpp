/*
 * Builds the sheet that gives one shared benchmark account to the accounts ticked in the store's
 * selection. load() reads each target's benchmark list one after the other into m_benches,
 * candidates() narrows them to what the targets have in common, pick() keeps one id in m_sourceId,
 * and apply() hands that id and the targets' ids to the store. The handlers only change state and
 * then call refresh(), which redraws rows, captions and the button from it. m_loading keeps a
 * second read run from starting, m_running a second apply. Both coroutines test a lifetime guard
 * after they resume, since the sheet may be gone by then.
 */
#include "accountsui/BatchBenchmarkSheet.h"

#include "accounts/AccountsService.h"
#include "accounts/AccountsStore.h"
#include "accountsui/AccountsTexts.h"
#include "accountsui/AccountsWidgets.h"
#include "client/APIError.h"
#include "ui/BareLayout.h"
#include "ui/BoundedScrollArea.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/ElidedLabel.h"
#include "ui/Buttons.h"
#include "ui/PlainLabel.h"
#include "ui/RoundCloseButton.h"
#include "ui/RoundedBox.h"
#include "client/Spawn.h"
#include "client/Texts.h"
#include "ui/Sheet.h"
#include "ui/WrappedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include "ui/KitButton.h"

using namespace AccountsWidgets;

namespace {

// A list as tall as its rows up to maxHeight; with no maximum, a scroll area
// filling the height it is given.
QScrollArea *boundedScroll(QWidget *content, int maxHeight, QWidget *parent)
{
    QScrollArea *scroll = nullptr;
    if (maxHeight > 0) {
        scroll = new BoundedScrollArea(maxHeight, content, parent);
    } else {
        scroll = new QScrollArea(parent);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setWidget(content);
    }
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return scroll;
}

// The apply button: primary, on the faint ink while it cannot apply.
LabelButton::Look goLook(bool enabled)
{
    LabelButton::Look look = Buttons::primary({12, QFont::Bold, 16, 9});
    if (!enabled)
        look.fill = DSColor::inkFaint();
    return look;
}

// Only direct children are taken, as their own children go with them. Deletion has to wait because
// a click on a candidate row reaches here through pick() and refresh(): the row being removed is
// then still inside its own clicked signal.
void clearChildren(QWidget *box)
{
    for (QWidget *child : box->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->setParent(nullptr); // out of the sheet at once; deleted on a later turn
        child->deleteLater();
    }
}

// A candidate row: the whole row takes clicks.
class CandidateRow final : public KitButton
{
public:
    // The look is fixed at construction; a changed pick shows because refresh() builds the rows
    // anew. The text calls the account analysed without checking the bench, so only entries from
    // candidates() belong here. A missing fan count reads as 0.
    CandidateRow(const BenchAccount &bench, bool picked, QWidget *parent)
        : KitButton(parent)
    {
        setObjectName(QStringLiteral("batchbenchmark.source.%1").arg(bench.id));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        auto *card = new RoundedBox(picked ? DSColor::brandWash() : QColor(Qt::transparent), 8, this);
        card->setOutline(picked ? DSColor::brand() : DSColor::hairline());
        // Qt then skips the card and the labels in it when it delivers mouse events, so a press
        // anywhere on the row lands on the button itself.
        card->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(card);
        auto *line = new QHBoxLayout(card);
        line->setContentsMargins(8, 8, 8, 8);
        line->setSpacing(8);
        line->addWidget(makeElidedLabel(bench.nickname, designFont(12, QFont::DemiBold), DSColor::ink(), card), 1);
        line->addWidget(makeLabel(compactCountText(bench.fansCount.value_or(0)) + QStringLiteral("粉 · 已分析"), 11,
                                  QFont::Normal, DSColor::inkMuted(), card));
        line->addStretch(1);
        if (picked)
            line->addWidget(makeLabel(QStringLiteral("✓"), 11, QFont::Bold, DSColor::brand(), card));
        setAccessibleName(bench.nickname);
    }

protected:
    // The button paints nothing of its own; the card that fills it draws the background and the
    // outline.
    void paintEvent(QPaintEvent *) override {}
};

// A target row: the ticked box, the nickname and, when the account's own
// persona source would be replaced, the overwrite chip.
QWidget *targetRow(const TPAccount &account, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("batchbenchmark.target.%1").arg(account.id));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 3, 0, 3);
    line->setSpacing(8);
    line->addWidget(makeLabel(QStringLiteral("☑"), 13, QFont::Normal, DSColor::brand(), row));
    line->addWidget(makeElidedLabel(account.nickname, designFont(12), DSColor::ink(), row), 1);
    if (const auto overwrite = overwriteChipText(account)) {
        QWidget *c = chip({*overwrite, DSColor::cautionInk(), DSColor::warningTint()}, row);
        c->setObjectName(QStringLiteral("batchbenchmark.target.%1.overwrite").arg(account.id));
        line->addWidget(c);
    }
    line->addStretch(1);
    return row;
}

} // namespace

BatchBenchmarkSheet::BatchBenchmarkSheet(AccountsStore *store, QWidget *parent)
    : Sheet(parent)
    , m_store(store)
{
    Sheet::prepare(this, QStringLiteral("batchbenchmark.sheet"), QStringLiteral("批量设对标"), kWidth, kHeight);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);
    auto *header = new QHBoxLayout();
    header->setSpacing(8);
    header->addWidget(makeLabel(QStringLiteral("批量设对标"), 15, QFont::Bold, DSColor::ink(), this));
    header->addStretch(1);
    QAbstractButton *close = roundCloseButton(QStringLiteral("batchbenchmark.sheet.close"), this);
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    column->addLayout(header);

    // Created without a parent; the boundedScroll() call further down puts it into a scroll area,
    // which takes ownership.
    auto *content = new QWidget();
    auto *stack = bareColumn(content, 14);
    stack->addWidget(makeWrappedLabel(QStringLiteral("把对标人设的优秀能力强化到自身来,一般自身人设力不强,用这种模式。"), 11,
                                      QFont::Normal, DSColor::inkMuted(), content));
    stack->addWidget(makeLabel(QStringLiteral("对标谁"), 12, QFont::DemiBold, DSColor::inkSecondary(), content));
    m_loadingText = makeLabel(QStringLiteral("正在读这些号的对标清单…"), 11, QFont::Normal, DSColor::inkMuted(), content);
    m_loadingText->setObjectName(QStringLiteral("batchbenchmark.loading"));
    stack->addWidget(m_loadingText);
    m_candidatesBox = new QWidget();
    bareColumn(m_candidatesBox, 0);
    m_candidatesArea = boundedScroll(m_candidatesBox, 200, content);
    stack->addWidget(m_candidatesArea);
    m_empty = makeWrappedLabel(QStringLiteral("选中的号里没有共同的、且已分析完成的对标账号。对标关系是按号建的:先在每个号的「人设与对标」"
                                              "里加上同一个对标,等它分析完成,再回来批量设。"),
                               11, QFont::Normal, DSColor::warning(), content);
    m_empty->setObjectName(QStringLiteral("batchbenchmark.empty"));
    stack->addWidget(m_empty);
    m_targetsCaption = makeLabel(QString(), 12, QFont::DemiBold, DSColor::inkSecondary(), content);
    m_targetsCaption->setObjectName(QStringLiteral("batchbenchmark.targets.caption"));
    stack->addWidget(m_targetsCaption);
    m_targetsBox = new QWidget();
    auto *targetRows = bareColumn(m_targetsBox, 0);
    m_targetsArea = boundedScroll(m_targetsBox, 200, content);
    stack->addWidget(m_targetsArea);
    auto *note = new RoundedBox(DSColor::brand(), 8, content);
    auto *noteCol = new QVBoxLayout(note);
    noteCol->setContentsMargins(10, 10, 10, 10);
    noteCol->addWidget(makeWrappedLabel(QStringLiteral("设对标立即生效,不用等分析。完成后这些号都变成「对标 @来源」,写文案时直接用它的人设。"),
                                        11, QFont::Normal, DSColor::white(), note));
    stack->addWidget(note);
    stack->addStretch(1);
    column->addWidget(boundedScroll(content, 0, this), 1);

    m_go = Buttons::make(QString(), goLook(true), QStringLiteral("batchbenchmark.go"), this);
    m_go->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_go, &QAbstractButton::clicked, this, &BatchBenchmarkSheet::apply);
    column->addWidget(m_go);

    // Added once, while the layout is still empty. It is a spacer and no widget, so
    // clearChildren() leaves it in place and refresh() inserts the rows ahead of it.
    targetRows->addStretch(1);
    // What the sheet shows follows the targets it would send to.
    if (m_store) {
        // targets() is the overlap of roster and selection, so a change to either one can change
        // it.
        connect(m_store, &AccountsStore::selectionChanged, this, &BatchBenchmarkSheet::targetsChanged);
        connect(m_store, &AccountsStore::accountsChanged, this, &BatchBenchmarkSheet::targetsChanged);
    }
    refresh();
    spawn(load(), "BatchBenchmarkSheet.load");
}

BatchBenchmarkSheet::~BatchBenchmarkSheet()
{
    // load() and runBatch() hold guards taken from this lifetime and look at them before touching
    // members.
    m_lifetime.end();
}

// Follows the roster's order and skips selected ids that are not on it: with accounts 1, 2, 3 and
// a selection of 3, 1, 9 the result is 1, 3. Empty once the store is gone.
QList<TPAccount> BatchBenchmarkSheet::targets() const
{
    QList<TPAccount> out;
    if (!m_store)
        return out;
    for (const TPAccount &account : m_store->accounts()) {
        if (m_store->selection().contains(account.id))
            out.append(account);
    }
    return out;
}

// Worked out afresh on each call for the current targets. Lists of accounts no longer selected
// stay in m_benches, so ticking such an account again needs no new read.
QList<BenchAccount> BatchBenchmarkSheet::candidates() const
{
    QList<quint64> ids;
    for (const TPAccount &account : targets())
        ids.append(account.id);
    return commonAnalysedBenchmarks(ids, m_benches);
}

// Asks targets() again on each pass instead of walking a fixed list. If 4 and 7 are selected and 9
// is ticked while 7 is being read, the next pass finds 9. The run ends when no target lacks an
// entry in m_benches.
QCoro::Task<void> BatchBenchmarkSheet::load()
{
    const auto alive = m_lifetime.guard();
    // Held for the whole run, so the service outlives the awaits even if the store goes away
    // meanwhile.
    const std::shared_ptr<AccountsService> service = m_store ? m_store->service() : nullptr;
    m_loading = true;
    // Every target whose list is not read yet; targets added meanwhile are
    // read in the same run.
    for (;;) {
        std::optional<quint64> next;
        for (const TPAccount &account : targets()) {
            if (!m_benches.contains(account.id)) {
                next = account.id;
                break;
            }
        }
        if (!next)
            break;
        // Stays empty when there is no service or the read fails, and is stored all the same.
        // Without an entry the loop would choose this account again on each pass and not end.
        QList<BenchAccount> answer;
        if (service) {
            try {
                answer = co_await service->listBenchmarks(*next, m_lifetime.token());
            } catch (const std::exception &error) {
                if (isCancellation(error))
                    co_return;
            }
        }
        if (!alive)
            co_return;
        m_benches.insert(*next, answer);
    }
    m_loading = false;
    refresh();
}

void BatchBenchmarkSheet::targetsChanged()
{
    bool unread = false;
    for (const TPAccount &account : targets())
        unread = unread || !m_benches.contains(account.id);
    // A run already under way picks up the new targets itself. A second one would find the same
    // first unread account and ask for its list twice.
    if (unread && !m_loading)
        spawn(load(), "BatchBenchmarkSheet.load");
    refresh();
}

void BatchBenchmarkSheet::pick(quint64 benchId)
{
    m_sourceId = benchId;
    refresh();
}

void BatchBenchmarkSheet::apply()
{
    if (!m_sourceId || m_running)
        return;
    // Set before refresh(), which disables the button and changes its title on the strength of it.
    m_running = true;
    refresh();
    // The ids are fixed here, so ticking or unticking accounts during the run does not alter what
    // was sent.
    QList<quint64> ids;
    for (const TPAccount &account : targets())
        ids.append(account.id);
    spawn(runBatch(QPointer<BatchBenchmarkSheet>(this), m_lifetime.guard(), m_store, ids, *m_sourceId),
          "BatchBenchmarkSheet.apply");
}

// Works from its parameters alone, which the coroutine keeps as copies, so the store's call can
// run on after the sheet is closed. The sheet is touched only if both the guard and the pointer
// still hold.
QCoro::Task<void> BatchBenchmarkSheet::runBatch(QPointer<BatchBenchmarkSheet> sheet, Lifetime::Guard alive,
                                                QPointer<AccountsStore> store, QList<quint64> ids, quint64 source)
{
    if (store)
        co_await store->batchSetBenchmark(ids, source);
    if (alive && sheet) {
        sheet->m_running = false;
        sheet->refresh();
        sheet->accept();
    }
}

// Rebuilds all rows from the current state, so it can be called at any time. A pick is kept while
// lists are being read, when nothing is offered yet, and while a batch runs; otherwise it lasts
// only as long as it is among the offered.
void BatchBenchmarkSheet::refresh()
{
    const QList<TPAccount> list = targets();
    const QList<BenchAccount> offered = m_loading ? QList<BenchAccount>() : candidates();
    // A pick the current targets no longer share is dropped.
    if (m_sourceId && !m_loading && !m_running
        && std::none_of(offered.cbegin(), offered.cend(), [this](const BenchAccount &b) { return b.id == *m_sourceId; }))
        m_sourceId.reset();
    // Of the loading line, the candidate list and the empty notice, exactly one is visible.
    m_loadingText->setVisible(m_loading);
    m_candidatesArea->setVisible(!m_loading && !offered.isEmpty());
    m_empty->setVisible(!m_loading && offered.isEmpty());
    clearChildren(m_candidatesBox);
    auto *col = static_cast<QVBoxLayout *>(m_candidatesBox->layout());
    for (const BenchAccount &bench : offered) {
        auto *row = new CandidateRow(bench, m_sourceId == bench.id, m_candidatesBox);
        // Copied for the lambda, because bench refers into a list that ends with this call.
        const quint64 id = bench.id;
        connect(row, &QAbstractButton::clicked, this, [this, id]() { pick(id); });
        col->addWidget(row);
    }
    clearChildren(m_targetsBox);
    auto *targetRows = static_cast<QVBoxLayout *>(m_targetsBox->layout());
    // Index i puts each row after the earlier ones and before the closing stretch; appending would
    // place the rows below it.
    for (int i = 0; i < list.size(); ++i)
        targetRows->insertWidget(i, targetRow(list.at(i), m_targetsBox));
    m_targetsCaption->setText(QStringLiteral("设给这 %1 个账号").arg(list.size()));
    m_targetsArea->setVisible(!list.isEmpty());
    m_go->setTitle(m_running ? QStringLiteral("设置中…") : QStringLiteral("给这 %1 个号设对标").arg(list.size()));
    // Drives both the enabled state and the fill, so the two agree.
    const bool enabled = m_sourceId.has_value() && !m_running;
    m_go->setEnabled(enabled);
    m_go->setLook(goLook(enabled));
}
