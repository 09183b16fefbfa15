#include "dashboard/DashboardSources.h"

#include "copywriting/CopywritingRecords.h"
#include "copywriting/CopywritingService.h"
#include "credits/PayService.h"
#include "videoservice/TaskRecords.h"
#include "videoservice/VideoRecords.h"
#include "videoservice/VideoService.h"

namespace {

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

    QCoro::Task<QList<TaskListItem>> tasks(int page, int size, CancelToken cancel) override
    {
        return m_video->listTasks(page, size, std::move(cancel));
    }

    QCoro::Task<QList<BillItem>> bills(int page, int size, CancelToken cancel) override
    {
        return billsOf(m_pay, page, size, std::move(cancel));
    }

    QCoro::Task<QList<HistoryRow>> copies(int page, int size, CancelToken cancel) override
    {
        return m_copy->list(0, page, size, std::move(cancel));
    }

    QCoro::Task<QList<RefItem>> references(CancelToken cancel) override
    {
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
    static QCoro::Task<QList<BillItem>> billsOf(std::shared_ptr<PayService> pay, int page, int size,
                                               CancelToken cancel)
    {
        const BillListWire wire = co_await pay->bills(page, size, std::move(cancel));
        auto list = wire.list;
        co_return list;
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
