// The window's backing store made and mapped while the window is built, on
// X11 at a device pixel ratio of 1: the first paint then keeps that store and
// still paints the whole window. On every other platform and ratio the
// surface does nothing and the window paints as it would without it. The
// cases run in a child of this program on each platform, with a display
// server of the test's own (skipped where that server cannot start).
#include "shell/WindowSurface.h"
#include "support/PrivateDisplay.h"
#include "support/SelfAsChild.h"
#include "support/TestMain.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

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

// Whether the surface works where this child runs: the platform, at the
// ratio of the screen the window comes up on.
bool worksHere()
{
    return WindowSurface::worksOn(QGuiApplication::platformName(), qApp->devicePixelRatio());
}

// The window's first paint, whatever the machine's speed (a deadline only
// for a window that never comes).
bool firstPaintDone(Filled &window)
{
    return QTest::qWaitForWindowExposed(&window, 120000)
        && QTest::qWaitFor([&window] { return window.paints > 0; }, 120000);
}

// A stretch of the program's memory.
struct Pages
{
    const uchar *first = nullptr;
    std::size_t bytes = 0;
};

// The pages of `pages` the kernel has not mapped in (none: all resident).
int pagesNotMapped(const Pages &pages)
{
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(pages.first) & ~(page - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(pages.first) + pages.bytes;
    std::vector<unsigned char> resident((end - begin + page - 1) / page);
    if (mincore(reinterpret_cast<void *>(begin), end - begin, resident.data()) != 0)
        return -1;
    return int(std::count_if(resident.cbegin(), resident.cend(), [](unsigned char r) { return (r & 1) == 0; }));
}

// Whether this kernel maps memory ahead on request (as the surface's helper
// asks it to).
bool kernelMapsAhead()
{
#ifdef MADV_POPULATE_WRITE
    const auto page = std::size_t(sysconf(_SC_PAGESIZE));
    void *probe = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe == MAP_FAILED)
        return false;
    const bool maps = madvise(probe, page, MADV_POPULATE_WRITE) == 0;
    munmap(probe, page);
    return maps;
#else
    return false;
#endif
}

constexpr char childVariable[] = "TESSARAN_WINDOW_SURFACE_CHILD";

} // namespace

// The cases, run by the child on the platform it was given.
class WindowSurfaceCases final : public QObject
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
        const bool mapped = surface.finish();
        const uchar *bits = nullptr;
        if (!worksHere()) {
            // Nothing made ahead: no native window, no store.
            QVERIFY(!mapped);
            QVERIFY(!window.testAttribute(Qt::WA_WState_Created));
        } else if (!mapped) {
            QSKIP("the kernel does not map memory ahead (MADV_POPULATE_WRITE, Linux 5.14)");
        } else {
            const QImage *prepared = storeImage(window);
            QVERIFY(prepared);
            QCOMPARE(window.backingStore()->size(), QSize(640, 420));
            bits = prepared->constBits();
            std::printf("mapped ahead\n");
            std::fflush(stdout);
        }
        QCOMPARE(window.paints, 0);

        window.show();
        QVERIFY(firstPaintDone(window));
        // All of the store is painted; the one made ahead is the one painted
        // into.
        if (const QImage *painted = storeImage(window)) {
            if (bits)
                QCOMPARE(painted->constBits(), bits);
            QCOMPARE(pixelsOtherThan(*painted, QColor(200, 30, 40)), 0);
        } else {
            QVERIFY(!bits);
        }
    }

    void windowResizedAfterwardsIsPaintedAtItsNewSize()
    {
        Filled window(QColor(20, 160, 90));
        window.resize(500, 300);
        WindowSurface surface(&window);
        window.resize(720, 480);
        surface.finish();
        window.show();
        QVERIFY(firstPaintDone(window));
        if (const QImage *painted = storeImage(window)) {
            QCOMPARE(painted->size(), QSize(720, 480) * painted->devicePixelRatio());
            QCOMPARE(pixelsOtherThan(*painted, QColor(20, 160, 90)), 0);
        } else {
            QVERIFY(!worksHere());
        }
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
    // so every page of the store is mapped once the surface is gone, and the
    // window, destroyed after, takes its store along.
    void endsBeforeTheWindowWhenNeverFinished()
    {
        auto window = std::make_unique<Filled>(QColor(1, 2, 3));
        window->resize(1200, 800);
        std::optional<Pages> store;
        {
            WindowSurface surface(window.get());
            if (const QImage *image = storeImage(*window))
                store = Pages{image->constBits(), std::size_t(image->sizeInBytes())};
        }
        QCOMPARE(window->paints, 0);
        if (!worksHere()) {
            QVERIFY(!window->testAttribute(Qt::WA_WState_Created));
        } else if (!kernelMapsAhead()) {
            QSKIP("the kernel does not map memory ahead (MADV_POPULATE_WRITE, Linux 5.14)");
        } else {
            QVERIFY(store);
            QCOMPARE(pagesNotMapped(*store), 0);
        }
        window.reset();
    }
};

class WindowSurfaceTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void worksOn_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<bool>("works");
        QTest::newRow("X11") << QStringLiteral("xcb") << 1.0 << true;
        QTest::newRow("X11 at 2") << QStringLiteral("xcb") << 2.0 << false;
        QTest::newRow("X11 at 1.5") << QStringLiteral("xcb") << 1.5 << false;
        QTest::newRow("Wayland") << QStringLiteral("wayland") << 1.0 << false;
        QTest::newRow("Wayland with EGL") << QStringLiteral("wayland-egl") << 1.0 << false;
        QTest::newRow("offscreen") << QStringLiteral("offscreen") << 1.0 << false;
        QTest::newRow("minimal") << QStringLiteral("minimal") << 1.0 << false;
    }

    void worksOn()
    {
        QFETCH(QString, platform);
        QFETCH(double, ratio);
        QFETCH(bool, works);
        QCOMPARE(WindowSurface::worksOn(platform, ratio), works);
    }

    void onEachPlatform_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<int>("scale");
        QTest::addColumn<bool>("mapsAhead");
        QTest::newRow("offscreen") << QStringLiteral("offscreen") << 1 << false;
        QTest::newRow("xcb") << QStringLiteral("xcb") << 1 << true;
        QTest::newRow("xcb-scale2") << QStringLiteral("xcb") << 2 << false;
        QTest::newRow("wayland") << QStringLiteral("wayland") << 1 << false;
        QTest::newRow("wayland-scale2") << QStringLiteral("wayland") << 2 << false;
    }

    void onEachPlatform()
    {
        QFETCH(QString, platform);
        QFETCH(int, scale);
        QFETCH(bool, mapsAhead);
        const PrivateDisplay display(platform, scale);
        if (!display.isRunning())
            QSKIP(qPrintable(QStringLiteral("no %1 display here: %2").arg(platform, display.whyNot())));
        const ChildEnd end = runSelfAsChild(childVariable, "cases", display.environment(), 240000);
        const QByteArray told = "output:\n" + end.out + "\nerrors:\n" + end.err.right(6000);
        QVERIFY2(end.ended, told.constData());
        QVERIFY2(!end.err.contains("Sanitizer") && !end.err.contains("runtime error"), told.constData());
        QVERIFY2(end.exitCode == 0, told.constData());
        QVERIFY2(end.out.contains("Totals: "), told.constData());
        // Made ahead only where it works (unless the kernel cannot).
        if (!end.out.contains("MADV_POPULATE_WRITE"))
            QVERIFY2(end.out.contains("mapped ahead") == mapsAhead, told.constData());
    }
};

static int runCases(int argc, char *argv[]) TESSARAN_TEST_MAIN_BODY(WindowSurfaceCases)
static int runTests(int argc, char *argv[]) TESSARAN_TEST_MAIN_BODY(WindowSurfaceTest)

int main(int argc, char *argv[])
{
    if (!qgetenv(childVariable).isEmpty())
        return runCases(argc, argv);
    return runTests(argc, argv);
}

#include "tst_window_surface.moc"
