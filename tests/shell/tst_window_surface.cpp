// The window's backing store made and mapped while the window is built: the
// first paint then keeps that store and still paints the whole window.
#include "shell/WindowSurface.h"
#include "support/TestMain.h"

#include <QBackingStore>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <memory>

namespace {

// A window every pixel of which its own paint fills with one colour.
class Filled final : public QWidget
{
public:
    explicit Filled(QColor color)
        : m_color(color)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter(this).fillRect(rect(), m_color);
    }

private:
    QColor m_color;
};

const QImage *storeImage(QWidget &window)
{
    QBackingStore *store = window.backingStore();
    if (!store || !store->paintDevice() || store->paintDevice()->devType() != QInternal::Image)
        return nullptr;
    return static_cast<const QImage *>(store->paintDevice());
}

// Pixels of the store's picture that are not `color`.
int pixelsOtherThan(const QImage &image, QColor color)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int other = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            other += (row[x] & 0xffffff) != (color.rgb() & 0xffffff) ? 1 : 0;
    }
    return other;
}

} // namespace

class WindowSurfaceTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstPaintKeepsThePreparedStoreAndPaintsItAll()
    {
        Filled window(QColor(200, 30, 40));
        window.resize(640, 420);
        WindowSurface surface(&window);
        // The window's content is built meanwhile.
        auto *child = new Filled(QColor(200, 30, 40));
        child->setParent(&window);
        child->setGeometry(10, 10, 100, 50);
        if (!surface.finish())
            QSKIP("the kernel does not map memory ahead (MADV_POPULATE_WRITE, Linux 5.14)");
        const QImage *prepared = storeImage(window);
        QVERIFY(prepared);
        QCOMPARE(window.backingStore()->size(), QSize(640, 420));
        const uchar *bits = prepared->constBits();
        QCOMPARE(window.paints, 0);

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(window.paints > 0);
        const QImage *painted = storeImage(window);
        QVERIFY(painted);
        // The store made ahead is the one painted into, and all of it is.
        QCOMPARE(painted->constBits(), bits);
        QCOMPARE(pixelsOtherThan(*painted, QColor(200, 30, 40)), 0);
    }

    void windowResizedAfterwardsIsPaintedAtItsNewSize()
    {
        Filled window(QColor(20, 160, 90));
        window.resize(500, 300);
        WindowSurface surface(&window);
        window.resize(720, 480);
        surface.finish();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(window.paints > 0);
        const QImage *painted = storeImage(window);
        QVERIFY(painted);
        QCOMPARE(painted->size(), QSize(720, 480) * painted->devicePixelRatio());
        QCOMPARE(pixelsOtherThan(*painted, QColor(20, 160, 90)), 0);
    }

    void onlyWindowsHaveAStore()
    {
        QWidget window;
        auto *child = new QWidget(&window);
        QVERIFY(!WindowSurface(child).finish());
        QVERIFY(!WindowSurface(nullptr).finish());
        QVERIFY(!child->testAttribute(Qt::WA_WState_Created));
        QVERIFY(!window.testAttribute(Qt::WA_WState_Created));
    }

    // The helper still reading when its owner goes: the owner waits for it,
    // and the window, destroyed after, takes its store along.
    void endsBeforeTheWindowWhenNeverFinished()
    {
        auto window = std::make_unique<Filled>(QColor(1, 2, 3));
        window->resize(1200, 800);
        {
            WindowSurface surface(window.get());
        }
        window.reset();
    }
};

TESSARAN_TEST_MAIN(WindowSurfaceTest)

#include "tst_window_surface.moc"
