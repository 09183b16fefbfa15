#pragma once

#include "review/ReviewStore.h"
#include "review/ReviewTitle.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

struct GenJob;

// What the review desk's header and its frames' source lines read of the
// batch's jobs: their ids, accounts, labels and kinds of request. The texts
// made of them (the batch's title, its sources, each group's kind) are made
// again only when one of these changes, and each change counts a revision.
class ReviewJobShapes final
{
public:
    struct Shapes
    {
        // The kind of each job's request by group id.
        QHash<QString, ReviewTitle::Kind> kinds;
        QString title;
        std::optional<QString> sources;
        quint64 revision = 0;
    };

    // The shapes of the jobs, made again when they differ from the last ones.
    const Shapes &of(const QList<GenJob> &jobs);

    // A group's source line: its label, after its job's kind of request when
    // its job is known.
    static QString sourceLine(const ReviewStore::Group &group, const QHash<QString, ReviewTitle::Kind> &kinds);

private:
    struct JobShape
    {
        QUuid id;
        quint64 tpaId = 0;
        QString label;
        ReviewTitle::Kind kind = ReviewTitle::Kind::unknown;
        QString key;
    };

    QList<JobShape> m_jobs;
    Shapes m_shapes;
};
