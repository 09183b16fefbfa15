#pragma once

#include "accounts/TPAccount.h"

#include <QList>
#include <QString>

// The quantities the form's menu offers.
inline constexpr qint64 kInviteQuantityOptions[] = {1, 2, 3, 5, 10, 20};

// The quantity menu's title: "数量 N(跟备注名)" with the number of names typed
// (at most 20), else "数量 " and the stored quantity.
QString quantityTitle(const QString &labelInput, qint64 qty);
// The account menu's title: "不指定账号" for 0 or an id not among accounts,
// else the nickname, cut to 6 characters and "…" when longer.
QString accountTitle(quint64 targetTpaId, const QList<TPAccount> &accounts);
// The pager's text: "第 i / n 张", and " · " with the current label when it has one.
QString pagerText(int codeIndex, const QList<QString> &labels);
