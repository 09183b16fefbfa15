/*
 * Puts a VideoLaunchView over a loopback back-end and records what the view reports: the ids
 * submitted, the requests for the review page and the pay services made. A case calls setUp(),
 * fills the back-end with sampleRows(), builds the view with makeView() and reloads the store. The
 * view's callbacks write into this object, so it must outlive the view.
 */
#pragma once

#include "accounts/HTTPAccountsService.h"
#include "credits/FakePayService.h"
#include "video/VideoLaunchView.h"
#include "videolaunch/LaunchFixture.h"

#include <QList>

#include <memory>

// A launch tab over the loopback launch back-end: accounts 1 and 2 ready
// (reference video, digital human), account 3 without a reference; copies
// 1, 2, 3 of those accounts, 40 spoken characters each (6 s, 60 credits).
struct LaunchViewFixture
{
    LaunchFixture f;
    std::shared_ptr<FakePayService> pay;
    int payServicesMade = 0;
    QList<quint64> submitted;
    int goReview = 0;

    void setUp()
    {
        // f comes first because the pay service holds a pointer to the clock of f.api; tearDown()
        // undoes the two in the opposite order.
        f.setUp();
        pay = std::make_shared<FakePayService>(&f.api->clock);
        payServicesMade = 0;
        submitted.clear();
        goReview = 0;
    }

    void tearDown()
    {
        pay.reset();
        f.tearDown();
    }

    // Fills the back-end only; a reload of the store then brings the three rows into a view.
    void sampleRows()
    {
        f.backend.copies = {LaunchBackend::copy(1, 1, LaunchFixture::spoken(40)),
                            LaunchBackend::copy(2, 2, LaunchFixture::spoken(40)),
                            LaunchBackend::copy(3, 3, LaunchFixture::spoken(40))};
        f.backend.readyAccount(1);
        f.backend.readyAccount(2);
        f.backend.prefs.insert(3, LaunchBackend::genPrefs(11, 21, 32, QStringLiteral("video"), 0));
    }

    VideoLaunchView::Context context(AccountsStore *accounts = nullptr)
    {
        VideoLaunchView::Context c;
        c.store = f.store.get();
        c.accounts = accounts;
        c.clock = &f.api->clock;
        // Captured by value, so the callback keeps the pay service alive even past pay.reset().
        std::shared_ptr<FakePayService> service = pay;
        c.payService = [this, service]() {
            ++payServicesMade;
            return std::static_pointer_cast<PayService>(service);
        };
        // The material pickers read the loopback back-end too.
        c.pickers.video = f.video;
        c.pickers.accounts = std::make_shared<HTTPAccountsService>(f.api->client);
        c.pickers.scriptedMode = false;
        return c;
    }

    std::unique_ptr<VideoLaunchView> makeView(AccountsStore *accounts = nullptr)
    {
        // The view is also the context object of both connections, so they end with it.
        auto view = std::make_unique<VideoLaunchView>(context(accounts));
        QObject::connect(view.get(), &VideoLaunchView::submitted, view.get(),
                         [this](quint64 id) { submitted.append(id); });
        QObject::connect(view.get(), &VideoLaunchView::goReviewRequested, view.get(), [this]() { ++goReview; });
        view->resize(1200, 800);
        return view;
    }
};
