#pragma once

#include "review/ReviewStore.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

struct GenJob;
struct GenRequest;

// The short texts of the review desk, made from a copy batch, the review
// store's groups and its paging counters. Pure functions.
namespace ReviewTitle {

enum class Kind { replicate, idea, random, unknown };

// Copies every generation job yields.
inline constexpr int kCopiesPerJob = 3;

Kind kind(const GenRequest &request);
QStringList distinctLabels(const QList<GenJob> &jobs);
QString batchTitle(const QList<GenJob> &jobs);
QString mixedTitle(const QList<GenJob> &jobs, const QStringList &labels, int accounts, int perAccount);
std::optional<QString> replicateSources(const QList<GenJob> &jobs);
QString sourceLine(Kind kind, const QString &label);
QString pendingChipText(int count, bool paged);
QString generatingText(int done, int jobs);
QString failedSuffix(int failed);
QString loadedText(int loaded, std::optional<int> total);
QString loadMoreText(int loaded, std::optional<int> total);
// (accounts, pending cards) of the groups below the visible area whose
// account has no confirmed card among the given groups.
std::pair<int, int> belowViewportCounts(const QList<ReviewStore::Group> &groups, const QSet<QString> &belowIds);
std::optional<QString> scrollHintText(int accounts, int pending);
QString groupStatusText(const ReviewStore::Group &group);

} // namespace ReviewTitle
