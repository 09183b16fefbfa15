#pragma once

#include "accounts/TPAccount.h"
#include "client/APIClient.h"
#include "client/Clock.h"
#include "client/Lifetime.h"
#include "copywriting/CopywritingRecords.h"
#include "videolaunch/RefState.h"
#include "videolaunch/UnsettledCreates.h"
#include "videoservice/VideoRecords.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

class BalanceCenter;
class CopywritingService;
struct CreateTaskRequest;
class LaunchMaterials;
class LaunchPreparations;
class ChargeLedger;
struct PagedReadCount;
class LaunchSettler;
class LaunchSubmitter;
class QSettings;
class VideoService;

// The launch tab's store: one row per confirmed copy not yet made into a
// video, with its account's materials, its spoken length, segments and
// pre-charge; reference preparation per row; the batch submit. Created by the
// root view for the signed-in period (and privately by an account's
// generation-preferences sheet). Main thread only.
//
// The asynchronous operations return tasks that never throw; a view may
// await them or let them run. They carry the store's lifetime token, so the
// store's destruction (sign-out) cancels what they wait for, and nothing
// is touched afterwards. Every per-row write after a suspension finds its row
// again by copy id and is skipped when the row is gone.
//
// The store holds the rows, the reload with its fill-in and the published
// counters; its helpers do the rest: the account materials and the user's
// choices (LaunchMaterials), the reference preparations
// (LaunchPreparations), the balance and the batch submit (LaunchSubmitter)
// and the creations of unknown outcome (LaunchSettler). They read the rows
// and change them only through the store's steps (below), which keep the
// rows' invariants and publish.
class VideoLaunchStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoLaunchStore)

public:
    // A row's submit outcome.
    class SubmitState
    {
    public:
        enum class Kind { idle, submitting, done, insufficient, failed, checking, unverified };

        // idle
        SubmitState() = default;

        static SubmitState idle() { return SubmitState(); }
        static SubmitState submitting() { return SubmitState(Kind::submitting); }
        // A generation task was created with this id.
        static SubmitState done(const QString &taskId);
        // Refused for lack of credits; short by this many.
        static SubmitState insufficient(qint64 shortTokens);
        // Refused or failed, with the reason shown.
        static SubmitState failed(const QString &message);
        // The answer was lost (a gateway's timeout, a dropped connection, an
        // answer that does not read, a sign-out while it was on the wire):
        // whether the back-end made the task (and charged) is being checked
        // in its task list. Never submitted meanwhile; the message is the
        // lost answer's text, shown if no task turns up.
        static SubmitState checking(const QString &message);
        // The checking ended without a verdict: whether the task was made
        // could not be told from the task list. Never submitted until the
        // user releases the copy (releaseUnverified), knowing it may be
        // charged twice. The message is the lost answer's text; readsGoOn
        // says whether the task list is still read for it.
        static SubmitState unverified(const QString &message, bool readsGoOn = true);

        Kind kind() const { return m_kind; }
        bool isIdle() const { return m_kind == Kind::idle; }
        bool isSubmitting() const { return m_kind == Kind::submitting; }
        bool isDone() const { return m_kind == Kind::done; }
        bool isInsufficient() const { return m_kind == Kind::insufficient; }
        bool isFailed() const { return m_kind == Kind::failed; }
        bool isChecking() const { return m_kind == Kind::checking; }
        bool isUnverified() const { return m_kind == Kind::unverified; }
        const QString &taskId() const { return m_text; }     // done
        const QString &message() const { return m_text; }    // failed, checking, unverified
        qint64 shortTokens() const { return m_short; }       // insufficient
        bool readsGoOn() const { return m_readsGoOn; }       // unverified
        // idle, insufficient or failed.
        bool allowsSubmit() const;

        bool operator==(const SubmitState &) const = default;

    private:
        explicit SubmitState(Kind kind, QString text = QString(), qint64 shortTokens = 0)
            : m_kind(kind)
            , m_text(std::move(text))
            , m_short(shortTokens)
        {
        }

        Kind m_kind = Kind::idle;
        QString m_text;
        qint64 m_short = 0;
        bool m_readsGoOn = false;
    };

    // The two parts of a row's materials a choice, a read or a preparation
    // writes: the digital human with its face and voice, or the reference
    // (mode, asset, scene) with its state.
    enum class MaterialPart { avatar, reference };

    // The materials of one account; prefsRead is false when its preference
    // record could not be read (prefs then holds only what else was read).
    struct Material
    {
        GenPrefs prefs;
        RefState refState;
        bool prefsRead = true;

        bool operator==(const Material &) const = default;
    };

    struct Row
    {
        quint64 copyId = 0;
        QString title;
        QString text;
        quint64 tpaId = 0;
        QString accountName;
        int chars = 0;
        int seconds = 0;
        int segments = 0;
        int preCharge = 0;
        GenPrefs prefs;
        QString avatarLabel;
        RefState refState;
        bool included = false;
        SubmitState submit;

        // Reference ready, at least 5 seconds and a digital human.
        bool isEligible() const;
        // Included and not done, in flight, being checked or unverified.
        bool isSubmittable() const;
        // The task creation the row asks for.
        CreateTaskRequest taskRequest() const;
        // Takes that part of the material (the rest of the row stays).
        void take(MaterialPart part, const Material &material);

        bool operator==(const Row &) const = default;
    };

    // What a reload keeps of a row, by copy id.
    struct Carried
    {
        SubmitState submit;
        bool userUnchecked = false;

        bool operator==(const Carried &) const = default;
    };

    static constexpr int historyWindow = 6;
    static constexpr int historyPageCap = 200;
    static constexpr int materialReadLimit = 4;
    static constexpr int createTaskLimit = 4;
    static constexpr int minimumSeconds = 5;
    // The task list reads that look for lost creations: pages of 50, at most 20.
    static constexpr int settlePageSize = 50;
    static constexpr int settlePageCap = 20;

    // balance: the period's balance centre.
    VideoLaunchStore(std::shared_ptr<VideoService> video, std::shared_ptr<CopywritingService> copywriting,
                     Clock *clock, BalanceCenter &balance, QObject *parent = nullptr);
    ~VideoLaunchStore() override;

    // Published state.
    const QList<Row> &rows() const { return m_rows; }
    bool loading() const { return m_loading; }
    bool submitting() const { return m_submitting; }
    const std::optional<QString> &errorMsg() const { return m_errorMsg; }
    qint64 balance() const { return m_balance; }
    // Where the live balance is published and spends are recorded.
    BalanceCenter &balanceCenter() const { return *m_balanceCenter; }
    int rechargePromptSeq() const { return m_rechargePromptSeq; }
    quint64 submittedBatchId() const { return m_submittedBatchId; }
    const std::optional<quint64> &highlightCopyId() const { return m_highlightCopyId; }
    const std::optional<QString> &pendingHighlightText() const { return m_pendingHighlightText; }
    // The last reload's history read ended before the total the back-end
    // announced (the page cap, a page longer or shorter than asked, a page
    // of copies read before): the rows, and every count and sum over them,
    // cover only the copies read. Kept when a reload fails, as the rows are.
    struct HistoryCut
    {
        qint64 read = 0;  // distinct copies read
        qint64 total = 0; // the history's announced total

        bool operator==(const HistoryCut &) const = default;
    };
    const std::optional<HistoryCut> &historyCut() const { return m_historyCut; }

    void setErrorMsg(std::optional<QString> message);
    void setHighlightCopyId(std::optional<quint64> copyId);
    void setPendingHighlightText(std::optional<QString> text);

    // How the store paces its reads; set by the owner before use (tests
    // shorten them).
    struct Tuning
    {
        double pollInterval = 2.0; // seconds between reference-status reads
        int pollLimit = 60;        // most status reads of one preparation
        int historyPageSize = 100;
        // A lost creation with no evidence of its task this long (elapsed
        // time) after the reads for it began is shown unverified: no shorter
        // than the API client's request timeout, so a back-end still working
        // on it when the gateway gave up has finished.
        qint64 settleWindowMs = APIClient::defaultTimeoutMs;
        // Between two task list reads while creations are unsettled: the
        // first interval, doubled after each read up to the longest one.
        qint64 settleIntervalMs = 5000;
        qint64 settleIntervalMaxMs = 120000;
        // How long this store reads for evidence of one lost creation.
        qint64 settleReadForMs = qint64(30) * 60 * 1000;
        // The most task status reads of one round of reads.
        int settleStatusReads = 200;
        // An unsettled creation whose copy no history read of this user
        // lists is forgotten this long after its answer was lost (it is
        // another user's).
        qint64 unsettledKeepMs = qint64(7) * 24 * 3600 * 1000;
    };
    const Tuning &tuning() const { return m_tuning; }
    void setTuning(const Tuning &tuning);
    const std::shared_ptr<VideoService> &video() const { return m_video; }
    const std::shared_ptr<CopywritingService> &copywriting() const { return m_copywriting; }
    const QHash<quint64, int> &avatarOrdinals() const;
    const QHash<quint64, QList<AvatarVoiceAsset>> &avatarVoices() const;
    const QHash<quint64, int> &prepareGeneration() const;
    // Copy ids with a running reference preparation.
    QList<quint64> preparingCopyIds() const;

    // Rows and highlighting.

    // Rebuilds rows from the copy history; accounts only names the accounts.
    // A second reload while one runs does nothing.
    QCoro::Task<void> reload(QList<TPAccount> accounts);
    std::optional<int> rowIndex(quint64 copyId) const;
    void toggleIncluded(quint64 copyId);
    // Every row a tick can change (eligible, its creation neither being
    // checked nor unverified) ticked, or unticked: one change, published
    // once, whatever the number of rows.
    void setAllIncluded(bool included);
    void focusCopy(const QString &text, quint64 copyId);
    void highlightByText(const QString &text);

    // Materials and defaults.

    // A digital human (and face and voice; 0 for the digital human's own)
    // for the row; it becomes its account's default. True when both saves
    // succeeded; on failure the account's rows get their earlier materials back.
    QCoro::Task<bool> applyAvatar(quint64 copyId, quint64 avatarId, quint64 faceAssetId, quint64 voiceAssetId);
    // A reference video ("video" or "reference") or a scene image for the
    // row, saved as its account's preference.
    QCoro::Task<void> applyMaterial(quint64 copyId, QString refMode, quint64 refAssetId, quint64 sceneId,
                                    QString sceneType);
    QCoro::Task<QHash<quint64, Material>> loadMaterials(QList<quint64> tpaIds);
    QCoro::Task<Material> loadMaterial(quint64 tpaId);
    QCoro::Task<RefState> deriveRefState(quint64 tpaId, GenPrefs prefs);
    // "参考场景 · " and the scene's name, from the account's scenes or else
    // from those of every account; "参考场景" when neither names it.
    QCoro::Task<QString> sceneLabel(quint64 tpaId, quint64 sceneId);
    QCoro::Task<void> loadAvatarVoices(QSet<quint64> avatarIds);
    // The account's rows take the digital human (each keeps its face and
    // voice), each with a new edit stamp.
    void setAvatarForAccount(quint64 tpaId, quint64 avatarId);
    // The account's rows' digital-human labels, made again from the caches.
    void refreshAvatarLabels(quint64 tpaId);
    // True when the row shows a reference not saved as its account's: one
    // prepared for the row, or a choice whose save failed.
    bool referenceUnsaved(quint64 copyId) const;
    // True when the last fill-in could not read the account's preference
    // record: its rows show defaults, not the account's choices.
    bool prefsUnread(quint64 tpaId) const;

    // Reference preparation.

    void setRefState(quint64 copyId, const RefState &state);
    // Starts preparing a reference video from a share link (returns at once).
    void prepareFromLink(quint64 copyId, const QString &link);
    // Starts preparing a reference video from a benchmark video.
    void prepareFromBench(quint64 copyId, const QString &awemeId, const QString &title, const QString &coverURL);
    // Stops every running preparation; rows still preparing become missing.
    void cancelPreparations();

    // Derived counts (from rows, on every call).
    int includedCount() const;
    int missingRefCount() const;
    QList<Row> failedRefRows() const;
    int noAvatarRowCount() const;
    int noAvatarAccountCount() const;
    qint64 includedPreChargeTotal() const;
    int insufficientCount() const;
    QList<Row> submittableRows() const;
    qint64 submittablePreChargeTotal() const;
    // How many submittable rows, from the top, the known balance covers.
    int affordableCount() const;

    // Balance and submit.

    // balance = the live balance, or -1 when the read fails.
    QCoro::Task<void> refreshBalance();
    // On success also publishes the balance to the balance centre.
    QCoro::Task<bool> refreshLiveBalance();
    // Submits the submittable rows (the first `limit` of them when given) as
    // one batch, 4 task creations at a time.
    QCoro::Task<void> submit(std::optional<int> limit = std::nullopt);
    // Submits as many rows as the known balance covers, at most limit.
    QCoro::Task<void> submitAffordable(int limit);
    // Keeps the creations of unknown outcome (and those on the wire) in the
    // user's ledger of charged requests, which holds those an earlier period
    // or process left: their rows are checked before they can go again.
    // Records an earlier version of the program left in the settings
    // (`earlier`, may be none) are taken over into the ledger. Both outlive
    // the store.
    void keepUnsettledIn(ChargeLedger *ledger, QSettings *earlier = nullptr);
    // Copy ids whose creation is unsettled (lost, or on the wire).
    QList<quint64> unsettledCopyIds() const;
    // The user releases an unverified row's copy, having confirmed it: its
    // lost creation is forgotten and the row comes back idle and unticked,
    // so sending it again takes a tick and a submit (and may be charged
    // twice). Does nothing to a row in any other state (evidence found
    // meanwhile made it done).
    void releaseUnverified(quint64 copyId);
    // The end of a row's submit attempt: a row still marked submitting
    // without a recorded outcome gets "提交状态丢失,请重试".
    void settleLostSubmit(quint64 copyId, bool outcomeRecorded);

    // The key to the store's own steps (below): only the store makes one,
    // and it hands one to each helper it makes. Views, which hold the store,
    // have none, so they cannot write a row's outcome or materials.
    class StepKey
    {
        friend class VideoLaunchStore;
        StepKey() = default;
    };

    // The store's own steps, taken by its helpers with their key. They find
    // a row by copy id and do nothing when it is gone; they keep the rows'
    // invariants (a done outcome's number, a written material's edit stamp,
    // an ineligible row left unticked) and publish what they changed.

    // Turns false when the store goes; the token is then cancelled.
    Lifetime::Guard lifetimeGuard() const { return m_lifetime.guard(); }
    const CancelToken &lifetimeToken() const { return m_lifetime.token(); }
    Clock *clock() const { return m_clock; }
    // The row of the copy, or none; valid until the rows next change.
    const Row *findRow(quint64 copyId) const;
    // A row's submit state. A done one is numbered, so that only a copy
    // history read begun after it reopens the row.
    void setSubmitState(const StepKey &, quint64 copyId, const SubmitState &state);
    // The balance read (-1 when the read failed).
    void showBalance(const StepKey &, qint64 balance);
    // A batch submit begins: the submittable rows' copies (one each, the
    // first `limit` of them when given) turn submitting and are returned;
    // none while a submit runs or when no row can go.
    QList<quint64> beginSubmit(const StepKey &, std::optional<int> limit);
    // The batch submit of these copies ended: a made task records the spend,
    // a refusal for credits raises the recharge prompt, and with nothing
    // left to send or to check the batch is announced as submitted.
    void finishSubmit(const StepKey &, const QList<quint64> &copyIds, quint64 batchId);
    // The row shows a choice's preferences of that part, with a new edit
    // stamp; a digital human goes to every row of the account (the others
    // keep their face and voice), and the labels follow.
    void showChoice(const StepKey &, quint64 copyId, MaterialPart part, const GenPrefs &prefs);
    // The rows show the reference state of the choice they show (its label,
    // once read); their edit stamps stay.
    void showChoiceLabel(const StepKey &, const QList<quint64> &copyIds, const RefState &state);
    // A failed choice's rows (by copy id) take back that part of what they
    // showed before it, with their label; a row no longer eligible is
    // unticked. The caller puts their edit stamps back.
    void restoreMaterials(const StepKey &, MaterialPart part, const QHash<quint64, Material> &materials);
    // The row points at a reference prepared for it (not the account's
    // saved one), with a new edit stamp, and shows state when given.
    void pointAtReference(const StepKey &, quint64 copyId, quint64 referenceId, std::optional<RefState> state = std::nullopt);

Q_SIGNALS:
    void rowsChanged();
    void loadingChanged();
    void submittingChanged();
    void errorMsgChanged();
    void balanceChanged();
    void rechargePromptSeqChanged();
    // A submit left no row to send (its batch: submittedBatchId).
    void submittedSeqChanged();
    void highlightCopyIdChanged();
    void historyCutChanged();

private:
    void setLoading(bool loading);
    void setSubmitting(bool submitting);
    void publishRows();
    QList<Row> buildRows(const QList<HistoryRow> &history, const QList<TPAccount> &accounts,
                         const QHash<quint64, Carried> &carried, quint64 historyStamp);
    QCoro::Task<std::optional<QList<HistoryRow>>> readHistory(std::shared_ptr<PagedReadCount> count);
    void setHistoryCut(std::optional<HistoryCut> cut);
    void replaceRows(QList<Row> rows);
    // The rows' materials after a reload (that began at edit stamp
    // startSeq) rebuilt them: each row takes its account's material read,
    // but where a choice made since, a running choice or a running
    // preparation holds it, and is ticked when eligible unless the user
    // unticked it before.
    void fillIn(const QHash<quint64, Material> &materials, const QHash<quint64, Carried> &carried, quint64 startSeq);
    void finishReload();

    Lifetime m_lifetime;
    std::shared_ptr<VideoService> m_video;
    std::shared_ptr<CopywritingService> m_copywriting;
    Clock *m_clock;
    BalanceCenter *m_balanceCenter;
    Tuning m_tuning;

    QList<Row> m_rows;
    // Each copy's row in m_rows (the rows change in number or order only
    // when a reload replaces them): finding a row costs the same at any
    // number of rows.
    QHash<quint64, int> m_rowOf;
    bool m_loading = false;
    bool m_submitting = false;
    std::optional<QString> m_errorMsg;
    qint64 m_balance = -1;
    int m_rechargePromptSeq = 0;
    quint64 m_submittedBatchId = 0;
    std::optional<quint64> m_highlightCopyId;
    std::optional<QString> m_pendingHighlightText;
    std::optional<HistoryCut> m_historyCut;

    // Copy ids whose row is done, with the number of that outcome. A copy
    // history read that began after it and lists the copy as unused (its
    // task failed and gave the copy back) makes the row idle again.
    QHash<quint64, quint64> m_settledByHistory;
    quint64 m_outcomeSeq = 0;

    std::unique_ptr<LaunchMaterials> m_materials;
    std::unique_ptr<LaunchPreparations> m_preparations;
    std::unique_ptr<LaunchSettler> m_settler;
    std::unique_ptr<LaunchSubmitter> m_submitter;
};

