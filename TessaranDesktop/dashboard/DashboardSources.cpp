/*
 * Answers the dashboard's reads by passing each one to the video, pay or copywriting service. The
 * three paged reads go through static coroutines that reshape the service's own result type into a
 * CountedPage, while the other four return the service's task as it is. Nothing is caught here, so
 * a service's exception reaches whoever awaits the task.
 */
#include "dashboard/DashboardSources.h"

#include "copywriting/CopywritingRecords.h"
#include "copywriting/CopywritingService.h"
#include "credits/PayService.h"
#include "videoservice/TaskRecords.h"
#include "videoservice/VideoRecords.h"
#include "videoservice/VideoService.h"

namespace {

// Shares ownership of the services, which keeps them alive for as long as a caller holds this
// object, even after their other owners have let go.
class ServiceSources final : public DashboardSources
{
public:
    ServiceSources(std::shared_ptr<VideoService> video, std::shared_ptr<PayService> pay,
                   std::shared_ptr<CopywritingService> copy)
        : m_video(std::move(video))
        , m_pay(std::move(pay))
        , m_copy(std::move(copy))
    {
    }

    QCoro::Task<CountedPage<TaskListItem>> tasks(int page, int size, CancelToken cancel) override
    {
        return tasksOf(m_video, page, size, std::move(cancel));
    }

    QCoro::Task<CountedPage<BillItem>> bills(int page, int size, CancelToken cancel) override
    {
        return billsOf(m_pay, page, size, std::move(cancel));
    }

    QCoro::Task<CountedPage<HistoryRow>> copies(int page, int size, CancelToken cancel) override
    {
        return copiesOf(m_copy, page, size, std::move(cancel));
    }

    QCoro::Task<QList<RefItem>> references(CancelToken cancel) override
    {
        // No coroutine here holds the service, so the caller has to keep this object until the
        // task ends; the store's loadReferences does so by carrying the sources in its own frame.
        // The same goes for avatars, genPrefs and defaultAvatar.
        return m_video->listReferenceHistory(0, std::move(cancel));
    }

    QCoro::Task<QList<AvatarItem>> avatars(CancelToken cancel) override
    {
        return m_video->listAvatars(std::move(cancel));
    }

    QCoro::Task<GenPrefs> genPrefs(quint64 tpaId, CancelToken cancel) override
    {
        return m_video->fetchGenPrefs(tpaId, std::move(cancel));
    }

    QCoro::Task<quint64> defaultAvatar(quint64 tpaId, CancelToken cancel) override
    {
        return m_video->fetchAccountDefaultAvatar(tpaId, std::move(cancel));
    }

private:
    // Static, with the service taken by value: the coroutine frame owns a reference of its own, so
    // the read can finish after this object is gone.
    static QCoro::Task<CountedPage<TaskListItem>> tasksOf(std::shared_ptr<VideoService> video, int page, int size,
                                                         CancelToken cancel)
    {
        TaskListRes res = co_await video->listTasksCounted(page, size, std::move(cancel));
        co_return CountedPage<TaskListItem>{std::move(res.list), res.total};
    }

    static QCoro::Task<CountedPage<BillItem>> billsOf(std::shared_ptr<PayService> pay, int page, int size,
                                                     CancelToken cancel)
    {
        BillListWire wire = co_await pay->bills(page, size, std::move(cancel));
        // The service's count becomes the page's total, which may exceed the list itself, as with
        // a page of 50 bills out of 120.
        co_return CountedPage<BillItem>{std::move(wire.list), wire.count};
    }

    // The whole history, unnarrowed: the copy list with its total.
    static QCoro::Task<CountedPage<HistoryRow>> copiesOf(std::shared_ptr<CopywritingService> copy, int page, int size,
                                                        CancelToken cancel)
    {
        FilteredHistory answer = co_await copy->listFiltered(0, page, size, QList<qint64>(), 0, QString(),
                                                             std::move(cancel));
        co_return CountedPage<HistoryRow>{std::move(answer.rows), answer.total};
    }

    std::shared_ptr<VideoService> m_video;
    std::shared_ptr<PayService> m_pay;
    std::shared_ptr<CopywritingService> m_copy;
};

} // namespace

std::shared_ptr<DashboardSources> DashboardSources::servicesOf(std::shared_ptr<VideoService> video,
                                                               std::shared_ptr<PayService> pay,
                                                               std::shared_ptr<CopywritingService> copy)
{
    return std::make_shared<ServiceSources>(std::move(video), std::move(pay), std::move(copy));
}
