/*
 * Fills the result card of a finished run and carries out what its buttons offer. The constructor
 * builds the parts for all endings once, and setRun() then shows those that fit the run's ending
 * and fills in counts, notices and account rows. It also works out the question, the warning and
 * the safe choice, which RenewProgressLayer reads straight after the call. Query, retry and resume
 * clicks start coroutines on the engine, which is looked up through the guarded store at the
 * moment of the click; the closing buttons clear the run from the store.
 */
#include "accounts/RenewResultsView.h"

#include "accounts/AccountsStore.h"
#include "accounts/RenewalEngine.h"
#include "ui/BareLayout.h"
#include "ui/CapsuleLabel.h"
#include "ui/NoticeBand.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/KeyboardFocus.h"
#include "ui/PlainLabel.h"
#include "ui/RowName.h"
#include "client/Spawn.h"
#include "credits/BalanceCenter.h"

#include <QCoro/QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>


namespace {

// The row and section buttons start their work and return at once.
QCoro::Task<void> runQuery(QPointer<RenewalEngine> engine, quint64 id)
{
    // The guarded pointer is passed by value, so the coroutine holds its own copy. A null engine
    // ends the task without doing anything.
    if (engine)
        co_await engine->queryRenewal(id);
}

QCoro::Task<void> runRetry(QPointer<RenewalEngine> engine, quint64 id)
{
    if (engine)
        co_await engine->retryRenewal(id);
}

// Continues the run with the balance known at the moment of the click, not the one from when the
// card was filled.
QCoro::Task<void> runResume(QPointer<RenewalEngine> engine)
{
    if (!engine)
        co_return;
    BalanceCenter *center = engine->balanceCenter();
    // Without a balance center the engine is given nullopt, which keeps an unknown balance apart
    // from a balance of 0.
    const std::optional<qint64> balance = center ? center->tokens() : std::nullopt;
    co_await engine->resumeRun(balance);
}

QCoro::Task<void> runQueryAll(QPointer<RenewalEngine> engine)
{
    if (engine)
        co_await engine->queryAllUnknown();
}

// Turns a store that is gone into a null engine, which the coroutines above accept, so the click
// handlers need no check of their own.
QPointer<RenewalEngine> engineOf(const QPointer<AccountsStore> &store)
{
    return store ? QPointer<RenewalEngine>(&RenewalEngine::of(*store)) : QPointer<RenewalEngine>();
}

} // namespace

// Ends the showing of a run and drops the error message with it. The closing buttons here and the
// backdrop click in RenewProgressLayer share it.
void closeRenewRun(AccountsStore &store)
{
    store.setRenewRun(std::nullopt);
    store.setErrorMsg(std::nullopt);
}

// ---- attention row ----

RenewAttentionRow::RenewAttentionRow(AccountsStore &store, const RenewRunItem &item, QWidget *parent)
    : RoundedBox(fill(item.state), 9, parent)
    , m_store(&store)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(11, 11, 11, 11);
    layout->setSpacing(7);

    auto *line = new QHBoxLayout;
    line->setSpacing(8);
    m_name = RenewUi::label(QString(), 11, QFont::DemiBold, DSColor::ink(), false, this);
    m_caption = RenewUi::label(QString(), 10.5, QFont::Normal, DSColor::inkTertiary(), true, this);
    // The caption wraps and takes the width that the name and the badge leave. All three are
    // aligned to the top, so the name and badge stay level with its first line when it runs over
    // several.
    m_caption->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    m_badge = renewReplayedBadge(this);
    line->addWidget(m_name, 0, Qt::AlignTop);
    line->addWidget(m_caption, 1, Qt::AlignTop);
    line->addSpacing(6);
    line->addWidget(m_badge, 0, Qt::AlignTop);
    layout->addLayout(line);

    m_buttonRow = new QWidget(this);
    auto *buttons = bareRow(m_buttonRow, 6);
    buttons->addStretch(1);
    m_query = new RenewActionButton(QStringLiteral("刷新结果"), RenewButtonTone::brand, QString(), m_buttonRow);
    // The title stays empty here because it depends on the state; setItem() sets it.
    m_retry = new RenewActionButton(QString(), RenewButtonTone::outline, QString(), m_buttonRow);
    buttons->addWidget(m_query);
    buttons->addWidget(m_retry);
    // A retry charges the account again: the focus handed on from a
    // control that went never lands on it.
    KeyboardFocus::setTakesHandedFocus(m_retry, false);
    layout->addWidget(m_buttonRow);

    // The id is read from m_item at the click, not captured here, so a row updated by setItem()
    // acts on its current account.
    connect(m_query, &QAbstractButton::clicked, this, [this] { spawn(runQuery(engineOf(m_store), m_item.id), "RenewResults.query"); });
    connect(m_retry, &QAbstractButton::clicked, this, [this] { spawn(runRetry(engineOf(m_store), m_item.id), "RenewResults.retry"); });
    setItem(item);
}

// Picks the row's explanation. A note override wins over the state's own text, whatever the state
// is.
QString RenewAttentionRow::caption(const RenewRunItem &item)
{
    if (item.noteOverride)
        return *item.noteOverride;
    switch (item.state) {
    case RenewItemState::ok:
        if (item.expiresAt && !item.expiresAt->isEmpty())
            return QStringLiteral("已续 · 到期 ") + *item.expiresAt;
        return QStringLiteral("已续");
    case RenewItemState::unknown:
        return unknownCauseNote(item.unknownCause);
    case RenewItemState::failed:
        // Both texts say that this account was not charged; the flag only decides whether a lack
        // of tokens is given as the cause.
        return item.insufficient ? QStringLiteral("词元不足，这个号没扣") : QStringLiteral("服务返回失败，这个号没扣");
    // Running, queued and unsent items have no caption here unless a note override is set.
    default:
        return QString();
    }
}

// Works from its argument alone: the constructor calls it to initialise the base class, before the
// row's own members exist.
QColor RenewAttentionRow::fill(RenewItemState state)
{
    switch (state) {
    case RenewItemState::ok: return DSColor::successTint();
    case RenewItemState::failed: return DSColor::dangerTint();
    case RenewItemState::unknown: return DSColor::warningTint();
    default: return DSColor::surface();
    }
}

QColor RenewAttentionRow::captionColor(RenewItemState state)
{
    switch (state) {
    case RenewItemState::ok: return DSColor::successDeep();
    case RenewItemState::failed: return DSColor::danger();
    case RenewItemState::unknown: return DSColor::warningDeep();
    default: return DSColor::inkTertiary();
    }
}

// Brings the whole row in line with the item, for a new row as well as a reused one. The state
// decides the colours, the object name and which buttons are offered.
void RenewAttentionRow::setItem(const RenewRunItem &item)
{
    // The click handlers take the account id from this copy, so it has to be replaced on each
    // update.
    m_item = item;
    setFill(fill(item.state));
    const QString id = QString::number(item.id);
    // The name follows the state: account 7 is "accounts.renewUnknown" while its result is unknown
    // and "accounts.renewResult.row.7" once it is known.
    setObjectName(item.state == RenewItemState::unknown ? QStringLiteral("accounts.renewUnknown")
                                                        : QStringLiteral("accounts.renewResult.row.") + id);
    m_name->setText(item.name);
    m_caption->setText(caption(item));
    setTextColor(m_caption, captionColor(item.state));
    m_badge->setVisible(item.replayed);

    const bool failed = item.state == RenewItemState::failed;
    const bool unknown = item.state == RenewItemState::unknown;
    // The buttons sit in a widget of their own, so an account that was renewed shows no empty line
    // under its text.
    m_buttonRow->setVisible(failed || unknown);
    // A failed account offers only the retry, since its outcome is known. An unknown one offers
    // both, with the query as the prominent brand button and the retry toned down to an outline.
    m_query->setVisible(unknown);
    m_query->setObjectName(QStringLiteral("accounts.renewResult.query.") + id);
    m_retry->setObjectName(QStringLiteral("accounts.renewResult.retry.") + id);
    const QString retryTitle = unknown ? QStringLiteral("重试 · 同一笔不重复扣") : QStringLiteral("重试");
    m_retry->setTitle(retryTitle);
    m_retry->setTone(unknown ? RenewButtonTone::outline : RenewButtonTone::danger);
    // Every row has the same two buttons: each is read with its account.
    nameForRow(m_query, m_query->text(), item.name);
    nameForRow(m_retry, retryTitle, item.name);
    // Both buttons are disabled while the item is busy, so neither action can be started again
    // from this row until that ends.
    m_query->setEnabled(!item.busy);
    m_retry->setEnabled(!item.busy);
    update();
}

// ---- result content ----

RenewResultsView::RenewResultsView(AccountsStore &store, QWidget *parent)
    : QWidget(parent)
    , m_store(&store)
{
    auto *layout = bareColumn(this, 0);

    QLabel *step = RenewUi::label(QString(), 10, QFont::Bold, DSColor::inkFaint(), false, this);
    QFont stepFont = step->font();
    stepFont.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    step->setFont(stepFont);
    step->setText(QStringLiteral("③ 结果"));
    layout->addWidget(step);
    layout->addSpacing(8);

    // Completion head: title row with chips, then the summary box.
    m_completionTitle = new QWidget(this);
    auto *titleRow = bareRow(m_completionTitle, 8);
    titleRow->addWidget(RenewUi::label(QString(), 13.5, QFont::Bold, DSColor::ink(), false, m_completionTitle));
    // The cast is unchecked and relies on the title label being the first item of this row.
    // Putting another widget before it would break this line.
    static_cast<QLabel *>(titleRow->itemAt(0)->widget())->setText(QStringLiteral("续费完成"));
    // The chips start empty; setRun() writes their counts and hides those at zero.
    const QFont chipFont = designFont(11, QFont::DemiBold);
    m_okChip = makeCapsuleLabel(QString(), chipFont, DSColor::successDeep(), DSColor::successTint(), 8, 1,
                                m_completionTitle);
    m_okChip->setObjectName(QStringLiteral("accounts.renewResult.okChip"));
    m_failedChip = makeCapsuleLabel(QString(), chipFont, DSColor::danger(), DSColor::dangerTint(), 8, 1,
                                    m_completionTitle);
    m_failedChip->setObjectName(QStringLiteral("accounts.renewResult.failedChip"));
    m_unknownChip = makeCapsuleLabel(QString(), chipFont, DSColor::warningDeep(), DSColor::warningTint(), 8, 1,
                                     m_completionTitle);
    m_unknownChip->setObjectName(QStringLiteral("accounts.renewResult.unknownChip"));
    // The chips use a smaller font than the title, so they are lined up on the text baseline.
    titleRow->addWidget(m_okChip, 0, Qt::AlignBaseline);
    titleRow->addWidget(m_failedChip, 0, Qt::AlignBaseline);
    titleRow->addWidget(m_unknownChip, 0, Qt::AlignBaseline);
    titleRow->addStretch(1);
    layout->addWidget(m_completionTitle);
    NoticeBand::Style summaryStyle = NoticeBand::Style::inCard();
    summaryStyle.marked = true;
    summaryStyle.ink = DSColor::ink();
    summaryStyle.tint = DSColor::successWash();
    m_summary = new NoticeBand(NoticeBand::Kind::success, QStringLiteral("accounts.renewResult.summary"), summaryStyle, this);
    // The wrapper carries the gap of 11 above the box. setRun() hides the wrapper and not just the
    // box, so the gap goes with it.
    auto *summaryWrap = new QWidget(this);
    auto *summaryLayout = new QVBoxLayout(summaryWrap);
    summaryLayout->setContentsMargins(0, 11, 0, 0);
    summaryLayout->addWidget(m_summary);
    layout->addWidget(summaryWrap);

    // Interrupted sections.
    m_recharge = new RenewActionButton(QStringLiteral("去充值"), RenewButtonTone::warning,
                                       QStringLiteral("accounts.renewInsufficient.recharge"));
    m_insufficientResume = new RenewActionButton(QString(), RenewButtonTone::outline,
                                                 QStringLiteral("accounts.renewInsufficient.resume"));
    m_insufficient = renewSectionNotice(NoticeBand::Kind::warning, QStringLiteral("accounts.renewInsufficient"),
                                        DSColor::warningDeep(), m_recharge, m_insufficientResume, this);
    m_stoppedResume = new RenewActionButton(QString(), RenewButtonTone::brand, QStringLiteral("accounts.renewStopped.resume"));
    m_stoppedClose = new RenewActionButton(QStringLiteral("先关掉"), RenewButtonTone::outline,
                                           QStringLiteral("accounts.renewStopped.close"));
    // Escape is bound to the closing button of each ending that has one. The notice for
    // insufficient tokens has none, so the key does not dismiss that card.
    m_stoppedClose->setCancelShortcut();
    m_stopped = renewSectionNotice(NoticeBand::Kind::warning, QStringLiteral("accounts.renewStopped"),
                                   DSColor::warningDeep(), m_stoppedResume, m_stoppedClose, this);
    // A local variable is enough: its title and state do not change after this, unlike the buttons
    // kept as members.
    auto *queryAll = new RenewActionButton(QStringLiteral("逐号查单重试"), RenewButtonTone::danger,
                                           QStringLiteral("accounts.renewAllFailed.retry"));
    m_allFailedClose = new RenewActionButton(QStringLiteral("先关掉"), RenewButtonTone::outline,
                                             QStringLiteral("accounts.renewAllFailed.close"));
    m_allFailedClose->setCancelShortcut();
    m_allFailed = renewSectionNotice(NoticeBand::Kind::failure, QStringLiteral("accounts.renewAllFailed"),
                                     DSColor::renewFailedInk(), queryAll, m_allFailedClose, this);
    layout->addWidget(m_insufficient);
    layout->addWidget(m_stopped);
    layout->addWidget(m_allFailed);

    // The handler leaves the run in place, so the resume button beside it can still be used after
    // topping up.
    connect(m_recharge, &QAbstractButton::clicked, this, [this] {
        if (m_store)
            m_store->requestRecharge();
    });
    connect(m_insufficientResume, &QAbstractButton::clicked, this, &RenewResultsView::resume);
    connect(m_stoppedResume, &QAbstractButton::clicked, this, &RenewResultsView::resume);
    connect(queryAll, &QAbstractButton::clicked, this, [this] { spawn(runQueryAll(engineOf(m_store)), "RenewResults.queryAll"); });
    for (RenewActionButton *close : {m_stoppedClose, m_allFailedClose}) {
        connect(close, &QAbstractButton::clicked, this, [this] {
            if (m_store)
                closeRenewRun(*m_store);
        });
    }

    // Attention rows.
    m_attentionBox = new QWidget(this);
    auto *attentionLayout = new QVBoxLayout(m_attentionBox);
    attentionLayout->setContentsMargins(0, 8, 0, 0);
    // The result card is 430 wide with margins of 18 on both sides, set in RenewProgressLayer,
    // which leaves 394. The two places have to change together.
    m_attention = new RenewScrollList(430 - 36, 232, 8, m_attentionBox);
    attentionLayout->addWidget(m_attention);
    layout->addWidget(m_attentionBox);

    // Charge row.
    m_chargeRow = new QWidget(this);
    auto *charge = new QHBoxLayout(m_chargeRow);
    charge->setContentsMargins(0, 12, 0, 0);
    charge->setSpacing(10);
    m_amount = RenewUi::label(QStringLiteral("accounts.renewResult.amount"), 11, QFont::Normal, DSColor::inkTertiary(),
                              true, m_chargeRow);
    m_done = new RenewActionButton(QStringLiteral("好的"), RenewButtonTone::brand, QStringLiteral("accounts.renewResult.done"),
                                   m_chargeRow);
    m_done->setCancelShortcut();
    charge->addWidget(m_amount, 1);
    charge->addWidget(m_done, 0, Qt::AlignVCenter);
    layout->addWidget(m_chargeRow);
    connect(m_done, &QAbstractButton::clicked, this, [this] {
        if (m_store)
            closeRenewRun(*m_store);
    });
}

// Can be called again and again as the run or the selection changes. The ending chooses the
// visible sections, while the texts of hidden sections are filled in as well.
void RenewResultsView::setRun(const RenewRun &run)
{
    const RenewRunEnding ending = run.ending();
    const bool normal = ending == RenewRunEnding::normal;

    m_completionTitle->setVisible(normal);
    const int ok = run.okCount();
    const int failed = run.failedCount();
    const int unknown = run.unknownCount();
    m_okChip->setText(QStringLiteral("成功 ") + QString::number(ok));
    // Besides the look, this decides what is read out: the question below is put together from the
    // chips that are not hidden.
    m_okChip->setVisible(ok >= 1);
    m_failedChip->setText(QStringLiteral("失败 ") + QString::number(failed));
    m_failedChip->setVisible(failed >= 1);
    m_unknownChip->setText(QStringLiteral("结果未知 ") + QString::number(unknown));
    m_unknownChip->setVisible(unknown >= 1);
    const QString summary = QString::number(ok) + QStringLiteral(" 个号已各续 1 个月，列表里的到期时间已经刷新");
    m_summary->setText(summary);
    m_summary->setAccessibleName(summary);
    // A run that ended normally without a single success shows no summary, which would otherwise
    // speak of 0 renewed accounts.
    m_summary->parentWidget()->setVisible(normal && ok >= 1);

    // The count comes from the engine and not from the run, because it follows the selection;
    // RenewProgressLayer refreshes on selection changes for this reason. With the store gone it is
    // 0, which disables both resume buttons.
    const int resumable = m_store ? int(RenewalEngine::of(*m_store).resumableIds().size()) : 0;
    m_insufficient->setVisible(ending == RenewRunEnding::insufficient);
    m_insufficient->setHeading(run.insufficientTitle());
    m_insufficient->setText(run.insufficientDetail());
    m_insufficientResume->setTitle(QStringLiteral("充好了，继续跑剩下 ") + QString::number(resumable) + QStringLiteral(" 个"));
    m_insufficientResume->setEnabled(resumable > 0);
    m_stopped->setVisible(ending == RenewRunEnding::stopped);
    m_stopped->setHeading(run.stoppedTitle());
    m_stopped->setText(run.stoppedDetail());
    m_stoppedResume->setTitle(QStringLiteral("继续续费这 ") + QString::number(resumable) + QStringLiteral(" 个"));
    m_stoppedResume->setEnabled(resumable > 0);
    m_allFailed->setVisible(ending == RenewRunEnding::allUnreachable);
    const QString allFailedHeading = QStringLiteral("服务连不上 · 这一批全部记结果未知");
    // Counts every account of the batch, since this ending means that none of them has a known
    // result.
    const QString allFailedText = QStringLiteral("服务连不上——") + QString::number(run.items.size())
                                  + QStringLiteral(" 个号全部记「结果未知」,恢复后点重试逐号查单对账");
    m_allFailed->setHeading(allFailedHeading);
    m_allFailed->setText(allFailedText);

    // Rows are kept per account and updated in place.
    const QList<RenewRunItem> attention = run.attentionItems();
    QHash<quint64, RenewAttentionRow *> kept;
    QList<QWidget *> ordered;
    for (const RenewRunItem &item : attention) {
        // Taking the row out of m_rows leaves there only the rows whose accounts no longer need
        // attention; those are removed after the loop.
        RenewAttentionRow *row = m_rows.take(item.id);
        if (row)
            row->setItem(item);
        else if (m_store)
            row = new RenewAttentionRow(*m_store, item, m_attention->content());
        // A new row needs a live store. Without one the account is skipped, so no null pointer
        // reaches the hash or the list.
        if (!row)
            continue;
        kept.insert(item.id, row);
        ordered.append(row);
    }
    // The deletion is deferred because the update can be started by a click on one of the row's
    // own buttons, which must survive until its handler returns. Hiding the rows covers the time
    // until then.
    for (RenewAttentionRow *gone : std::as_const(m_rows))
        gone->deleteLater();
    for (RenewAttentionRow *gone : std::as_const(m_rows))
        gone->hide();
    m_rows = kept;
    m_attention->setRows(ordered);
    // The box also holds the gap of 8 above the list, so an empty list leaves no space behind.
    m_attentionBox->setVisible(!attention.isEmpty());

    // The amount and 好的 belong to a normal ending; the other endings bring their own buttons in
    // their notices.
    m_chargeRow->setVisible(normal);
    m_amount->setText(run.amountCaption());
    m_amount->setAccessibleName(run.amountCaption());

    // What a reader hears of the outcome, and the card's safe choice.
    switch (ending) {
    case RenewRunEnding::normal: {
        QStringList head{QStringLiteral("续费完成")};
        for (const CapsuleLabel *chip : {m_okChip, m_failedChip, m_unknownChip}) {
            // isHidden() tells only whether the chip itself was hidden. isVisible() would also be
            // false while the card is not on screen yet, and setRun() runs before the card is
            // shown. With 3 renewed, 1 failed and 0 unknown the question reads "续费完成 · 成功 3 · 失败
            // 1".
            if (!chip->isHidden())
                head.append(chip->text());
        }
        m_question = head.join(QStringLiteral(" · "));
        QStringList said;
        // With no success the amount caption stands alone; otherwise it follows the summary on a
        // line of its own.
        if (ok >= 1)
            said.append(summary);
        said.append(run.amountCaption());
        m_warning = said.join(QLatin1Char('\n'));
        m_safeChoice = m_done;
        break;
    }
    case RenewRunEnding::insufficient:
        m_question = run.insufficientTitle();
        m_warning = run.insufficientDetail();
        // The focus goes to topping up and not to resuming, because resuming would go on renewing
        // accounts at a stray key press.
        m_safeChoice = m_recharge;
        break;
    case RenewRunEnding::stopped:
        m_question = run.stoppedTitle();
        m_warning = run.stoppedDetail();
        // Closing is the safe choice here, as the other button would continue the renewals.
        m_safeChoice = m_stoppedClose;
        break;
    case RenewRunEnding::allUnreachable:
        m_question = allFailedHeading;
        m_warning = allFailedText;
        m_safeChoice = m_allFailedClose;
        break;
    }
}

// Shared by the resume buttons of the insufficient and the stopped notice, which differ only in
// title and tone. It returns at once; the outcome reaches the card through a later setRun().
void RenewResultsView::resume()
{
    spawn(runResume(engineOf(m_store)), "RenewResults.resume");
}
