#pragma once

#include "client/CancelToken.h"
#include "client/CountedPages.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QtGlobal>

#include <memory>

class CopywritingService;
class PayService;
class VideoService;
struct BillItem;
struct GenPrefs;
struct HistoryRow;
struct RefItem;
struct AvatarItem;
struct TaskListItem;

// The reads of one dashboard refresh, each throwing APIError like the
// service it goes to. The store's own are the three services of its period
// (servicesOf); tests may count or script them.
class DashboardSources
{
public:
    virtual ~DashboardSources() = default;

    // The three paged reads: a page, with the number of records the
    // back-end announces over all pages (none when it announces none).
    virtual QCoro::Task<CountedPage<TaskListItem>> tasks(int page, int size, CancelToken cancel) = 0;
    virtual QCoro::Task<CountedPage<BillItem>> bills(int page, int size, CancelToken cancel) = 0;
    // Every account's copies.
    virtual QCoro::Task<CountedPage<HistoryRow>> copies(int page, int size, CancelToken cancel) = 0;
    // Every account's reference materials.
    virtual QCoro::Task<QList<RefItem>> references(CancelToken cancel) = 0;
    virtual QCoro::Task<QList<AvatarItem>> avatars(CancelToken cancel) = 0;
    virtual QCoro::Task<GenPrefs> genPrefs(quint64 tpaId, CancelToken cancel) = 0;
    virtual QCoro::Task<quint64> defaultAvatar(quint64 tpaId, CancelToken cancel) = 0;

    static std::shared_ptr<DashboardSources> servicesOf(std::shared_ptr<VideoService> video,
                                                        std::shared_ptr<PayService> pay,
                                                        std::shared_ptr<CopywritingService> copy);
};
