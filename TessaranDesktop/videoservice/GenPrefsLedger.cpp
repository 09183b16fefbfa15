#include "videoservice/GenPrefsLedger.h"

#include "client/Limiter.h"
#include "videoservice/VideoService.h"

#include <array>

namespace {

constexpr std::array<GenPrefsLedger::Part, 3> kParts{GenPrefsLedger::defaultAvatar, GenPrefsLedger::look,
                                                     GenPrefsLedger::reference};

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

struct GenPrefsLedger::Account
{
    GenPrefs known;
    unsigned knownParts = 0;
    // Per part: the read mark or save number it is known as of.
    std::array<quint64, 3> asOf{};
    std::shared_ptr<Limiter> line = std::make_shared<Limiter>(1);
};

GenPrefsLedger::GenPrefsLedger() = default;

GenPrefsLedger::~GenPrefsLedger() = default;

GenPrefsLedger::Account &GenPrefsLedger::account(quint64 tpaId)
{
    std::shared_ptr<Account> &entry = m_accounts[tpaId];
    if (!entry)
        entry = std::make_shared<Account>();
    return *entry;
}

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
    const quint64 number = ++m_seq;
    for (const Part part : kParts) {
        if (!(parts & part))
            continue;
        copyPart(entry.known, record, part);
        entry.asOf[slotOf(part)] = number;
        entry.knownParts |= part;
    }
}

QCoro::Task<GenPrefs> GenPrefsLedger::save(std::shared_ptr<VideoService> video, quint64 tpaId, Change change,
                                           GenPrefs base, CancelToken cancel)
{
    // The ledger lives as long as its service, which this call holds; its
    // accounts may be rehashed while it waits, so each is looked up anew.
    const std::shared_ptr<Limiter> line = video->prefsLedger().account(tpaId).line;
    Limiter::Permit turn = co_await line->acquire(cancel);
    const GenPrefs record = video->prefsLedger().compose(tpaId, change, base);
    if (change.setDefaultAvatar && record.avatarId != 0) {
        co_await video->setAccountDefaultAvatar(tpaId, record.avatarId, cancel);
        video->prefsLedger().noteSaved(tpaId, record, defaultAvatar);
    }
    co_await video->saveGenPrefs(tpaId, record, cancel);
    video->prefsLedger().noteSaved(tpaId, record, look | reference);
    co_return record;
}
