#pragma once

// What the square's card-grid benchmarks share: their cover picture, the
// pages of cards their store is given, and the loopback server of covers on
// its own thread (serving is not the main thread's work).

#include "client/Spawn.h"
#include "square/SquareStore.h"
#include "support/TestServer.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QObject>
#include <QPainter>
#include <QThread>

#include <memory>

namespace SquareBench {

// A 1080 x 1920 JPEG cover.
inline QByteArray portraitJpeg()
{
    QImage image(1080, 1920, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, 1080, 1920);
    gradient.setColorAt(0, QColor(40, 90, 160));
    gradient.setColorAt(1, QColor(200, 120, 60));
    p.fillRect(image.rect(), gradient);
    for (int i = 0; i < 40; ++i)
        p.fillRect(QRect((i * 97) % 1000, (i * 191) % 1800, 80, 120), QColor((i * 37) % 255, (i * 53) % 255, 128));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(85);
    writer.write(image);
    return bytes;
}

// A page of pageSize cards out of pages, each with its own cover address
// under base.
inline QCoro::Task<SquareCardPage> page(QUrl base, SquareQuery query, int pages, int pageSize)
{
    SquareCardPage page;
    for (int i = 0; i < pageSize; ++i) {
        const qint64 n = (query.page - 1) * pageSize + i;
        SquareCard card;
        card.itemId = QStringLiteral("74120000") + QString::number(n);
        card.title = QStringLiteral("面试官最爱问的五个问题,第 %1 条爆款视频的标题很长很长").arg(n);
        card.author = QStringLiteral("作者") + QString::number(n);
        card.coverURL = base.toString() + QStringLiteral("/cover/") + QString::number(n) + QStringLiteral(".jpg");
        card.duration = 46 + n;
        card.fansCnt = 12345 * n;
        card.playCount = 987654;
        card.diggCount = 4321;
        page.cards.append(card);
    }
    page.total = pages * pageSize;
    page.totalKind = QStringLiteral("exact");
    page.scanExhausted = true;
    co_return page;
}

inline QCoro::Task<QList<SquareTagGroup>> noTags(CancelToken)
{
    co_return QList<SquareTagGroup>{};
}

inline QCoro::Task<QString> noPreview(QString, CancelToken)
{
    co_return QString();
}

// A store over pages of pageSize cards out of pages (their covers under
// base), booted with one account.
inline std::unique_ptr<SquareStore> bootedStore(QUrl base, int pages, int pageSize)
{
    auto store = std::make_unique<SquareStore>(
        noTags, [base, pages, pageSize](SquareQuery q, CancelToken) { return page(base, std::move(q), pages, pageSize); },
        [](const TPAccount &) { return SquareStore::AccountTags{}; }, noPreview);
    TPAccount account;
    account.id = 1;
    spawn(store->boot({account}), "bench.boot");
    return store;
}

// A loopback server answering every request with one JPEG, on its own thread.
class CoverServer final
{
public:
    explicit CoverServer(QByteArray jpeg)
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            &m_context,
            [this, jpeg] {
                m_server = new TestServer();
                m_server->setHandler([jpeg](const TestServer::RecordedRequest &) {
                    return TestServer::Response::make(200, jpeg, "image/jpeg");
                });
            },
            Qt::BlockingQueuedConnection);
    }
    ~CoverServer()
    {
        QMetaObject::invokeMethod(&m_context, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    CoverServer(const CoverServer &) = delete;
    CoverServer &operator=(const CoverServer &) = delete;

    QUrl baseUrl() const { return m_server->baseUrl(); }

private:
    QThread m_thread;
    QObject m_context;
    TestServer *m_server = nullptr;
};

} // namespace SquareBench
