/*
 * Merges what was read and what was saved into one newest preference record per account, and sends
 * saves of an account one at a time. A save waits for the account's single permit, reads the
 * record if parts are missing, composes the whole record, sends it and notes it as known. Reads
 * and saves are ordered by the shared counter m_seq: a read carries the value from before it was
 * sent, a finished save takes the next one. So readMark must be called before the fetch, and
 * noteSaved only after the back-end has accepted.
 */
#include "videoservice/GenPrefsLedger.h"

#include "client/APIError.h"
#include "client/Limiter.h"
#include "client/SessionPeriod.h"
#include "videoservice/VideoService.h"

#include <array>
#include <optional>

namespace {

// The business code of a save refused here (never one of the back-end's).
constexpr qint64 kRefusalCode = -1;

constexpr std::array<GenPrefsLedger::Part, 3> kParts{GenPrefsLedger::defaultAvatar, GenPrefsLedger::look,
                                                     GenPrefsLedger::reference};

// Fields of a part move together, so a mode is never paired with the scene or asset of another
// record. A combined mask such as allParts matches no case and copies nothing; callers loop over
// kParts.
void copyPart(GenPrefs &to, const GenPrefs &from, GenPrefsLedger::Part part)
{
    switch (part) {
    case GenPrefsLedger::defaultAvatar:
        to.avatarId = from.avatarId;
        break;
    case GenPrefsLedger::look:
        to.faceAssetId = from.faceAssetId;
        to.voiceAssetId = from.voiceAssetId;
        break;
    case GenPrefsLedger::reference:
        to.refMode = from.refMode;
        to.refAssetId = from.refAssetId;
        to.sceneId = from.sceneId;
        to.sceneType = from.sceneType;
        break;
    default:
        break;
    }
}

int slotOf(GenPrefsLedger::Part part)
{
    return part == GenPrefsLedger::defaultAvatar ? 0 : part == GenPrefsLedger::look ? 1 : 2;
}

} // namespace

// A part's fields in known mean something only while its bit is set in knownParts; otherwise they
// are just defaults.
struct GenPrefsLedger::Account
{
    GenPrefs known;
    unsigned knownParts = 0;
    // Per part: the read mark or save number it is known as of.
    std::array<quint64, 3> asOf{};
    // One permit makes the saves take turns. It is shared so that a waiting save can hold it
    // independently of the hash entry.
    std::shared_ptr<Limiter> line = std::make_shared<Limiter>(1);
};

GenPrefsLedger::GenPrefsLedger() = default;

GenPrefsLedger::~GenPrefsLedger() = default;

GenPrefsLedger::Account &GenPrefsLedger::account(quint64 tpaId)
{
    // operator[] inserts a null pointer for a new account, which is filled at once. The const
    // methods use value() instead, so asking about an unknown account adds nothing.
    std::shared_ptr<Account> &entry = m_accounts[tpaId];
    if (!entry)
        entry = std::make_shared<Account>();
    return *entry;
}

// Decides part by part. If a read has mark 4 and a look save ended meanwhile as number 5, look is
// kept, while a reference known as of 3 is replaced and becomes 4. An equal mark replaces too:
// that read began after the save ended.
GenPrefs GenPrefsLedger::noteRead(quint64 tpaId, const GenPrefs &read, quint64 mark, unsigned parts)
{
    Account &entry = account(tpaId);
    for (const Part part : kParts) {
        if (!(parts & part))
            continue;
        const int slot = slotOf(part);
        // A save of the part that ended after the read began is newer.
        if ((entry.knownParts & part) && mark < entry.asOf[slot])
            continue;
        copyPart(entry.known, read, part);
        entry.asOf[slot] = mark;
        entry.knownParts |= part;
    }
    return newest(tpaId, read);
}

GenPrefs GenPrefsLedger::newest(quint64 tpaId, const GenPrefs &base) const
{
    GenPrefs record = base;
    const std::shared_ptr<Account> entry = m_accounts.value(tpaId);
    if (!entry)
        return record;
    for (const Part part : kParts) {
        if (entry->knownParts & part)
            copyPart(record, entry->known, part);
    }
    return record;
}

int GenPrefsLedger::savesUnderway(quint64 tpaId) const
{
    const std::shared_ptr<Account> entry = m_accounts.value(tpaId);
    return entry ? entry->line->inUse() : 0;
}

int GenPrefsLedger::savesWaiting(quint64 tpaId) const
{
    const std::shared_ptr<Account> entry = m_accounts.value(tpaId);
    return entry ? entry->line->waiting() : 0;
}

// Later layers win: base first, then the known parts, then the parts the change sets.
GenPrefs GenPrefsLedger::compose(quint64 tpaId, const Change &change, const GenPrefs &base) const
{
    GenPrefs record = newest(tpaId, base);
    for (const Part part : kParts) {
        if (change.parts & part)
            copyPart(record, change.values, part);
    }
    return record;
}

void GenPrefsLedger::noteSaved(quint64 tpaId, const GenPrefs &record, unsigned parts)
{
    Account &entry = account(tpaId);
    // Raised before use, so the number is above the mark of every read already under way.
    const quint64 number = ++m_seq;
    for (const Part part : kParts) {
        if (!(parts & part))
            continue;
        copyPart(entry.known, record, part);
        entry.asOf[slotOf(part)] = number;
        entry.knownParts |= part;
    }
}

QString GenPrefsLedger::unreadRecordText()
{
    return QStringLiteral("偏好读取失败,稍后重试");
}

bool GenPrefsLedger::isRefusal(const std::exception_ptr &error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const APIError &apiError) {
        // Code and text must both match, so another business error is not taken for the refusal.
        return apiError.isBusiness() && apiError.code() == kRefusalCode && apiError.msg() == unreadRecordText();
    } catch (...) {
    }
    return false;
}

QCoro::Task<GenPrefs> GenPrefsLedger::save(std::shared_ptr<VideoService> video, quint64 tpaId, Change change,
                                           GenPrefs base, CancelToken cancel)
{
    // A save asked for in one sign-in period is never sent in another, with
    // another user's token.
    const SessionPeriod::Number period = SessionPeriod::current();
    // The ledger lives as long as its service, which this call holds; its
    // accounts may be rehashed while it waits, so each is looked up anew.
    const std::shared_ptr<Limiter> line = video->prefsLedger().account(tpaId).line;
    // Held until the coroutine ends, by return or by exception, so reading, composing, sending and
    // noting all fall within one turn.
    Limiter::Permit turn = co_await line->acquire(cancel);
    if (SessionPeriod::current() != period)
        throw APIError::cancelled();
    // The record goes whole: its parts this change does not set are read
    // first when this ledger has never known them.
    const unsigned unknown = (look | reference) & ~change.parts & ~video->prefsLedger().account(tpaId).knownParts;
    // The default digital human is not in this mask. For a change of look alone, with only look
    // known, the result is reference (4), and the record is read.
    if (unknown != 0) {
        const quint64 mark = video->prefsLedger().readMark();
        std::optional<GenPrefs> read;
        std::exception_ptr failure;
        try {
            read = co_await video->fetchGenPrefs(tpaId, cancel);
        } catch (...) {
            failure = std::current_exception();
        }
        // Tested before the refusal, so a cancelled read is not reported as an unreadable record.
        if (isCancellation(failure) || SessionPeriod::current() != period)
            throw APIError::cancelled();
        if (!read)
            throw APIError::business(kRefusalCode, unreadRecordText());
        // An avatarId of 0 is not noted as known; otherwise it would replace the one from base in
        // compose.
        const unsigned parts = look | reference | (read->avatarId != 0 ? defaultAvatar : 0u);
        video->prefsLedger().noteRead(tpaId, *read, mark, parts);
    }
    const GenPrefs record = video->prefsLedger().compose(tpaId, change, base);
    if (change.setDefaultAvatar && record.avatarId != 0) {
        co_await video->setAccountDefaultAvatar(tpaId, record.avatarId, cancel);
        // Noted right away, because this step has already taken effect even if saving the record
        // below throws.
        video->prefsLedger().noteSaved(tpaId, record, defaultAvatar);
        if (SessionPeriod::current() != period)
            throw APIError::cancelled();
    }
    co_await video->saveGenPrefs(tpaId, record, cancel);
    // Reached only when the save succeeded; after an exception the known look and reference stay
    // as they were for the next save.
    video->prefsLedger().noteSaved(tpaId, record, look | reference);
    co_return record;
}
