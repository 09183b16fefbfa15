/*
 * Holds the state behind the invite panel: the pending rows, the codes in the pager, the form
 * input, and the notice and error texts. Create, resend and reveal exclude one another through
 * m_creating and m_revealing, replace the pager's codes in showCodes, and announce the result with
 * changed and then revealSeqChanged. A polling loop reloads the rows while one is pending. Each
 * coroutine takes a guard from m_lifetime and tests it after a wait before it touches a member,
 * because the store may be gone by then.
 */
#include "invites/InviteStore.h"

#include "client/Attempt.h"

#include "client/APIError.h"
#include "client/DurableFile.h"
#include "client/Graphemes.h"
#include "client/PublishValue.h"
#include "client/PrivateTempDir.h"
#include "client/SafeImage.h"
#include "client/Spawn.h"
#include "client/TextClipboard.h"
#include "client/Texts.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

const QString kMismatch = QStringLiteral("取回来的码对不上这一行,刷新一下再试");
const QString kExportFailed = QStringLiteral("导出失败,换个位置再试");
const QString kExportDiskFull = QStringLiteral("导出失败,磁盘空间不足,换个位置再试");

bool isLabelSeparator(QChar c)
{
    return c == u',' || c == u'、' || c == u';' || c == u'\n' || c == u'\r' || c == u'\t';
}

// Separator_Space takes in the ideographic space U+3000 as well as the plain one, so both are
// trimmed from names.
bool isLabelSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// The codes with their pictures decoded off the main thread, each boxed to
// the size it is shown at, through the decoder's bound; how many pictures
// were refused.
struct DecodedCodes
{
    QList<InviteCode> codes;
    InviteStore::RefusedPictures refused;
};

QCoro::Task<DecodedCodes> decodePictures(QList<InviteCode> codes)
{
    DecodedCodes out;
    SafeImage::DecodeOptions options;
    options.box = QSize(InviteStore::qrPictureSide, InviteStore::qrPictureSide);
    // The references stay valid across the waits because the coroutine owns the list. A code whose
    // picture is refused stays in it with a null image, so its link and token can still be used.
    for (InviteCode &code : codes) {
        if (code.base64.isEmpty())
            continue;
        // fromBase64 skips invalid characters by default, so bad text shows up as an empty result
        // here or as a refusal from the decoder. A code with no text at all is not counted as
        // refused.
        QByteArray bytes = QByteArray::fromBase64(code.base64.toLatin1());
        if (bytes.isEmpty()) {
            ++out.refused.unreadable;
            continue;
        }
        const SafeImage::Decoded decoded = co_await SafeImage::decodeCheckedOffThread(std::move(bytes), options);
        code.image = decoded.image;
        if (decoded.refusal == SafeImage::Refusal::tooLarge)
            ++out.refused.tooLarge;
        else if (decoded.refusal == SafeImage::Refusal::unreadable)
            ++out.refused.unreadable;
    }
    out.codes = std::move(codes);
    co_return out;
}

InviteCode codeOf(const InviteItem &item)
{
    InviteCode code;
    code.token = item.token;
    code.label = item.label;
    code.base64 = item.qrcode;
    code.url = item.inviteUrl;
    return code;
}

// Zero needs no wording of its own: finishCreating uses the notice only when there are codes.
QString createdNotice(qsizetype count)
{
    if (count == 1)
        return QStringLiteral("码已生成,发给出镜人扫(24 小时内有效)");
    return QStringLiteral("生成了 ") + QString::number(count) + QStringLiteral(" 张码 · 用 ‹ › 逐张看和导出,一张发一个人");
}

// What the pager leaves out of an answer of new codes, said after its
// notice: codes beyond the number asked, and pictures not shown.
QString leftOutNote(qsizetype extra, qsizetype asked, const InviteStore::RefusedPictures &refused)
{
    // Each part brings its own " · ", so the result can follow the notice directly and is empty
    // when nothing was left out. Three asked and five answered reports 2 extra. The closing hint
    // appears once, however many pictures were refused.
    QString note;
    if (extra > 0)
        note += QStringLiteral(" · 服务器多回了 ") + QString::number(extra) + QStringLiteral(" 张码,这里只显示要的 ")
                + QString::number(asked) + QStringLiteral(" 张");
    if (refused.tooLarge > 0)
        note += QStringLiteral(" · ") + QString::number(refused.tooLarge) + QStringLiteral(" 张码的二维码图片过大,没有显示");
    if (refused.unreadable > 0)
        note += QStringLiteral(" · ") + QString::number(refused.unreadable) + QStringLiteral(" 张码的二维码读不出来,没有显示");
    if (refused.tooLarge > 0 || refused.unreadable > 0)
        note += QStringLiteral(",点「复制邀请链接」把链接发给出镜人");
    return note;
}

} // namespace

std::optional<QString> InviteCode::validURL() const
{
    const QString trimmed = url.trimmed();
    // Text without one of these schemes gives none, and copyCurrentLink then copies the token
    // instead.
    if (trimmed.startsWith(QStringLiteral("https://")) || trimmed.startsWith(QStringLiteral("http://")))
        return trimmed;
    return std::nullopt;
}

// "小雨、 阿杰\n\n小鹿 " gives three names: spaces around a name go, spaces inside it stay, and empty
// pieces are dropped. Repeated names are kept, as each one stands for a code.
QStringList splitInviteLabels(const QString &text)
{
    QStringList names;
    QString piece;
    const auto flush = [&names, &piece]() {
        qsizetype begin = 0;
        qsizetype end = piece.size();
        while (begin < end && isLabelSpace(piece.at(begin)))
            ++begin;
        while (end > begin && isLabelSpace(piece.at(end - 1)))
            --end;
        if (end > begin)
            names.append(piece.mid(begin, end - begin));
        piece.clear();
    };
    for (const QChar c : text) {
        if (isLabelSeparator(c))
            flush();
        else
            piece.append(c);
    }
    // The last name has no separator after it.
    flush();
    return names;
}

QString inviteExportName(const InviteCode &code)
{
    const QString stem = code.label.isEmpty() ? leftGraphemes(code.token, 8) : code.label;
    return QStringLiteral("邀请码-") + stem + QStringLiteral(".png");
}

QString sanitizedFileName(const QString &name, int maxBytes)
{
    QString clean;
    clean.reserve(name.size());
    for (const QChar c : name) {
        // The control characters below 0x20, 0x7f, and 0x80 to 0x9f.
        const bool control = c.unicode() < 0x20 || c.unicode() == 0x7f || (c.unicode() >= 0x80 && c.unicode() < 0xa0);
        clean.append(c == u'/' || c == u'\\' || control ? QChar(u'_') : c);
    }
    // Leading dots would make a hidden file or a folder reference. "../a.png" has become
    // ".._a.png" by now and ends as "_a.png"; a name of dots alone becomes empty.
    qsizetype dots = 0;
    while (dots < clean.size() && clean.at(dots) == u'.')
        ++dots;
    clean.remove(0, dots);
    if (clean.toUtf8().size() <= maxBytes)
        return clean;

    // Keep a short extension; cut the stem at a character boundary.
    QString extension;
    const qsizetype dot = clean.lastIndexOf(u'.');
    // A dot at the start or more than 16 units from the end does not begin an extension; the whole
    // name is then cut as the stem.
    if (dot > 0 && clean.size() - dot <= 16)
        extension = clean.mid(dot);
    const QString stem = clean.left(clean.size() - extension.size());
    // With maxBytes 20 and ".png", 16 bytes are left for the stem: five Chinese characters of 3
    // bytes fit, a sixth would make 18. An extension larger than the limit leaves 0.
    const int budget = std::max(0, maxBytes - int(extension.toUtf8().size()));
    QString kept;
    qsizetype i = 0;
    while (i < stem.size()) {
        // One user-perceived character at a time, measured joined: halves of
        // a pair that a break separates count one way apart (unpaired) and
        // another together.
        const QString next = leftGraphemes(stem.mid(i), 1);
        if (next.isEmpty() || (kept + next).toUtf8().size() > budget)
            break;
        kept += next;
        i += next.size();
    }
    // By bytes after the character cut: the whole name within maxBytes.
    while (!kept.isEmpty() && (kept + extension).toUtf8().size() > maxBytes)
        kept.chop(1);
    return kept + extension;
}

// Returns none as soon as a folder cannot be had or the cleaned name is empty; exportCurrentCode
// treats that like a cancelled dialog.
std::optional<QString> scriptedInviteExportPath(const QString &fileName, const QString &root)
{
    const std::optional<QString> base = root.isEmpty() ? privateTempFolder() : std::optional<QString>(root);
    if (!base)
        return std::nullopt;
    const std::optional<QString> folder = ensurePrivateFolder(*base + QStringLiteral("/vusk-uitest-invite"));
    if (!folder)
        return std::nullopt;
    const QString name = sanitizedFileName(fileName);
    if (name.isEmpty())
        return std::nullopt;
    return *folder + QLatin1Char('/') + name;
}

InviteStore::InviteStore(std::shared_ptr<InviteService> service, Clock *clock, QObject *parent)
    : QObject(parent)
    , m_service(std::move(service))
    , m_clock(Clock::required(clock, "InviteStore"))
    , m_clipboard(std::make_shared<SystemClipboard>())
{
}

InviteStore::~InviteStore()
{
    // Coroutines still waiting find their guard false when they resume and return without touching
    // the store. The poll has a token of its own, so it is cancelled separately.
    m_lifetime.end();
    if (m_pollToken)
        m_pollToken->cancel();
}

void InviteStore::setClipboard(std::shared_ptr<TextClipboard> clipboard)
{
    // A null is ignored, so m_clipboard stays usable without a check in copyCurrentLink.
    if (clipboard)
        m_clipboard = std::move(clipboard);
}

void InviteStore::setLabelInput(const QString &text)
{
    publishValue(this, &InviteStore::changed, m_labelInput, text);
}

void InviteStore::setQty(qint64 qty)
{
    publishValue(this, &InviteStore::changed, m_qty, qty);
}

void InviteStore::setTargetTpaId(quint64 id)
{
    publishValue(this, &InviteStore::changed, m_targetTpaId, id);
}

void InviteStore::clearErrorMsg()
{
    publishValue(this, &InviteStore::changed, m_errorMsg, std::optional<QString>());
}

void InviteStore::clearNotice()
{
    publishValue(this, &InviteStore::changed, m_notice, std::optional<QString>());
}

void InviteStore::setLoading(bool value)
{
    publishValue(this, &InviteStore::changed, m_loading, value);
}

void InviteStore::setErrorFrom(const std::exception_ptr &error)
{
    // Does not emit changed; the callers do so once their flags are settled too.
    m_errorMsg = apiErrorText(error);
}

QCoro::Task<void> InviteStore::refresh(bool force, std::optional<CancelToken> cancel)
{
    const auto alive = m_lifetime.guard();
    // Only unforced calls are throttled, and before the first load there is no time to compare
    // with.
    if (!force && m_lastLoadedAt && m_lastLoadedAt->msecsTo(m_clock->now()) < minRefreshIntervalMs) {
        ++m_throttledSkips;
        co_return;
    }
    // One load runs at a time. A second caller returns at once without waiting for it; a forced
    // one leaves a mark that makes the running load go round again.
    if (m_loading) {
        // The running load's answer may predate what the caller changed.
        if (force)
            m_rerunForced = true;
        co_return;
    }
    setLoading(true);
    CancelToken token = cancel.value_or(m_lifetime.token());
    for (;;) {
        std::exception_ptr failure;
        try {
            const InviteListPayload payload = co_await m_service->list(true, token);
            if (!alive)
                co_return;
            // The revision moves only when the rows differ, so a poll with the same answer leaves
            // it alone.
            if (payload.list != m_rows) {
                m_rows = payload.list;
                ++m_rowsRevision;
            }
            m_total = payload.count;
            // A successful load clears any earlier error, including one from another operation;
            // resend orders its steps with that in mind.
            m_errorMsg.reset();
            m_lastLoadedAt = m_clock->now();
        } catch (...) {
            // Kept for later, so that the guard is tested before the failure is written into the
            // store.
            failure = std::current_exception();
        }
        if (!alive)
            co_return;
        if (failure && isCancellation(failure)) {
            // Nothing was loaded: the throttle does not count it.
        } else if (failure) {
            setErrorFrom(failure);
            // A failed load counts for the throttle too, so the next unforced call does not repeat
            // it at once.
            m_lastLoadedAt = m_clock->now();
        }
        if (!m_rerunForced)
            break;
        // Cleared before the next request, so a forced call arriving during that one is noted
        // again. The rerun takes the store's own token because the first caller's may be
        // cancelled.
        m_rerunForced = false;
        token = m_lifetime.token();
        Q_EMIT changed();
    }
    m_loading = false;
    Q_EMIT changed();
}

bool InviteStore::anyPending() const
{
    return std::any_of(m_rows.cbegin(), m_rows.cend(),
                       [](const InviteItem &row) { return row.status == 1 || row.status == 2; });
}

void InviteStore::startPolling()
{
    // Remembers that polling is wanted even after the loop has ended by itself, while m_pollToken
    // tells whether a loop is running. restartPollingIfShown needs both.
    m_pollWanted = true;
    if (m_pollToken)
        return;
    CancelToken token;
    m_pollToken = token;
    spawn(runPoll(token, ++m_pollGeneration), "InviteStore.poll");
}

void InviteStore::stopPolling()
{
    m_pollWanted = false;
    if (m_pollToken)
        m_pollToken->cancel();
    m_pollToken.reset();
    ++m_pollGeneration;
}

void InviteStore::restartPollingIfShown()
{
    if (m_pollWanted && !m_pollToken)
        startPolling();
}

QCoro::Task<void> InviteStore::runPoll(CancelToken token, quint64 generation)
{
    const auto alive = m_lifetime.guard();
    for (;;) {
        if (!alive || token.isCancelled())
            co_return;
        // May return without loading when throttled or when a load is already running; the test
        // below then uses the rows at hand.
        co_await refresh(false);
        if (!alive || token.isCancelled())
            co_return;
        if (!anyPending()) {
            // Only the current loop may drop the token; an older one would otherwise remove its
            // successor's, and a second loop could start beside it.
            if (m_pollGeneration == generation)
                m_pollToken.reset();
            co_return;
        }
        // At least 1 ms, so the loop cannot spin. A false result means the sleep did not run its
        // course, and the loop ends.
        const bool slept = co_await sleepFor(std::max<qint64>(pollIntervalMs, 1), token, m_clock);
        if (!alive || !slept)
            co_return;
    }
}

QCoro::Task<std::optional<InviteStore::RefusedPictures>> InviteStore::showCodes(QList<InviteCode> codes)
{
    const auto alive = m_lifetime.guard();
    // Decoded before m_codes is touched, so the pager keeps the old codes until the new set is
    // complete.
    DecodedCodes decoded = co_await decodePictures(std::move(codes));
    if (!alive)
        co_return std::nullopt;
    m_codes = std::move(decoded.codes);
    m_codeIndex = 0;
    // Only the number moves here. The callers emit revealSeqChanged after they have set the
    // notice. None as a result means the store has gone.
    ++m_revealSeq;
    co_return decoded.refused;
}

// True tells the caller to stop: the busy flag is down and changed has been emitted. A cancelled
// request ends the same way but leaves no error text.
bool InviteStore::endBusy(bool InviteStore::*flag, const std::exception_ptr &failure)
{
    if (!failure)
        return false;
    if (!isCancellation(failure))
        setErrorFrom(failure);
    this->*flag = false;
    Q_EMIT changed();
    return true;
}

QCoro::Task<void> InviteStore::finishCreating(QList<InviteItem> created, qsizetype asked, QString notice,
                                              bool fromForm, CancelToken token)
{
    const auto alive = m_lifetime.guard();
    m_errorMsg.reset();
    // No more codes are kept than were asked for, whatever the answer holds.
    const qsizetype extra = std::max<qsizetype>(0, created.size() - asked);
    // With one code asked and three answered, extra is 2 and only the first is kept.
    created = created.mid(0, asked);
    if (!created.isEmpty()) {
        QList<InviteCode> codes;
        for (const InviteItem &item : std::as_const(created))
            codes.append(codeOf(item));
        const std::optional<RefusedPictures> refused = co_await showCodes(std::move(codes));
        if (!alive || !refused)
            co_return;
        m_notice = notice + leftOutNote(extra, asked, *refused);
    } else if (fromForm) {
        // An empty answer to the form removes the old notice; after a resend it stays.
        m_notice.reset();
    }
    // Cleared only after the back-end has answered, so a failed create keeps what was typed.
    if (fromForm)
        m_labelInput.clear();
    Q_EMIT changed();
    if (!created.isEmpty())
        Q_EMIT revealSeqChanged();
    const std::optional<CancelToken> refreshToken = token;
    // m_creating is still set, so no other create, resend or reveal can start until this call
    // returns.
    co_await refresh(true, refreshToken);
    if (!alive)
        co_return;
    m_creating = false;
    // The loop may have ended when no row was pending; the new codes give it a reason to run
    // again.
    if (!created.isEmpty())
        restartPollingIfShown();
    Q_EMIT changed();
}

QCoro::Task<void> InviteStore::create()
{
    // Create, resend and reveal all replace the pager's codes and the notice, so only one may run.
    if (m_creating || m_revealing)
        co_return;
    const auto alive = m_lifetime.guard();
    // Kept to the end: the screen may go while the back-end answers.
    const std::shared_ptr<InviteStore> keep = weak_from_this().lock();
    // The period's token, not the store's: closing the panel must not cancel a create whose codes
    // the back-end may already have made.
    const CancelToken token = m_periodToken;

    const QStringList names = splitInviteLabels(m_labelInput);
    // Names decide the number when there are any: three names with m_qty 5 ask for 3 codes, and no
    // names with m_qty 0 ask for 1.
    const qint64 count = std::clamp<qint64>(names.isEmpty() ? m_qty : names.size(), 1, maxCodesPerCreate);
    m_creating = true;
    Q_EMIT changed();

    QCoro::Task<QList<InviteItem>> request = m_service->create(count, m_targetTpaId, names, token);
    // The exception comes back as a value, so endBusy can lower the flag on every failure.
    const Attempted<QList<InviteItem>> created = co_await attempt(std::move(request));
    if (!alive || endBusy(&InviteStore::m_creating, created.failure))
        co_return;
    // Counts the codes that will be shown: 3 asked and 5 answered says 3, and leftOutNote adds the
    // other 2.
    const QString notice = createdNotice(std::min<qsizetype>(created.value.size(), count));
    co_await finishCreating(created.value, count, notice, true, token);
}

QCoro::Task<void> InviteStore::resend(InviteItem item)
{
    if (m_creating || m_revealing)
        co_return;
    const auto alive = m_lifetime.guard();
    // Matters most between the two requests: if the store went after the revoke, the person would
    // be left without a code.
    const std::shared_ptr<InviteStore> keep = weak_from_this().lock();
    const CancelToken token = m_periodToken;
    m_creating = true;
    Q_EMIT changed();

    // The old code is revoked before a new one is requested. If that fails, no new code is asked
    // for, so the person does not end up with two.
    QCoro::Task<void> revoke = m_service->revoke(item.token, token);
    const Attempted<void> revoked = co_await attempt(std::move(revoke));
    if (!alive || endBusy(&InviteStore::m_creating, revoked.failure))
        co_return;

    // An unnamed code sends an empty list, not a list with an empty name.
    QStringList labels;
    if (!item.label.isEmpty())
        labels.append(item.label);
    QCoro::Task<QList<InviteItem>> request = m_service->create(1, item.tpaId, labels, token);
    const Attempted<QList<InviteItem>> created = co_await attempt(std::move(request));
    const std::exception_ptr failure = created.failure;
    if (!alive)
        co_return;
    if (failure && !isCancellation(failure)) {
        // The old code is dead: the list loses it before the error shows.
        const std::optional<CancelToken> refreshToken = token;
        // Runs before endBusy sets the error, because a successful load clears m_errorMsg and
        // would wipe the message.
        co_await refresh(true, refreshToken);
        if (!alive)
            co_return;
    }
    if (endBusy(&InviteStore::m_creating, failure))
        co_return;
    const QString notice = QStringLiteral("旧码已作废,新码在上面,重新发给") + item.displayName();
    co_await finishCreating(created.value, 1, notice, false, token);
}

QCoro::Task<void> InviteStore::reveal(InviteItem item, bool thenCopyLink)
{
    if (m_creating || m_revealing)
        co_return;
    const auto alive = m_lifetime.guard();
    m_revealing = true;
    Q_EMIT changed();

    // Uses the store's own token and does not keep the store alive: a reveal changes nothing on
    // the list and is of no use once the panel has gone.
    QCoro::Task<InviteCodePayload> request = m_service->reveal(item.token, m_lifetime.token());
    const Attempted<InviteCodePayload> revealed = co_await attempt(std::move(request));
    if (!alive || endBusy(&InviteStore::m_revealing, revealed.failure))
        co_return;
    const InviteCodePayload &answer = revealed.value;
    m_errorMsg.reset();
    // A different token would show another person's code under this name. An answer without a
    // token is accepted.
    if (!answer.token.isEmpty() && answer.token != item.token) {
        m_errorMsg = kMismatch;
        m_revealing = false;
        Q_EMIT changed();
        co_return;
    }

    InviteCode code;
    code.token = item.token;
    code.label = item.label;
    code.base64 = answer.qrcode;
    code.url = answer.inviteUrl;
    QList<InviteCode> fetched{code};
    const std::optional<RefusedPictures> refused = co_await showCodes(std::move(fetched));
    if (!alive || !refused)
        co_return;
    // copyCurrentLink writes its own notice, for the link or for the token, so none is set here.
    if (thenCopyLink) {
        copyCurrentLink();
    } else if (m_codes.value(0).hasImage()) {
        m_notice = item.displayName() + QStringLiteral(" 的二维码已贴到上面,还是同一张码,他之前的进度不受影响");
    } else if (refused->tooLarge > 0) {
        m_notice = QStringLiteral("二维码图片过大,没有显示;链接还在,点上面的「复制邀请链接」发给") + item.displayName();
    } else {
        m_notice = QStringLiteral("二维码这次没取到;链接还在,点上面的「复制邀请链接」发给") + item.displayName();
    }
    m_revealing = false;
    Q_EMIT changed();
    // Last, so that listeners find the codes, the notice and the idle state in place.
    Q_EMIT revealSeqChanged();
}

void InviteStore::selectCode(int index)
{
    if (index < 0 || index >= m_codes.size() || index == m_codeIndex)
        return;
    m_codeIndex = index;
    Q_EMIT changed();
}

std::optional<InviteCode> InviteStore::currentCode() const
{
    // Covers the empty pager too: index 0 is not below a size of 0.
    if (m_codeIndex < 0 || m_codeIndex >= m_codes.size())
        return std::nullopt;
    return m_codes.at(m_codeIndex);
}

void InviteStore::copyCurrentLink()
{
    const std::optional<InviteCode> code = currentCode();
    if (!code)
        return;
    if (const std::optional<QString> link = code->validURL()) {
        m_clipboard->copy(*link);
        m_notice = QStringLiteral("邀请链接已复制,直接发给出镜人点开就行(24 小时内有效)");
    } else {
        m_clipboard->copy(code->token);
        m_notice = QStringLiteral("链接没生成,已复制邀请码 —— 让出镜人扫上面的二维码,或在小程序里手输这串码");
    }
    Q_EMIT changed();
}

void InviteStore::exportCurrentCode()
{
    const std::optional<InviteCode> code = currentCode();
    if (!code)
        return;
    // Copied first: the picker may run a dialog during which the store goes.
    const ExportPicker picker = m_exportPicker;
    if (!picker)
        return;
    const auto alive = m_lifetime.guard();
    // The picker may run a dialog for a long time, so the guard is tested before the notice is
    // touched. The code was copied before, so a change of page meanwhile does not alter what is
    // exported.
    const std::optional<QString> destination = picker(sanitizedFileName(inviteExportName(*code)));
    if (!alive || !destination || destination->isEmpty())
        return;

    // The file gets the picture as the back-end sent it, not the one decoded for the 132-point
    // box.
    const QByteArray bytes = QByteArray::fromBase64(code->base64.toLatin1());
    bool written = false;
    // Stays none when nothing was tried, for want of bytes or a folder; the notice is then the
    // general failure text, and only a full disk gets its own.
    DurableFile::Failure failure = DurableFile::Failure::none;
    // The picked file's folder is there already: an export makes none.
    if (!bytes.isEmpty() && QFileInfo(*destination).absoluteDir().exists())
        written = DurableFile::writeWhole(*destination, bytes, DurableFile::Access::shared, &failure);
    if (written)
        m_notice = QStringLiteral("二维码已导出到 ") + QFileInfo(*destination).fileName();
    else
        m_notice = failure == DurableFile::Failure::diskFull ? kExportDiskFull : kExportFailed;
    Q_EMIT changed();
}
