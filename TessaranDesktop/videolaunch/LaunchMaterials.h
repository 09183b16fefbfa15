#pragma once

#include "videolaunch/VideoLaunchStore.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

// The launch store's account materials: the reads of a reload's fill-in,
// the avatar and voice caches behind the rows' labels, the rows' edit stamps
// and the user's choices of digital human and reference material with their
// saves. Every write of a choice takes an edit stamp, so a read begun before
// it cannot undo it, and a failed save puts back what the rows showed unless
// a newer choice replaced it there. Held by VideoLaunchStore; it changes the
// rows through the store's steps (showChoice, showChoiceLabel,
// restoreMaterials), and the store stamps each material it writes here.
class LaunchMaterials final
{
    Q_DISABLE_COPY_MOVE(LaunchMaterials)

public:
    using Row = VideoLaunchStore::Row;
    using Material = VideoLaunchStore::Material;
    using MaterialPart = VideoLaunchStore::MaterialPart;

    LaunchMaterials(VideoLaunchStore &store, VideoLaunchStore::StepKey key);
    ~LaunchMaterials();

    const QHash<quint64, int> &avatarOrdinals() const { return m_avatarOrdinals; }
    const QHash<quint64, QList<AvatarVoiceAsset>> &avatarVoices() const { return m_avatarVoices; }
    bool referenceUnsaved(quint64 copyId) const { return m_unsavedReference.contains(copyId); }
    bool prefsUnread(quint64 tpaId) const { return m_unreadAccounts.contains(tpaId); }
    // The newest edit stamp taken: choices stamped later are newer than a
    // read begun now.
    quint64 editSeq() const { return m_editSeq; }

    // See VideoLaunchStore.
    QCoro::Task<bool> applyAvatar(quint64 copyId, quint64 avatarId, quint64 faceAssetId, quint64 voiceAssetId);
    QCoro::Task<void> applyMaterial(quint64 copyId, QString refMode, quint64 refAssetId, quint64 sceneId,
                                    QString sceneType);
    QCoro::Task<QHash<quint64, Material>> loadMaterials(QList<quint64> tpaIds);
    QCoro::Task<Material> loadMaterial(quint64 tpaId);
    QCoro::Task<RefState> deriveRefState(quint64 tpaId, GenPrefs prefs);
    QCoro::Task<QString> sceneLabel(quint64 tpaId, quint64 sceneId);
    QCoro::Task<void> loadAvatarVoices(QSet<quint64> avatarIds);

    // The reads of a reload's fill-in: the avatars' order, the accounts'
    // materials (which accounts' preference records could not be read is
    // kept) and the voices of their digital humans. The materials by
    // account; none when the store went meanwhile.
    QCoro::Task<QHash<quint64, Material>> readForFillIn(QList<quint64> tpaIds);
    // The fill-in of a reload begun at edit stamp startSeq leaves the row's
    // part as it is: a choice made since, or a running choice, which falls
    // back on what the reload read (unless what it was made over is newer).
    bool keepsChoice(const Row &row, MaterialPart part, const Material &read, quint64 startSeq);
    // A row new to the rows takes its account's running choices.
    void adoptRunningChoices(Row &row);
    QString avatarLabelFor(const GenPrefs &prefs) const;
    // A material written into the row: a new edit stamp.
    quint64 stampAvatar(quint64 copyId);
    quint64 stampReference(quint64 copyId);
    void markReferenceUnsaved(quint64 copyId, bool unsaved);

private:
    // Edit stamps of a row's digital human (with face and voice) and of its
    // reference (mode, asset, scene and state), by copy id, numbered in the
    // order they were taken. Every write of a choice takes a new stamp; the
    // reload's fill-in writes a field only while its stamp is no newer than
    // the reload's start, and a failed choice's rollback only while the stamp
    // is still the choice's.
    struct EditStamps
    {
        QHash<quint64, quint64> avatar;
        QHash<quint64, quint64> reference;
    };
    // A choice of digital human or of reference whose saves run: the rows
    // that show it (the chosen row; for a digital human every row of the
    // account), each with its stamp from the choice, its stamp before and
    // what a failed save leaves it (none: the choice stays).
    struct ChoiceRow
    {
        quint64 copyId = 0;
        quint64 stamp = 0;
        quint64 before = 0;
        std::optional<Material> fallback;
    };
    struct Choice
    {
        quint64 tpaId = 0;
        MaterialPart part = MaterialPart::avatar;
        Material material; // what it saves as the account's
        QList<ChoiceRow> rows;
    };

    QHash<quint64, quint64> &stampsOf(MaterialPart part)
    {
        return part == MaterialPart::avatar ? m_edits.avatar : m_edits.reference;
    }
    quint64 openChoice(Choice choice);
    // The end of a choice's saves: on success the rows still showing it keep
    // it over any read begun before; on failure they take their fallback.
    void settleChoice(quint64 choiceId, bool saved);
    // True when the row shows a running choice of that part: the fill-in
    // leaves it alone, and its read (of a reload started at startSeq) is
    // what a failed save leaves the row unless the value before the choice
    // is newer.
    bool holdForChoice(const Row &row, MaterialPart part, const Material &read, quint64 startSeq);
    // The running choices' entry of the row of that part whose stamp (or,
    // with made over, whose stamp before) is the given one.
    ChoiceRow *choiceEntry(MaterialPart part, quint64 copyId, quint64 stamp, bool madeOver = false);
    QCoro::Task<void> loadMaterialInto(quint64 tpaId, std::shared_ptr<QHash<quint64, Material>> into);
    QCoro::Task<void> loadVoicesOf(quint64 avatarId);

    VideoLaunchStore &m_store;
    const VideoLaunchStore::StepKey m_key;
    QHash<quint64, int> m_avatarOrdinals;
    QHash<quint64, QList<AvatarVoiceAsset>> m_avatarVoices;
    EditStamps m_edits;
    quint64 m_editSeq = 0;
    // The choices whose saves run, in the order they were made.
    QMap<quint64, Choice> m_choices;
    quint64 m_choiceSeq = 0;
    // Copy ids whose row shows a reference not saved as its account's.
    QSet<quint64> m_unsavedReference;
    // Accounts whose preference record the last fill-in could not read.
    QSet<quint64> m_unreadAccounts;
};
