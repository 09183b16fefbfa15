#include "shell/StartupTrace.h"
#include "support/TestMain.h"

#include <QPainter>
#include <QPointer>
#include <QTemporaryFile>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace {

// What the process writes to stderr while it lives: the trace's lines.
class StderrCapture final
{
public:
    StderrCapture()
    {
        QVERIFY(m_file.open());
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }

    ~StderrCapture() { restore(); }

    QList<QByteArray> lines()
    {
        std::fflush(stderr);
        QFile file(m_file.fileName());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> out;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                out.append(line);
        }
        return out;
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

    QTemporaryFile m_file;
    int m_saved = -1;
};

// Queues work for after the window's first paint, as the program queues its
// launch work: seen by an application filter installed after the watch
// (which therefore sees each event first).
class QueuesWorkAtFirstPaint final : public QObject
{
public:
    explicit QueuesWorkAtFirstPaint(QWidget *window)
        : m_window(window)
    {
        qApp->installEventFilter(this);
    }
    ~QueuesWorkAtFirstPaint() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_queued && event->type() == QEvent::Paint && watched == m_window) {
            m_queued = true;
            QMetaObject::invokeMethod(
                qApp, [] { std::fprintf(stderr, "queued-work\n"); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    QWidget *m_window;
    bool m_queued = false;
};

// A window part counting its paints.
class CountsPaints final : public QWidget
{
public:
    using QWidget::QWidget;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter(this).fillRect(rect(), Qt::white);
    }
};

qsizetype indexOf(const QList<QByteArray> &lines, const QByteArray &line)
{
    return lines.indexOf(line);
}

} // namespace

class StartupTraceTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Read once per process, on first use.
        qputenv("TESSARAN_STARTUP_TRACE", "1");
        QVERIFY(StartupTrace::enabled());
    }

    // The frame is out when the repaint that painted it has flushed: work
    // queued during that repaint runs after the line, not before it.
    void firstFrameIsToldBeforeWorkQueuedByThePaint()
    {
        StderrCapture capture;
        QWidget window;
        window.resize(400, 300);
        auto *part = new CountsPaints(&window);
        part->setGeometry(20, 20, 200, 100);
        StartupTrace::watchFirstFrame(&window);
        QueuesWorkAtFirstPaint launchWork(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(capture.lines().contains("queued-work"));

        // Later frames are not told again.
        part->update();
        QTRY_VERIFY(part->paints >= 2);
        QCoreApplication::processEvents();

        const QList<QByteArray> lines = capture.lines();
        QCOMPARE(lines.count("startup-trace: first-frame"), 1);
        QVERIFY2(indexOf(lines, "startup-trace: first-frame") < indexOf(lines, "queued-work"), lines.join(" | ").constData());
    }

    // A window closed and destroyed before it was ever shown takes the watch
    // with it; nothing is told and nothing is left behind.
    void windowDestroyedBeforeItsFirstFrame()
    {
        StderrCapture capture;
        QPointer<QWidget> window = new QWidget;
        StartupTrace::watchFirstFrame(window);
        delete window;
        QCoreApplication::processEvents();

        QWidget other;
        other.resize(200, 100);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        QCoreApplication::processEvents();
        QVERIFY(!capture.lines().contains("startup-trace: first-frame"));
    }
};

TESSARAN_TEST_MAIN(StartupTraceTest)
#include "tst_startup_trace.moc"
