#pragma once

#include <QDateTime>
#include <QString>

#include <exception>
#include <optional>

// Short texts of the assets library. Pure functions; none fails.

// The caption of a scene image's standardization state.
QString standardizeStatusText(std::optional<qint64> status);

// Whole days left until a pending settlement's deadline: none without a
// deadline, at least 1 while it lies ahead, 0 when it is now or past.
std::optional<qint64> settleDaysLeft(const std::optional<QDateTime> &until, const QDateTime &now);

// "实扣 <cost> 词元", or "实扣 --" when the cost is absent or below 1.
QString settledCostText(std::optional<qint64> cost);

// The user text of any error of the assets library: a business error's
// message made presentable, else "网络异常,请重试".
QString assetsErrorMessage(const std::exception &error);
QString assetsErrorMessage(const std::exception_ptr &error);

// The error text of a proposed scene name (trimmed; 1 to 32 Unicode
// scalars), or none when it is acceptable.
std::optional<QString> validateSceneName(const QString &name);

// What a scene action says when its scene has left the list meanwhile (a
// re-read without it): a rename names the new name it could not save.
enum class SceneGoneAction { rename, setDefault };
QString sceneGoneText(SceneGoneAction action, const QString &unsavedName = QString());
