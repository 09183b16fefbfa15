/*
 * Turns a ledger entry for a paid request with no known outcome into an UnsettledSend, judges from
 * a fresh task status whether the request took effect, and words the notice and the confirm for
 * sending it again. The texts share helpers that name the request and tell the user where to look,
 * so a new kind needs a branch in each switch as well as a ledger name.
 */
#include "board/UnsettledSend.h"

#include "board/BoardTexts.h"

namespace {

QString num(qint64 value)
{
    return QString::number(value);
}

// "这条的重跑", "第 2 段的重抽", "这条的合成".
QString requestName(const UnsettledSend &send, qint64 ordinal)
{
    switch (send.kind) {
    case UnsettledSend::Kind::Rerun:
        return QStringLiteral("这条的重跑");
    case UnsettledSend::Kind::Regenerate:
        return QStringLiteral("第 ") + num(ordinal) + QStringLiteral(" 段的重抽");
    case UnsettledSend::Kind::Composite:
        return QStringLiteral("这条的合成");
    }
    return QString();
}

// Where the user can see for themselves whether it was made.
QString whereToLook(const UnsettledSend &send)
{
    switch (send.kind) {
    case UnsettledSend::Kind::Rerun:
        return QStringLiteral("在左边任务列表里找找这条的新任务");
    case UnsettledSend::Kind::Regenerate:
        return QStringLiteral("看看这段的「已抽」次数和这条的账本");
    case UnsettledSend::Kind::Composite:
        return QStringLiteral("看看这条是不是已在合成中");
    }
    return QString();
}

} // namespace

// The order is part of the contract: of() casts an index in this list straight to Kind, so the
// entries must stay in the order of the enum's values.
const QStringList &UnsettledSend::ledgerKinds()
{
    static const QStringList kinds{QStringLiteral("board.rerun"), QStringLiteral("board.regenerate"),
                                   QStringLiteral("board.composite")};
    return kinds;
}

std::optional<UnsettledSend> UnsettledSend::of(const LedgerEntry &entry)
{
    const qsizetype kind = ledgerKinds().indexOf(entry.kind);
    // The key is the task id, optionally followed by a slash and the segment index: "812/3" gives
    // task "812" and segment 3. With no second part, or one that isn't a number, the index is 0.
    const QString taskId = entry.key.section(QLatin1Char('/'), 0, 0);
    // An unknown kind or an empty task id gives nothing, which also keeps the -1 of a failed
    // lookup from reaching the cast below.
    if (kind < 0 || taskId.isEmpty())
        return std::nullopt;
    return UnsettledSend{Kind(kind), taskId, entry.key.section(QLatin1Char('/'), 1).toLongLong()};
}

// True only when the status read back shows the request's effect; false means no sign of it yet,
// not that it failed.
bool showsMade(const UnsettledSend &send, const QJsonObject &sent, const TaskStatus &read)
{
    switch (send.kind) {
    case UnsettledSend::Kind::Rerun:
        return read.rerunTaskId != 0;
    case UnsettledSend::Kind::Regenerate:
        for (const SegStatus &segment : read.segments) {
            if (segment.segIndex != send.segIndex)
                continue;
            // A count above the one sent proves the redraw: sent 1, read 2. If it hasn't grown, or
            // none was sent, the status decides: anything but empty or "succeeded", even "failed",
            // counts as made. A segment that isn't in the list proves nothing.
            const QJsonValue count = sent.value(QStringLiteral("regen_count"));
            if (count.isDouble() && segment.regenCount > count.toInteger())
                return true;
            return !segment.status.isEmpty() && segment.status != QLatin1String("succeeded");
        }
        return false;
    case UnsettledSend::Kind::Composite:
        return statusIn(read.status, {"composing", "settle_pending", "settled"}) || !read.compositeURL.isEmpty();
    }
    return false;
}

// The ordinal is the segment number shown to the user and is passed in separately from segIndex;
// it matters only for a redraw.
QString unsettledSendText(const UnsettledSend &send, qint64 ordinal)
{
    switch (send.state) {
    case UnsettledSend::State::Checking:
        return requestName(send, ordinal) + QStringLiteral("没收到回答 · 正在确认是否已经发起,确认前先不能再点");
    case UnsettledSend::State::Unknown:
        // Once checking has stopped, the text must not promise that it goes on, as the other
        // wording does.
        if (send.stopped)
            return QStringLiteral("没能确认") + requestName(send, ordinal) + QStringLiteral("是否已经发起,这边已不再确认 · 请")
                + whereToLook(send);
        return QStringLiteral("没能确认") + requestName(send, ordinal) + QStringLiteral("是否已经发起 · 请")
            + whereToLook(send) + QStringLiteral(",这边也还在接着确认");
    case UnsettledSend::State::Made:
        return QStringLiteral("这条已重新发起,但新任务号还没拿到 · 请") + whereToLook(send);
    }
    return QString();
}

QString unsettledTaskNaming(const std::optional<TaskListItem> &row, const QString &taskId)
{
    const QString title = row ? row->title.trimmed() : QString();
    const QString nickname = row ? row->nickname.trimmed() : QString();
    // Blank titles and nicknames count as missing. Without a row, task 812 reads "任务 812(账号不详)".
    const QString name =
        title.isEmpty() ? QString(QStringLiteral("任务 ") + taskId) : QString(QStringLiteral("「") + title + QStringLiteral("」"));
    return name + QStringLiteral("(") + (nickname.isEmpty() ? QStringLiteral("账号不详") : nickname) + QStringLiteral(")");
}

BoardConfirm sendAgainConfirm(const UnsettledSend &send, const QString &naming, qint64 ordinal)
{
    BoardConfirm confirm;
    // This follows the task's naming directly, so it leaves out the "这条" that requestName puts in
    // front. For segment 2 of task 812 the body opens "任务 812(账号不详)第 2 段的重抽上次没收到回答".
    QString name;
    switch (send.kind) {
    case UnsettledSend::Kind::Rerun:
        confirm.title = QStringLiteral("再发一次重跑?");
        confirm.okTitle = QStringLiteral("仍要再重跑");
        name = QStringLiteral("的重跑");
        break;
    case UnsettledSend::Kind::Regenerate:
        confirm.title = QStringLiteral("再抽一次第 ") + num(ordinal) + QStringLiteral(" 段?");
        confirm.okTitle = QStringLiteral("仍要再抽");
        name = QStringLiteral("第 ") + num(ordinal) + QStringLiteral(" 段的重抽");
        break;
    case UnsettledSend::Kind::Composite:
        confirm.title = QStringLiteral("再发一次合成?");
        confirm.okTitle = QStringLiteral("仍要再合成");
        name = QStringLiteral("的合成");
        break;
    }
    confirm.body = naming + name
        + QStringLiteral("上次没收到回答,没能确认是否已经发起。再发一次的话,要是上次其实已经发起,会扣两次词元。先")
        + whereToLook(send) + QStringLiteral("。");
    return confirm;
}
