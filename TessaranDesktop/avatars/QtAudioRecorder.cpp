#include "avatars/QtAudioRecorder.h"

#include "avatars/AudioDuration.h"
#include "client/CancelToken.h"
#include "client/MediaEngine.h"
#include "client/OnWorker.h"
#include "client/PrivateTempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

namespace {

constexpr qint64 kPollMs = 20;

QString takeFileName()
{
    return QStringLiteral("vusk-voice-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
        + QStringLiteral(".m4a");
}

bool isTakeFileName(const QString &name)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("vusk-voice-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.m4a")));
    return pattern.match(name).hasMatch();
}

} // namespace

// One capture and its take. A take not handed over (start gave up, stop
// failed or timed out, the recorder went while recording) is removed with
// the capture.
struct QtAudioRecorder::Capture
{
    // Through the media module; a capture without one has failed.
    std::unique_ptr<MediaRecorderHandle> recorder;
    QString wantedPath;
    bool failed = false;
    bool handedOver = false;

    explicit Capture(std::unique_ptr<MediaRecorderHandle> made)
        : recorder(std::move(made))
    {
        failed = !recorder;
        if (recorder)
            recorder->errorOccurred = [this]() { failed = true; };
    }

    ~Capture()
    {
        if (recorder) {
            recorder->errorOccurred = nullptr;
            if (recorder->state() != MediaRecorderHandle::State::stopped)
                recorder->stop();
        }
        if (!handedOver)
            removeFiles();
    }

    MediaRecorderHandle::State state() const
    {
        return recorder ? recorder->state() : MediaRecorderHandle::State::stopped;
    }

    qint64 duration() const { return recorder ? recorder->duration() : 0; }

    // The take's file, wherever the backend put it.
    void removeFiles() const
    {
        const QString actual = recorder ? recorder->actualLocation().toLocalFile() : QString();
        if (!actual.isEmpty() && actual != wantedPath && isTakeFileName(QFileInfo(actual).fileName()))
            QFile::remove(actual);
        if (!wantedPath.isEmpty())
            QFile::remove(wantedPath);
    }
};

QtAudioRecorder::QtAudioRecorder(Clock *clock, QString folder, MediaEngine *engine, LengthReader length)
    : m_folder(std::move(folder))
    , m_clock(Clock::required(clock, "QtAudioRecorder"))
    , m_engine(engine)
    , m_length(length ? std::move(length) : LengthReader(audioDurationSeconds))
{
}

QtAudioRecorder::~QtAudioRecorder()
{
    m_lifetime.end();
}

QCoro::Task<void> QtAudioRecorder::start()
{
    const auto alive = m_lifetime.guard();
    const QString folder = m_folder.isEmpty() ? privateTempFolder().value_or(QString()) : m_folder;
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        throw AudioRecorderError::cannotStart();
    const CancelToken token = m_lifetime.token();
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        MediaEngine *engine = m_engine ? m_engine : mediaEngine();
        auto capture = std::make_shared<Capture>(engine ? engine->makeRecorder() : nullptr);
        if (capture->failed)
            break;
        capture->wantedPath = QDir(folder).absoluteFilePath(takeFileName());
        // A location without a scheme is ignored by the backend.
        capture->recorder->record(QUrl::fromLocalFile(capture->wantedPath), 44100, 1);

        const qint64 deadline = m_clock->elapsedMs() + kStartTimeoutMs;
        while (!capture->failed && capture->state() != MediaRecorderHandle::State::recording) {
            if (m_clock->elapsedMs() >= deadline)
                break;
            co_await sleepFor(kPollMs, token, m_clock);
            if (!alive)
                co_return;
        }
        // The take begins when sound arrives. A capture that fails or stays
        // silent before then has stalled and would stay so: a fresh one
        // takes its place.
        if (!capture->failed && capture->state() == MediaRecorderHandle::State::recording) {
            const qint64 soundDeadline = m_clock->elapsedMs() + kFirstSoundTimeoutMs;
            while (!capture->failed && capture->duration() <= 0) {
                if (m_clock->elapsedMs() >= soundDeadline)
                    break;
                co_await sleepFor(kPollMs, token, m_clock);
                if (!alive)
                    co_return;
            }
            if (!capture->failed && capture->duration() > 0) {
                m_capture = std::move(capture);
                co_return;
            }
        }
        // Dropped with its file.
    }
    throw AudioRecorderError::cannotStart();
}

QCoro::Task<std::optional<RecordedTake>> QtAudioRecorder::stop()
{
    const auto alive = m_lifetime.guard();
    if (!m_capture)
        co_return std::nullopt;
    const std::shared_ptr<Capture> capture = std::move(m_capture);
    m_capture.reset();
    qint64 seconds = wholeSecondsOfMs(capture->duration());
    capture->recorder->stop();

    const qint64 deadline = m_clock->elapsedMs() + kStopTimeoutMs;
    const CancelToken token = m_lifetime.token();
    while (capture->state() != MediaRecorderHandle::State::stopped) {
        if (m_clock->elapsedMs() >= deadline)
            co_return std::nullopt;
        co_await sleepFor(kPollMs, token, m_clock);
        if (!alive)
            co_return std::nullopt;
    }
    QString path = capture->recorder->actualLocation().toLocalFile();
    if (path.isEmpty())
        path = capture->wantedPath;
    if (!QFileInfo(path).isFile())
        co_return std::nullopt;
    if (QFileInfo(path).absoluteFilePath() != capture->wantedPath) {
        QFile::remove(capture->wantedPath);
        if (QFile::rename(path, capture->wantedPath))
            path = capture->wantedPath;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    // A backend that never reported progress (a busy machine) says 0: the
    // finished file then tells the length.
    if (seconds <= 0) {
        const LengthReader length = m_length;
        const std::optional<qint64> read = co_await runOnWorker([length, url] { return length(url); });
        if (!alive)
            co_return std::nullopt;
        seconds = read.value_or(0);
    }
    capture->handedOver = true;
    co_return RecordedTake{url, seconds};
}

int removeLeftoverVoiceTakes(const QString &folder)
{
    const QString where = folder.isEmpty() ? privateTempFolder().value_or(QString()) : folder;
    if (where.isEmpty())
        return 0;
    int removed = 0;
    // Listed without a name filter, which Qt would turn into a pattern to
    // compile: this runs while the program starts, and the folder is ours and
    // small.
    const QFileInfoList entries = QDir(where).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (!name.startsWith(QLatin1String("vusk-voice-")) || !name.endsWith(QLatin1String(".m4a")))
            continue;
        // Only plain files of ours: never what a link points to.
        if (entry.isSymLink() || !entry.isFile() || !isTakeFileName(name))
            continue;
        if (QFile::remove(entry.absoluteFilePath()))
            ++removed;
    }
    return removed;
}

std::unique_ptr<AudioRecorder> makeAudioRecorder(Clock *clock, bool scriptedMode)
{
    if (scriptedMode)
        return std::make_unique<StubAudioRecorder>();
    return std::make_unique<QtAudioRecorder>(clock);
}
