/*
 * Builds the sheet that lends one benchmark's persona to the accounts selected in the store. The
 * constructor lays out the fixed parts, draws once and starts loadSources(), which merges the
 * targets' benchmarks into m_sources. Whatever varies is drawn by rebuild() from m_sources,
 * m_sourceId, m_running and the store's current selection, so code that changes one of these has
 * to call it afterwards. startBorrow() fixes the target ids and hands them to runBorrow(), which
 * waits for the store, calls the callback and closes the sheet. The sheet can be deleted while
 * either coroutine is suspended, so both test a lifetime guard before touching members again.
 */
#include "persona/BatchBorrowSheet.h"

#include "accounts/AccountsService.h"
#include "accounts/AccountsStore.h"
#include "ui/AccountAvatarView.h"
#include "ui/BareLayout.h"
#include "ui/BoundedScrollArea.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/ClearLayout.h"
#include "ui/ElidedLabel.h"
#include "ui/KeyboardFocus.h"
#include "ui/LayoutButton.h"
#include "ui/NoticeBand.h"
#include "ui/PlainLabel.h"
#include "ui/RoundCloseButton.h"
#include "ui/RoundedBox.h"
#include "ui/CapsuleLabel.h"
#include "client/Spawn.h"
#include "persona/PersonaRules.h"
#include "persona/PersonaSheet.h"
#include "persona/PersonaWidgets.h"
#include "ui/SelectionState.h"
#include "ui/WrappedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Returns the scroll area and hands its row layout back through rows, so the caller can refill the
// rows without replacing the area.
QScrollArea *boundedList(QWidget *parent, QVBoxLayout **rows)
{
    auto *content = new QWidget;
    *rows = new QVBoxLayout(content);
    (*rows)->setContentsMargins(0, 0, 0, 0);
    (*rows)->setSpacing(0);
    return new BoundedScrollArea(200, content, parent);
}

} // namespace

BatchBorrowSheet::BatchBorrowSheet(AccountsStore *store, bool scriptedMode, std::function<void()> onDone,
                                   QWidget *parent)
    : Sheet(parent)
    , m_store(store)
    , m_onDone(std::move(onDone))
    , m_scriptedMode(scriptedMode)
{
    setObjectName(QStringLiteral("batchborrow.sheet"));
    setWindowTitle(QStringLiteral("批量借人设"));
    // Closing destroys the object, so a coroutine that resumes later must not assume the sheet is
    // still there.
    setAttribute(Qt::WA_DeleteOnClose);
    // White, as the other batch sheets of the accounts list.
    paintWhite(this);
    setFixedSize(480, 600);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(makeLabel(QStringLiteral("批量借人设"), 15, QFont::Bold, DSColor::ink(), this));
    header->addStretch(1);
    auto *close = roundCloseButton(QStringLiteral("batchborrow.sheet.close"), this);
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    column->addLayout(header);

    auto *scroll = new QScrollArea(this);
    // Makes the body follow the viewport's width; otherwise it would keep the size it asks for.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget(scroll);
    auto *items = bareColumn(body, 14);
    items->addWidget(makeLabel(QStringLiteral("一批新号铺量时,选中的号一次性借同一个对标的人设"), 11, QFont::Normal,
                               DSColor::inkMuted(), body));
    items->addWidget(makeLabel(QStringLiteral("借谁的人设"), 12, QFont::DemiBold, DSColor::inkSecondary(), body));
    // The box is kept as well as its rows, because rebuild() hides the whole box when there is
    // nothing to choose. The target list below is not hidden, so only its rows are kept.
    m_sourceBox = boundedList(body, &m_sourceRows);
    items->addWidget(m_sourceBox);
    m_emptySources = makeWrappedLabel(QStringLiteral("还没有分析完成的对标账号,先在任一账号的「人设与对标」里添加"), designFont(11),
                                      DSColor::warning(), body);
    m_emptySources->setObjectName(QStringLiteral("batchborrow.source.empty"));
    items->addWidget(m_emptySources);
    m_targetHeading = makeLabel(QString(), 12, QFont::DemiBold, DSColor::inkSecondary(), body);
    m_targetHeading->setObjectName(QStringLiteral("batchborrow.targets.heading"));
    items->addWidget(m_targetHeading);
    items->addWidget(boundedList(body, &m_targetRows));
    auto *note = new NoticeBand(NoticeBand::Kind::info, QStringLiteral("batchborrow.note"), NoticeBand::Style::inCard(), body);
    note->setText(QStringLiteral("借人设在后台跑,常态 5–10 分钟。完成的号自动变成「借自 @对标账号」,即可直接生成文案。"));
    items->addWidget(note);
    items->addStretch(1);
    scroll->setWidget(body);
    // The stretch gives the scroll area all spare height and keeps the hint and the button below
    // it in view.
    column->addWidget(scroll, 1);

    m_hint = makeLabel(QStringLiteral("先点选一个来源账号"), 11, QFont::Normal, DSColor::warning(), this);
    m_hint->setObjectName(QStringLiteral("batchborrow.source.hint"));
    column->addWidget(m_hint);

    LabelButton::Look goLook = actionLook(true);
    goLook.pointSize = 12;
    m_go = Buttons::make(QString(), goLook, QStringLiteral("batchborrow.go"), this);
    m_go->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_go->setFixedHeight(40);
    connect(m_go, &QAbstractButton::clicked, this, &BatchBorrowSheet::startBorrow);
    // Enter in the dialog triggers this button too.
    setDefaultButton(m_go);
    column->addWidget(m_go);

    // Draws before the load starts: a QCoro task runs at once up to its first suspension, so the
    // widgets have to be complete by then.
    rebuild();
    spawn(loadSources(), "BatchBorrowSheet.load");
}

// Ends the lifetime behind the guards and the cancel token that the coroutines took from it.
BatchBorrowSheet::~BatchBorrowSheet()
{
    m_lifetime.end();
}

// Read afresh on each call, so a changed selection shows at the next rebuild(). Once the store is
// destroyed the QPointer is null and the list is empty.
QList<TPAccount> BatchBorrowSheet::targets() const
{
    if (!m_store)
        return {};
    return selectedAccounts(m_store->accounts(), m_store->selection());
}

// Asks for one account at a time. If the second of three requests throws, the first and third
// answers are still merged.
QCoro::Task<void> BatchBorrowSheet::loadSources()
{
    // The guard sits in the coroutine's own frame, so it can be read after the sheet is gone.
    const auto alive = m_lifetime.guard();
    const QList<TPAccount> accounts = targets();
    if (accounts.isEmpty() || !m_store)
        co_return;
    // Service and token are copied here so that the loop reads no member after a suspension.
    const auto service = m_store->service();
    const CancelToken token = m_lifetime.token();
    QList<BenchAccount> merged;
    for (const auto &account : accounts) {
        QList<BenchAccount> answer;
        try {
            answer = co_await service->listBenchmarks(account.id, token);
        } catch (...) {
            // A failed request counts as an account without benchmarks and does not stop the
            // others.
            answer.clear();
        }
        // Tested straight after the wait, which also ends the remaining requests once the sheet is
        // gone.
        if (!alive)
            co_return;
        mergeBenchSources(merged, answer);
    }
    // Published in one step after the last answer, so the list does not change under the user
    // during the load.
    m_sources = merged;
    rebuild();
}

// Choosing the current source again keeps it chosen and skips the redraw. A run already started
// keeps its own copy of the id.
void BatchBorrowSheet::chooseSource(quint64 id)
{
    if (m_sourceId == id)
        return;
    m_sourceId = id;
    rebuild();
}

void BatchBorrowSheet::startBorrow()
{
    if (!m_sourceId || m_running)
        return;
    // Set before the spawn, because the run could finish without suspending and clear the flag
    // itself; setting it afterwards would leave it stuck on.
    m_running = true;
    // The ids are fixed here, so a selection changed during the run does not alter who borrows.
    QList<quint64> ids;
    for (const auto &account : targets())
        ids.append(account.id);
    rebuild();
    spawn(runBorrow(ids, *m_sourceId), "BatchBorrowSheet.borrow");
}

// Parameters are taken by value because they must outlive startBorrow(), whose locals are gone
// once the run suspends.
QCoro::Task<void> BatchBorrowSheet::runBorrow(QList<quint64> ids, quint64 sourceId)
{
    // The run belongs to the store: it goes on when the sheet closes.
    const auto alive = m_lifetime.guard();
    // Store and callback are copied for use after the wait, when the members may no longer exist.
    const QPointer<AccountsStore> store = m_store;
    const auto onDone = m_onDone;
    if (store)
        co_await store->batchBorrowPersona(ids, sourceId);
    // Comes before the guard test so that the caller is told even if the user has closed the sheet
    // meanwhile.
    if (store && onDone)
        onDone();
    if (!alive)
        co_return;
    m_running = false;
    accept();
}

void BatchBorrowSheet::rebuild()
{
    // m_sources keeps the full merged list; just the ready ones get a row.
    const auto ready = readyBenchSources(m_sources);
    // A source chosen from the keyboard keeps the keyboard on it.
    const KeyboardFocus::KeepPlace keepPlace(this);
    // The old rows go after keepPlace has been made, and its destructor runs at the end, when the
    // new rows exist.
    clearLayout(m_sourceRows);
    for (const auto &bench : ready) {
        // An unset m_sourceId equals no id, so no row is marked before the first choice.
        const bool selected = m_sourceId == bench.id;
        auto *row = new LayoutButton;
        row->setObjectName(QStringLiteral("batchborrow.source.") + QString::number(bench.id));
        setSelectionState(row, selected);
        row->setFlat(true);
        auto *face = new QVBoxLayout(row);
        face->setContentsMargins(0, 0, 0, 0);
        auto *card = new RoundedBox(selected ? DSColor::brandWash() : QColor(Qt::transparent), 8, row);
        card->setOutline(selected ? DSColor::brand() : DSColor::hairline(), selected ? 2.0 : 1.0);
        face->addWidget(card);
        auto *layout = new QHBoxLayout(card);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->setSpacing(9);
        layout->addWidget(new AccountAvatarView(bench.avatar, bench.nickname, 30,
                                                AccountAvatarView::Fallback::tint(DSColor::brandLine(), DSColor::brandDeep()),
                                                m_scriptedMode, 12, std::nullopt, row));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(makeElidedLabel(bench.nickname, designFont(12, QFont::DemiBold), DSColor::ink(), row));
        texts->addWidget(makeLabel(benchAccountSummary(bench.fansCount, bench.childTagName, isBenchAnalysed(bench)), 11,
                                   QFont::Normal, DSColor::inkMuted(), row));
        layout->addLayout(texts, 1);
        if (selected)
            layout->addWidget(makeLabel(QStringLiteral("✓"), 11, QFont::Bold, DSColor::brand(), row));
        // Lets a click anywhere on the card reach the row button. It has to follow the last added
        // child, since findChildren() sees just those present, nested ones included.
        for (QWidget *child : row->findChildren<QWidget *>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        const quint64 id = bench.id;
        connect(row, &QAbstractButton::clicked, this, [this, id] { chooseSource(id); });
        m_sourceRows->addWidget(row);
    }
    m_sourceBox->setVisible(!ready.isEmpty());
    m_emptySources->setVisible(ready.isEmpty());

    // Heading, rows and button caption share this one reading, so their counts agree.
    const auto targetList = targets();
    m_targetHeading->setText(QStringLiteral("借给这 ") + QString::number(targetList.size()) + QStringLiteral(" 个账号"));
    clearLayout(m_targetRows);
    for (const auto &account : targetList) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("batchborrow.target.") + QString::number(account.id));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 3, 0, 3);
        layout->setSpacing(8);
        // The mark beside the nickname's line, not centred on the two lines.
        layout->addWidget(makeLabel(QStringLiteral("☑"), 13, QFont::Normal, DSColor::brand(), row), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->addWidget(makeElidedLabel(account.nickname, designFont(12), DSColor::ink(), row));
        if (const auto label = targetPersonaLabel(account)) {
            QLabel *note = label->isChip ? makeCapsuleLabel(label->text, designFont(10.5, QFont::Medium), DSColor::cautionInk(),
                                                            DSColor::warningTint(), 7, 1, row)
                                         : makeLabel(label->text, 10.5, QFont::Normal, DSColor::inkMuted(), row);
            note->setObjectName(QStringLiteral("batchborrow.target.") + QString::number(account.id) + QStringLiteral(".persona"));
            texts->addWidget(note, 0, Qt::AlignLeft);
        }
        layout->addLayout(texts, 1);
        m_targetRows->addWidget(row);
    }

    // With no ready source the empty notice speaks instead, so the hint stays hidden.
    m_hint->setVisible(!m_sourceId && !ready.isEmpty());
    setPrimaryState(m_go,
                    m_running ? QStringLiteral("发起中…")
                              : QStringLiteral("给这 ") + QString::number(targetList.size()) + QStringLiteral(" 个号借人设"),
                    m_sourceId.has_value() && !m_running);
}

// The returned pointer is good until the sheet closes and deletes itself.
QDialog *presentBatchBorrowSheet(QWidget *parent, AccountsStore *store, bool scriptedMode, std::function<void()> onDone)
{
    return openWindowModal(new BatchBorrowSheet(store, scriptedMode, std::move(onDone), parent));
}
