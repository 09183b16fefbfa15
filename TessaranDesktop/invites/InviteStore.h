#pragma once

#include "client/CancelToken.h"
#include "client/Clock.h"
#include "client/Lifetime.h"
#include "invites/InviteService.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class TextClipboard;

// A code ready to show in the pager.
struct InviteCode
{
    QString token;
    QString label;  // may be empty
    QString base64; // the QR picture as received (base64 PNG), kept for export
    QImage image;   // decoded from base64; null when there is none
    QString url;    // the link as received; may be empty

    // The link trimmed, when it begins with "https://" or "http://".
    std::optional<QString> validURL() const;
    bool hasImage() const { return !image.isNull(); }
};

// The names typed into the form: split at "," "、" ";" and line feed, carriage
// return and tab; each trimmed of spaces; empty pieces dropped.
QStringList splitInviteLabels(const QString &text);

// The proposed file name of a code's export: "邀请码-" and the label, else the
// token's first 8 characters, and ".png".
QString inviteExportName(const InviteCode &code);
// A file name that stays inside its folder: "/", "\", NUL and control
// characters become "_", leading dots go, and the name is cut to at most
// maxBytes UTF-8 bytes at a character boundary, its extension kept.
QString sanitizedFileName(const QString &name, int maxBytes = 200);
// "<private temporary folder>/vusk-uitest-invite/<fileName>" (the folder made
// private on the way); none without a private folder. root replaces the
// private temporary folder (tests).
std::optional<QString> scriptedInviteExportPath(const QString &fileName, const QString &root = QString());

// The store behind the invite panel: the active codes kept fresh by a
// throttled load and a poll that runs while a code is pending, the form, the
// codes shown in the pager, and the error and notice texts. Main thread only.
//
// An answer of new codes shows no more codes than were asked for; each QR
// picture is decoded off the main thread at the size it is shown at, through
// the picture decoder's bound (a picture beyond it is refused before it is
// decoded). The notice says when the answer held more codes or a picture was
// not shown.
//
// Hold it by std::shared_ptr: create and resend keep the store to their end
// and run on the sign-in period's token, so a revoke is never left without
// its replacement when the screen goes; reveal and the poll run on the
// store's own lifetime.
class InviteStore final : public QObject, public std::enable_shared_from_this<InviteStore>
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InviteStore)

public:
    // Asks where an exported picture goes, given the proposed file name; none
    // when the user cancels. It may run a modal dialog: the store may be gone
    // when it returns.
    using ExportPicker = std::function<std::optional<QString>(const QString &proposedName)>;

    static constexpr qint64 defaultMinRefreshIntervalMs = 5000;
    static constexpr qint64 defaultPollIntervalMs = 15000;
    static constexpr qint64 maxCodesPerCreate = 20;
    // The side of the box a code's QR picture is shown in (pixels): each
    // picture is decoded boxed to it.
    static constexpr int qrPictureSide = 132;

    // The pictures of an answer that are not shown: refused for their size
    // by the decoder's bound, or not readable.
    struct RefusedPictures
    {
        qsizetype tooLarge = 0;
        qsizetype unreadable = 0;
    };

    // clock: required, the period's.
    explicit InviteStore(std::shared_ptr<InviteService> service, Clock *clock, QObject *parent = nullptr);
    ~InviteStore() override;

    // Plain settings.
    void setClipboard(std::shared_ptr<TextClipboard> clipboard);
    void setExportPicker(ExportPicker picker) { m_exportPicker = std::move(picker); }
    // The token create and resend run on (by default one never cancelled).
    void setPeriodToken(CancelToken token) { m_periodToken = std::move(token); }
    qint64 minRefreshIntervalMs = defaultMinRefreshIntervalMs;
    qint64 pollIntervalMs = defaultPollIntervalMs;

    const QList<InviteItem> &rows() const { return m_rows; }
    qint64 total() const { return m_total; }
    bool loading() const { return m_loading; }
    bool creating() const { return m_creating; }
    bool revealing() const { return m_revealing; }
    const std::optional<QString> &errorMsg() const { return m_errorMsg; }
    const std::optional<QString> &notice() const { return m_notice; }
    const QList<InviteCode> &codes() const { return m_codes; }
    int codeIndex() const { return m_codeIndex; }
    qint64 revealSeq() const { return m_revealSeq; }
    const QString &labelInput() const { return m_labelInput; }
    qint64 qty() const { return m_qty; }
    quint64 targetTpaId() const { return m_targetTpaId; }
    std::optional<QDateTime> lastLoadedAt() const { return m_lastLoadedAt; }
    int throttledSkips() const { return m_throttledSkips; }
    bool isPolling() const { return m_pollToken.has_value(); }
    // Rises whenever rows change (a load whose answer equals them changes nothing).
    quint64 rowsRevision() const { return m_rowsRevision; }

    void setLabelInput(const QString &text);
    void setQty(qint64 qty);
    void setTargetTpaId(quint64 id);
    void clearErrorMsg();
    void clearNotice();

    // Loads the active codes: skipped (and counted) when unforced and the
    // last load ended less than minRefreshIntervalMs ago; skipped while a
    // load runs, except that a forced one then runs once after it. cancel
    // defaults to the store's lifetime; a cancelled load only clears loading.
    QCoro::Task<void> refresh(bool force, std::optional<CancelToken> cancel = std::nullopt);
    // Starts the poll unless it runs: a pass (unforced refresh) and, while a
    // code is pending (status 1 or 2), another pass pollIntervalMs later.
    void startPolling();
    void stopPolling();

    QCoro::Task<void> create();
    QCoro::Task<void> resend(InviteItem item);
    QCoro::Task<void> reveal(InviteItem item, bool thenCopyLink);

    void selectCode(int index);
    std::optional<InviteCode> currentCode() const;
    void copyCurrentLink();
    // Asks the picker where, then writes the current code's picture there:
    // all of it on disk in the file's place, or the file as it was and the
    // notice "导出失败,换个位置再试" ("导出失败,磁盘空间不足,换个位置再试" on a
    // full disk). The picked file's folder must be there.
    void exportCurrentCode();

Q_SIGNALS:
    // Anything the panel shows changed.
    void changed();
    // New codes replaced the pager's (revealSeq rose).
    void revealSeqChanged();

private:
    QCoro::Task<void> runPoll(CancelToken token, quint64 generation);
    // The codes in the pager, their pictures decoded; none when the store
    // went meanwhile.
    QCoro::Task<std::optional<RefusedPictures>> showCodes(QList<InviteCode> codes);
    // After a create or resend answered: the new codes in the pager (no more
    // than asked) with the notice, which also says what of the answer is not
    // shown, then a forced load; fromForm also empties the names field (and
    // an empty answer clears the notice).
    QCoro::Task<void> finishCreating(QList<InviteItem> created, qsizetype asked, QString notice, bool fromForm,
                                     CancelToken token);
    // With a failure: clears the busy flag, showing the failure unless it is
    // a cancellation, and returns true; without one, false.
    bool endBusy(bool InviteStore::*flag, const std::exception_ptr &failure);
    bool anyPending() const;
    void setLoading(bool value);
    void setErrorFrom(const std::exception_ptr &error);
    void restartPollingIfShown();

    Lifetime m_lifetime;
    std::shared_ptr<InviteService> m_service;
    Clock *m_clock;
    std::shared_ptr<TextClipboard> m_clipboard;
    ExportPicker m_exportPicker;
    CancelToken m_periodToken;

    QList<InviteItem> m_rows;
    quint64 m_rowsRevision = 0;
    qint64 m_total = 0;
    bool m_loading = false;
    bool m_creating = false;
    bool m_revealing = false;
    std::optional<QString> m_errorMsg;
    std::optional<QString> m_notice;
    QList<InviteCode> m_codes;
    int m_codeIndex = 0;
    qint64 m_revealSeq = 0;
    QString m_labelInput;
    qint64 m_qty = 1;
    quint64 m_targetTpaId = 0;

    std::optional<QDateTime> m_lastLoadedAt;
    int m_throttledSkips = 0;
    bool m_rerunForced = false;
    std::optional<CancelToken> m_pollToken;
    quint64 m_pollGeneration = 0;
    // Between startPolling and stopPolling: the panel is shown.
    bool m_pollWanted = false;
};
