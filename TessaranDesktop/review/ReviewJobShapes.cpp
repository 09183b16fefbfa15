/*
 * Keeps the texts derived from a batch's jobs and hands back the same ones until a job's id,
 * account, label or kind of request changes. of() compares, rebuilds and raises the revision, so a
 * reader can compare revisions instead of texts. sourceLine() holds no state and reads a kinds map
 * such as the one of() returns.
 */
#include "review/ReviewJobShapes.h"

#include "copywriting/CopyBatchStore.h"

#include <utility>

// The reference is to the member, so a later call with changed jobs alters what its holder sees.
const ReviewJobShapes::Shapes &ReviewJobShapes::of(const QList<GenJob> &jobs)
{
    // Revision 0 means nothing was made yet, so even an empty first list is built and gets
    // revision 1.
    bool same = m_shapes.revision > 0 && jobs.size() == m_jobs.size();
    for (qsizetype j = 0; same && j < jobs.size(); ++j) {
        const GenJob &job = jobs.at(j);
        const JobShape &shape = m_jobs.at(j);
        same = shape.id == job.id && shape.tpaId == job.tpaId && shape.label == job.label
            && shape.kind == ReviewTitle::kind(job.request);
    }
    if (same)
        return m_shapes;
    // A job seen before keeps its key.
    QHash<QUuid, QString> keys;
    keys.reserve(m_jobs.size());
    for (const JobShape &shape : std::as_const(m_jobs))
        keys.insert(shape.id, shape.key);
    QList<JobShape> shapes;
    Shapes texts;
    shapes.reserve(jobs.size());
    texts.kinds.reserve(jobs.size());
    for (const GenJob &job : jobs) {
        const auto known = keys.constFind(job.id);
        JobShape shape{job.id, job.tpaId, job.label, ReviewTitle::kind(job.request),
                       known != keys.cend() ? *known : ReviewStore::jobKey(job)};
        texts.kinds.insert(shape.key, shape.kind);
        shapes.append(std::move(shape));
    }
    texts.title = ReviewTitle::batchTitle(jobs);
    texts.sources = ReviewTitle::replicateSources(jobs);
    texts.revision = m_shapes.revision + 1;
    m_jobs = std::move(shapes);
    m_shapes = std::move(texts);
    return m_shapes;
}

QString ReviewJobShapes::sourceLine(const ReviewStore::Group &group, const QHash<QString, ReviewTitle::Kind> &kinds)
{
    const auto found = kinds.constFind(group.id);
    if (found == kinds.cend())
        return group.sourceLabel;
    return ReviewTitle::sourceLine(*found, group.sourceLabel);
}
