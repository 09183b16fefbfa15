// The picture decoder's bound, checked against what decodes really take.
//
// Input: a first byte that chooses how the picture is asked for (bit 0: a
// file the user picked; bits 1-3: the box it is drawn in, or none; bit 4:
// the box covered rather than fitted), then the picture's bytes.
//
// Oracles, with the bounds scaled down (a picture of at most 1024 x 1024
// pixels, 6 bytes each for its decode, as the program's 4096 x 4096 has) so
// that a run explores many decodes a second:
// - no input the bound admits decodes above it: while SafeImage decodes, the
//   bytes allocated beyond those held before never exceed maxDecodeBytes, but
//   for the decoders' own bookkeeping (kBookkeeping: tables, row buffers,
//   the reader's state; the pictures are counted in full);
// - a picture refused for its size is refused before it is decoded: nothing
//   but that bookkeeping is allocated;
// - the cost read from the headers alone (decodeBytes, which the picture
//   cache plans by) is never below what the decode takes, where it is told;
// - a picture comes with no refusal, and a refusal with no picture.
// What is allocated is counted by the sanitizer's allocation hooks, on
// every thread (Qt's smooth scaling may use its pool).
//
// Seeds: run once with TESSARAN_FUZZ_SEEDS=<folder> and the folder gets a
// few pictures of each format the decoder reads (scripts/fuzz.sh does).
//
// A hang is an input that keeps the processor long, not one that waits its
// turn on a busy machine: libFuzzer's -timeout counts wall time, which load
// stretches many times over. So a watchdog thread counts the processor time
// the process spent (on every thread) since the input began and ends the run
// once it passes TESSARAN_FUZZ_CPU_SECONDS (60 unless set: the slowest inputs
// seen take under 3 s alone, and Qt may scale a picture on several threads at
// once), the input kept as a crash; scripts/fuzz.sh leaves -timeout as a far
// longer backstop for an input that waits on something without using the
// processor.

#include "client/SafeImage.h"
#include "support/ImageSamples.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>

#include <sanitizer/allocator_interface.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace {

constexpr qint64 kFuzzMaxPixels = qint64(1024) * 1024;
constexpr qint64 kFuzzMaxDecodeBytes = kFuzzMaxPixels * 6;
// What decoders allocate beside the pictures counted: never near a
// picture's size at these bounds.
constexpr qint64 kBookkeeping = qint64(1) * 1024 * 1024;

std::atomic<qint64> g_live{0};
std::atomic<qint64> g_peak{0};

void onAllocate(const volatile void *, size_t size)
{
    const qint64 now = g_live.fetch_add(qint64(size), std::memory_order_relaxed) + qint64(size);
    qint64 seen = g_peak.load(std::memory_order_relaxed);
    while (now > seen && !g_peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
}

void onFree(const volatile void *pointer)
{
    // Called before the block is given back: its size is still known.
    g_live.fetch_sub(qint64(__sanitizer_get_allocated_size(const_cast<const void *>(pointer))),
                     std::memory_order_relaxed);
}

// The processor time one input may take, unless TESSARAN_FUZZ_CPU_SECONDS
// says otherwise.
constexpr double kDefaultCpuSeconds = 60;

// The process's processor time when the input being tried began; -1
// between inputs.
std::atomic<qint64> g_inputStartNs{-1};

qint64 processCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Ends the run, as a crash of the input being tried, once that input has
// taken more than `seconds` of processor time. The thread allocates nothing
// while it watches (the allocation hooks count every thread).
void watchProcessorTime(double seconds)
{
    const auto limitNs = qint64(seconds * 1e9);
    std::thread([seconds, limitNs] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const qint64 start = g_inputStartNs.load();
            // The same input still: one begun since is not charged for the last.
            if (start >= 0 && processCpuNs() - start > limitNs && g_inputStartNs.load() == start) {
                std::fprintf(stderr, "an input took more than %g s of processor time: a hang\n", seconds);
                std::abort();
            }
        }
    }).detach();
}

const QSize kBoxes[8] = {QSize(), QSize(16, 16), QSize(64, 48), QSize(132, 132),
                         QSize(360, 360), QSize(1000, 1000), QSize(2000, 300), QSize(300, 2000)};

SafeImage::DecodeOptions optionsOf(quint8 mode)
{
    SafeImage::DecodeOptions options;
    options.pickedFile = mode & 1;
    options.box = kBoxes[(mode >> 1) & 7];
    options.boxMode = (mode & 16) ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio;
    options.maxPixels = kFuzzMaxPixels;
    options.maxDecodeBytes = kFuzzMaxDecodeBytes;
    return options;
}

[[noreturn]] void fail(const char *what, const QByteArray &bytes, const SafeImage::DecodeOptions &options,
                       qint64 allocated, qint64 cost)
{
    std::fprintf(stderr,
                 "picture bound broken: %s\n  %lld bytes of %s, box %dx%d (%s), picked %d\n"
                 "  allocated %lld bytes while decoding; cost read from the headers %lld; bound %lld\n",
                 what, qlonglong(bytes.size()), SafeImage::pickedFileFormat(bytes).constData(), options.box.width(),
                 options.box.height(), options.boxMode == Qt::KeepAspectRatio ? "fitted" : "covered",
                 int(options.pickedFile), qlonglong(allocated), qlonglong(cost), qlonglong(options.maxDecodeBytes));
    std::abort();
}

// A picture of the kind a writer makes, for the seeds and the first reads.
QByteArray written(const QImage &image, const char *format, bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(50);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

QImage pattern(QSize size, QImage::Format format)
{
    QImage image(size, format);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(x * 7, y * 5, (x ^ y) & 0xFF, 128 + (x & 127)));
    return image;
}

void writeSeeds(const QString &folder)
{
    QDir().mkpath(folder);
    QList<QByteArray> pictures;
    for (const QSize size : {QSize(8, 8), QSize(300, 200), QSize(1000, 1000)}) {
        const QImage argb = pattern(size, QImage::Format_ARGB32);
        const QImage rgb = argb.convertToFormat(QImage::Format_RGB32);
        pictures.append(written(argb, "png"));
        pictures.append(written(argb.convertToFormat(QImage::Format_RGBA64), "png"));
        pictures.append(written(argb.convertToFormat(QImage::Format_Indexed8), "png"));
        pictures.append(written(rgb, "jpeg"));
        pictures.append(written(rgb, "jpeg", true));
        pictures.append(written(argb.convertToFormat(QImage::Format_Grayscale8), "jpeg"));
        pictures.append(written(argb, "bmp"));
    }
    pictures.append(ImageSamples::progressiveCMYKJPEG(512, 512));
    pictures.append(ImageSamples::progressiveCMYKJPEG(1024, 1024));
    pictures.append(ImageSamples::blackPNG(1024, 1024, 16));
    pictures.append(ImageSamples::tinyGIF());
    int n = 0;
    for (const QByteArray &picture : std::as_const(pictures)) {
        if (picture.isEmpty())
            continue;
        for (const quint8 mode : {quint8(0), quint8(1), quint8(2 * 3), quint8(2 * 4 + 16), quint8(2 * 6 + 1)}) {
            QFile file(QStringLiteral("%1/seed-%2").arg(folder).arg(n++, 3, 10, QLatin1Char('0')));
            if (file.open(QIODevice::WriteOnly))
                file.write(QByteArray(1, char(mode)) + picture);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    QCoreApplication::setAttribute(Qt::AA_DisableSessionManager);
    if (qEnvironmentVariableIsSet("TESSARAN_FUZZ_SEEDS"))
        writeSeeds(qEnvironmentVariable("TESSARAN_FUZZ_SEEDS"));
    // Each reader's first use (plug-ins loaded, tables built) before any
    // decode is counted.
    for (const char *format : {"png", "jpeg", "bmp"}) {
        SafeImage::DecodeOptions options;
        options.pickedFile = true;
        options.box = QSize(4, 4);
        SafeImage::decode(written(pattern(QSize(64, 64), QImage::Format_RGB32), format), options);
    }
    bool given = false;
    const double seconds = qEnvironmentVariable("TESSARAN_FUZZ_CPU_SECONDS").toDouble(&given);
    watchProcessorTime(given && seconds > 0 ? seconds : kDefaultCpuSeconds);
    __sanitizer_install_malloc_and_free_hooks(onAllocate, onFree);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    g_inputStartNs.store(processCpuNs());
    struct InputEnd
    {
        ~InputEnd() { g_inputStartNs.store(-1); }
    } inputEnd;
    const SafeImage::DecodeOptions options = optionsOf(data[0]);
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const qint64 cost = SafeImage::decodeBytes(bytes, options);

    const qint64 before = g_live.load();
    g_peak.store(before);
    const SafeImage::Decoded decoded = SafeImage::decodeChecked(bytes, options);
    const qint64 allocated = g_peak.load() - before;

    if (allocated > options.maxDecodeBytes + kBookkeeping)
        fail("a decode allocated more than the bound", bytes, options, allocated, cost);
    if (decoded.refusal == SafeImage::Refusal::tooLarge && allocated > kBookkeeping)
        fail("a picture refused for its size was decoded", bytes, options, allocated, cost);
    if (cost >= 0 && allocated - kBookkeeping > cost)
        fail("a decode allocated more than its headers tell", bytes, options, allocated, cost);
    if (decoded.image.isNull() == (decoded.refusal == SafeImage::Refusal::none))
        fail("a picture and its refusal disagree", bytes, options, allocated, cost);
    return 0;
}
