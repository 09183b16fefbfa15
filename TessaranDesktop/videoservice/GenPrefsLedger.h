#pragma once

#include "client/CancelToken.h"
#include "videoservice/VideoRecords.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <QtGlobal>

#include <exception>

#include <memory>

class Limiter;
class VideoService;

// The generation preferences of each account as this client knows them
// newest, and the one line each account's saves wait in. A preference record
// is saved whole, so a save of one part carries the other parts too: it takes
// them from the newest known record, where each part is the one last saved
// (in order, through here) or read since, whichever is newer; a read that
// began before a save of a part ended cannot replace that part. Saves of one
// account go out one after another in the order they were asked for, each
// built when its turn comes, so no save puts back a part another one
// replaced, and a failed save changes nothing the others build on. No save
// is built on parts never read: a part the save does not set and that was
// neither read nor saved here is read first, and when that read fails the
// save is refused.
//
// One ledger belongs to each video service object (one back-end), so every
// store and sheet that saves through that service shares it. Main thread only.
class GenPrefsLedger
{
public:
    // The parts of a record: the default digital human (avatarId, sent by
    // itself before the record), the look (face and voice) and the reference
    // (mode, reference video, scene and scene type).
    enum Part : unsigned {
        defaultAvatar = 1,
        look = 2,
        reference = 4,
        allParts = defaultAvatar | look | reference,
    };

    // What one choice sets: the parts it names, from values.
    struct Change
    {
        unsigned parts = 0;
        GenPrefs values;
        // Set the account's default digital human (the record's, when not 0)
        // before saving the record.
        bool setDefaultAvatar = false;
    };

    GenPrefsLedger();
    ~GenPrefsLedger();
    Q_DISABLE_COPY_MOVE(GenPrefsLedger)

    // Taken just before a read of an account's preferences is sent.
    quint64 readMark() const { return m_seq; }
    // What a read begun at mark found, for the parts it covers; gives the
    // newest known record, read overlaid by the parts saved since it began.
    GenPrefs noteRead(quint64 tpaId, const GenPrefs &read, quint64 mark, unsigned parts = allParts);
    // base overlaid by every part this ledger knows of the account.
    GenPrefs newest(quint64 tpaId, const GenPrefs &base) const;

    // The account's line: the saves that have their turn (at most one) and
    // those waiting in it for theirs, not yet built or sent.
    int savesUnderway(quint64 tpaId) const;
    int savesWaiting(quint64 tpaId) const;

    // Waits for the account's earlier saves to end; reads the record first
    // when a part the change does not set was never read or saved here; then
    // sets the default digital human when asked and saves the newest known
    // record with the change's parts (base stands in only for the default
    // digital human when it was never known). Gives the record sent. Throws
    // APIError: cancelled (while it waits, or once its sign-in period has
    // ended: nothing of one period is sent in the next), or the refusal
    // (isRefusal) when the record could not be read.
    static QCoro::Task<GenPrefs> save(std::shared_ptr<VideoService> video, quint64 tpaId, Change change, GenPrefs base,
                                      CancelToken cancel = CancelToken());

    // The text of a save refused because the record could not be read; also
    // what a batch shows for an account whose record was not read.
    static QString unreadRecordText();
    static bool isRefusal(const std::exception_ptr &error);

private:
    struct Account;
    Account &account(quint64 tpaId);
    GenPrefs compose(quint64 tpaId, const Change &change, const GenPrefs &base) const;
    void noteSaved(quint64 tpaId, const GenPrefs &record, unsigned parts);

    QHash<quint64, std::shared_ptr<Account>> m_accounts;
    quint64 m_seq = 0;
};
