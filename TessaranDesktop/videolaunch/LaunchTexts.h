#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

struct TPAccount;

// User texts of the launch tab. Pure functions; numbers are plain decimal
// digits without grouping.

// The name a launch row shows for its account: the roster's nickname when
// the roster has the account and the nickname is not empty, else the copy
// history's nickname when not empty, else "账号 " and the id.
QString accountDisplayName(quint64 tpaId, const TPAccount *account, const std::optional<QString> &nickname);

// "参考视频 · <title>", or "参考视频" without a title.
QString referenceVideoLabel(const std::optional<QString> &title);
// "参考场景 · <name>", or "参考场景" without a name.
QString referenceSceneLabel(const std::optional<QString> &name);

// The banner about rows whose account has no default digital human.
QString noAvatarNotice(int accountCount, int rowCount);

// The banner over a list whose copy history read ended early: `read` of
// the history's announced `total` copies were read.
QString historyCutNotice(qint64 read, qint64 total);

// Title of the reference-failure notice for a row of the named account.
QString refFailureTitle(const QString &accountName);
// Body of that notice: the failure message (or the link fallback), then
// whether the other rows are affected.
QString refFailureBody(const QString &message, int otherRows);

// The failure text of a reference the back-end could not fetch.
QString referenceFetchFailedText();

// The failure of a submit attempt that ended without an outcome.
QString lostSubmitText();

// A row whose task creation lost its answer, while the task list is checked:
// the include cell's status, and the two lines of its estimate cell.
QString checkingStatusText();
QString checkingEstimateHead();
QString checkingEstimateDetail();

// A row whose lost creation could not be checked: the include cell's status,
// the two lines of its estimate cell, and the notice with its release button.
QString unverifiedStatusText();
QString unverifiedEstimateHead();
QString unverifiedEstimateDetail();
QString unverifiedNoticeTitle(const QString &accountName);
QString unverifiedNoticeBody(bool readsGoOn);
QString unverifiedReleaseText();
// The confirmation before an unverified copy is released: its title, its
// body naming the copy and its account, and its confirming button.
QString releaseConfirmTitle();
QString releaseConfirmBody(const QString &copyTitle, const QString &accountName);
QString releaseConfirmOkText();
