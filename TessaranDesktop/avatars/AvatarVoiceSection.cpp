/*
 * Plays an avatar's voice and adds a new one, either recorded or read from a file. Recording goes
 * from toggleRecording() to beginRecording() and, on the next click, stopAndSubmit(); a file goes
 * from pickFile() to readAndSubmit(). Both routes offer the file to the store with pickVoice() and
 * then run uploadPickedVoice(). The flags for starting, recording, finishing and reading keep the
 * routes from overlapping. Each member coroutine takes a guard from m_lifetime before its first
 * wait and consults it before touching the section again.
 */
#include "avatars/AvatarVoiceSection.h"

#include "assets/AssetUploadChecks.h"
#include "assets/AssetsStore.h"
#include "avatars/AudioRecorder.h"
#include "avatars/AvatarMaterialParts.h"
#include "avatars/AvatarPaint.h"
#include "avatars/AvatarTile.h"
#include "avatars/MicrophoneAccess.h"
#include "avatars/TriviewFilePicker.h"
#include "avatars/VoicePreviewPlayer.h"
#include "client/DSColor.h"
#include "client/OnWorker.h"
#include "client/Spawn.h"
#include "ui/BareLayout.h"
#include "ui/Buttons.h"
#include "ui/ClearLayout.h"
#include "ui/PlainLabel.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Removes a recording the section made; never a file the user chose.
void removeTake(const QString &path)
{
    if (!path.isEmpty())
        QFile::remove(path);
}

// Uploads the voice file the store's flow holds; a recording is removed once
// the upload ends. Touches the store only.
QCoro::Task<void> uploadPickedVoice(QPointer<AssetsStore> store, quint64 avatarId, QString path, qint64 seconds,
                                    QString source, bool removeAfter)
{
    // The destructor does the removal, so it happens however the coroutine ends: an early return,
    // a normal end, an exception or the destruction of a suspended frame.
    struct Cleanup
    {
        QString path;
        bool remove;
        ~Cleanup()
        {
            if (remove)
                removeTake(path);
        }
    } cleanup{path, removeAfter};
    // Comes after cleanup is set up, so that a recording is deleted even when the store has
    // already gone.
    if (!store)
        co_return;
    co_await store->uploadVoice(avatarId, seconds, source);
}

// Stops a recording and drops the take.
QCoro::Task<void> discardTake(std::shared_ptr<AudioRecorder> recorder)
{
    // The shared pointer parameter keeps the recorder alive through the wait, even if the section
    // that owned it is destroyed. No take means there is no file to remove.
    const std::optional<RecordedTake> take = co_await recorder->stop();
    if (take)
        removeTake(take->url.toLocalFile());
}

} // namespace

QString voiceHelpText()
{
    // The numbers are only text; no check reads them from here.
    return QStringLiteral("录音文件不超过 ") + QString::number(5) + QStringLiteral("MB") + QStringLiteral(";")
        + QStringLiteral("超过 ") + QString::number(15) + QStringLiteral(" 秒的会被裁掉,所以别录太长。")
        + QStringLiteral("一个数字人最多存 ") + QString::number(5) + QStringLiteral(" 段。");
}

QString AvatarVoiceSection::startFailedText()
{
    return QStringLiteral("麦克风打不开,录不了;可以改用「选文件上传」");
}

QString AvatarVoiceSection::refusedText()
{
    // Access here means a sound input exists: the way out is the desktop's
    // sound settings.
    return QStringLiteral("没找到能用的麦克风,去系统设置的「声音 → 输入」里接上或选一个输入设备;也可以改用「选文件上传」");
}

QString AvatarVoiceSection::deniedText()
{
    return QStringLiteral("没拿到麦克风权限,录不了;可以改用「选文件上传」");
}

QString AvatarVoiceSection::emptyTakeText()
{
    return QStringLiteral("没录到声音,再试一次");
}

QString AvatarVoiceSection::takeRefusedText()
{
    return QStringLiteral("上一个上传还没结束,这段录音没交上去;等它结束再录一次");
}

QString AvatarVoiceSection::unreadableFileText()
{
    return QStringLiteral("这个文件读不出时长,换一个常见格式(m4a / mp3 / wav)");
}

// The picker is a plain pointer and must outlive the section. The duration function is called on a
// worker thread by readAndSubmit(), so it must not touch widgets.
AvatarVoiceSection::AvatarVoiceSection(AssetsStore *store, quint64 avatarId, TriviewFilePicker *picker,
                                       std::shared_ptr<AudioRecorder> recorder,
                                       std::shared_ptr<MicrophoneAccess> microphone,
                                       std::unique_ptr<VoicePreviewPlayer> player,
                                       std::function<std::optional<qint64>(const QUrl &)> duration, QWidget *parent)
    : AvatarFlowSection(parent)
    , m_store(store)
    , m_avatarId(avatarId)
    , m_picker(picker)
    , m_recorder(std::move(recorder))
    , m_microphone(std::move(microphone))
    , m_player(std::move(player))
    , m_duration(std::move(duration))
{
    setObjectName(QStringLiteral("asheet.section.voice"));
    auto *column = bareColumn(this, 9);
    auto *heading = new QHBoxLayout();
    heading->setSpacing(8);
    heading->addWidget(makeLabel(QStringLiteral("音色"), 13.5, QFont::DemiBold, DSColor::ink(), this), 0,
                       Qt::AlignBaseline);
    heading->addWidget(makeLabel(QStringLiteral("录 5 到 15 秒平时说话的声音就行"), 11, QFont::Normal,
                                 DSColor::inkMuted(), this),
                       0, Qt::AlignBaseline);
    heading->addStretch(1);
    column->addLayout(heading);

    m_rows = new QHBoxLayout();
    m_rows->setSpacing(7);
    column->addLayout(m_rows);
    m_empty = makeLabel(QStringLiteral("还没有音色,录一段吧"), 11, QFont::Normal, DSColor::inkFaint(), this);
    m_empty->setObjectName(QStringLiteral("asheet.voice.empty"));
    column->addWidget(m_empty);
    // Carries the player's errors only; microphone and file problems leave through
    // deviceErrorChanged.
    m_error = materialText(QString(), 11, QFont::Normal, DSColor::danger(), true, this);
    m_error->setObjectName(QStringLiteral("asheet.voice.error"));
    m_error->hide();
    column->addWidget(m_error);

    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(9);
    m_record = new DotButton(this);
    m_record->setObjectName(QStringLiteral("asheet.voice.record"));
    connect(m_record, &QAbstractButton::clicked, this, &AvatarVoiceSection::toggleRecording);
    buttons->addWidget(m_record);
    m_file = Buttons::make(QStringLiteral("选文件上传"), Buttons::outlined({12, QFont::DemiBold, 15, 0, 9}),
                           QStringLiteral("asheet.voice.upload"), this);
    m_file->setFixedHeight(32);
    connect(m_file, &QAbstractButton::clicked, this, &AvatarVoiceSection::pickFile);
    buttons->addWidget(m_file);
    buttons->addStretch(1);
    column->addLayout(buttons);
    QLabel *help = materialText(voiceHelpText(), 10.5, QFont::Normal, DSColor::inkFaint(), true, this);
    help->setObjectName(QStringLiteral("asheet.voice.help"));
    column->addWidget(help);

    // Playback changes refresh this section directly, without waiting for the sheet.
    connect(m_player.get(), &VoicePreviewPlayer::playingURLChanged, this, &AvatarVoiceSection::refresh);
    connect(m_player.get(), &VoicePreviewPlayer::errorTextChanged, this, &AvatarVoiceSection::refresh);
}

AvatarVoiceSection::~AvatarVoiceSection()
{
    // If end() has already run, m_recording is false and the recorder is not stopped a second
    // time.
    end();
}

bool AvatarVoiceSection::flowBusy() const
{
    // A missing store counts as not busy here, whereas stopAndSubmit() treats it as busy because
    // it has nowhere to send the take.
    return m_store && m_store->upload().phase.isBusy();
}

void AvatarVoiceSection::refresh()
{
    if (!m_store)
        return;
    // The chips are made anew on each refresh, including the one each tick brings during a
    // recording.
    clearLayout(m_rows);
    QList<AvatarVoiceTag> tags;
    if (std::optional<AvatarCard> card = m_store->avatarCard(m_avatarId))
        tags = AvatarTile::fromCard(*card).voices;
    for (const AvatarVoiceTag &tag : std::as_const(tags)) {
        const bool playing = m_player->isPlaying(tag.url);
        auto *chip = new VoiceChip(tag.text, tag.isDefault, playing, this);
        chip->setObjectName(QStringLiteral("asheet.voice.item.") + QString::number(tag.id));
        chip->setEnabled(VoicePreviewPlayer::playableURL(tag.url).has_value());
        const QString url = tag.url;
        connect(chip, &QAbstractButton::clicked, this, [this, url] { m_player->toggle(url); });
        m_rows->addWidget(chip);
    }
    if (!tags.isEmpty())
        m_rows->addStretch(1);
    m_empty->setVisible(tags.isEmpty());
    const std::optional<QString> &error = m_player->errorText();
    m_error->setVisible(error.has_value());
    m_error->setText(error.value_or(QString()));
    m_error->setAccessibleDescription(error.value_or(QString()));

    // A stopped take stays busy until the store has it or refused it, a
    // picked file until its length is read.
    const bool busy = flowBusy() || m_finishing || m_readingFile;
    // While recording, the same button stops and shows the count, for example "停止并上传 · 已录 7 秒"
    // after seven ticks. It therefore stays enabled during a recording, unlike the file button
    // below.
    m_record->setLook(m_recording ? QStringLiteral("停止并上传 · 已录 ") + QString::number(m_elapsed) + QStringLiteral(" 秒")
                                : QStringLiteral("录一段"),
                    m_recording ? DSColor::danger() : DSColor::brand(), busy ? DSColor::inkFaint() : DSColor::inkSecondary(),
                    m_recording ? DSColor::danger() : DSColor::stroke());
    m_record->setEnabled(!busy);
    m_record->setAccessibleDescription(m_recording ? QStringLiteral("录音中") : QStringLiteral("待录"));
    const bool canFile = !busy && !m_recording;
    LabelButton::Look look = m_file->look();
    look.text = canFile ? DSColor::inkSecondary() : DSColor::inkFaint();
    m_file->setLook(look);
    m_file->setEnabled(canFile);
}

void AvatarVoiceSection::tick()
{
    if (!m_recording)
        return;
    // Each call counts as one second, so the caller sets the pace. The count is only for display:
    // the length submitted is the one the recorder reports in the take.
    ++m_elapsed;
    refresh();
}

void AvatarVoiceSection::discardRecording()
{
    if (m_recording) {
        // Cleared before the recorder stops, so later ticks and a second call do nothing. Takes in
        // other stages are not handled here: beginRecording() drops one whose start outlasts the
        // section, and stopAndSubmit() finishes one already stopped.
        m_recording = false;
        spawn(discardTake(m_recorder), "AvatarVoiceSection.discard");
    }
}

void AvatarVoiceSection::end()
{
    // Ended first, so that a coroutine resuming after this point finds its guard dead and leaves
    // the section alone.
    m_lifetime.end();
    discardRecording();
}

void AvatarVoiceSection::toggleRecording()
{
    Q_EMIT deviceErrorChanged(std::nullopt);
    // m_starting makes a second click during the recorder's start do nothing instead of starting
    // it twice.
    if (m_starting || m_finishing || m_readingFile || flowBusy())
        return;
    if (m_recording) {
        // The flags change hands before the coroutine starts: the ticks stop counting, and
        // m_finishing keeps both buttons blocked until the take has been dealt with.
        m_recording = false;
        m_finishing = true;
        spawn(stopAndSubmit(), "AvatarVoiceSection.stop");
        Q_EMIT changed();
        return;
    }
    // A recorder that needs no system permission skips the whole switch and starts directly.
    if (m_recorder->needsSystemMicAuthorization()) {
        switch (m_microphone->status()) {
        case MicrophoneAuthorization::restricted:
        case MicrophoneAuthorization::denied:
            Q_EMIT deviceErrorChanged(refusedText());
            return;
        case MicrophoneAuthorization::notDetermined: {
            // The answer may arrive after the section has been deleted, hence the weak pointer.
            // The state may have changed by then too, so beginRecording() tests its flags again.
            QPointer<AvatarVoiceSection> self(this);
            m_microphone->request([self](bool granted) {
                if (!self)
                    return;
                if (granted)
                    spawn(self->beginRecording(), "AvatarVoiceSection.begin");
                else
                    Q_EMIT self->deviceErrorChanged(deniedText());
            });
            return;
        }
        case MicrophoneAuthorization::authorized:
            break;
        }
    }
    spawn(beginRecording(), "AvatarVoiceSection.begin");
}

QCoro::Task<void> AvatarVoiceSection::beginRecording()
{
    const auto alive = m_lifetime.guard();
    // There is no wait between this test and setting m_starting, so two calls on the same thread
    // cannot both pass.
    if (m_recording || m_starting)
        co_return;
    m_starting = true;
    // A local owner: once the section is gone, m_recorder can no longer be read, yet the take may
    // still have to be stopped.
    std::shared_ptr<AudioRecorder> recorder = m_recorder;
    // The outcome is kept in a flag because it is needed on both paths below: a closed section
    // drops a take only if one began, an open one reports the failure.
    bool started = true;
    try {
        co_await recorder->start();
    } catch (...) {
        started = false;
    }
    if (!alive) {
        // The section went while the recorder started: drop the take.
        if (started)
            co_await discardTake(recorder);
        co_return;
    }
    m_starting = false;
    if (!started) {
        Q_EMIT deviceErrorChanged(startFailedText());
        co_return;
    }
    // Reset before m_recording is set, so the first label shows 0 seconds and not the previous
    // take's count.
    m_elapsed = 0;
    m_recording = true;
    Q_EMIT changed();
}

QCoro::Task<void> AvatarVoiceSection::stopAndSubmit()
{
    const auto alive = m_lifetime.guard();
    // Everything needed after the wait is copied now. Closing the sheet does not cancel a stopped
    // take, and by then the members may be gone.
    std::shared_ptr<AudioRecorder> recorder = m_recorder;
    QPointer<AssetsStore> store = m_store;
    const quint64 avatarId = m_avatarId;
    const std::optional<RecordedTake> take = co_await recorder->stop();
    const QString path = take ? take->url.toLocalFile() : QString();
    // Refused while another upload runs; a take outside the limits is refused
    // by the flow, which shows why.
    const bool busy = !store || store->upload().phase.isBusy();
    // The order of the tests matters: pickVoice() is called only with a take in hand and a free
    // flow, so it cannot disturb a running upload.
    const bool picked = take && !busy && store->pickVoice(path, take->seconds);
    // A take the store did not accept has no other owner and is deleted here. An accepted one is
    // left to the cleanup in uploadPickedVoice().
    if (take && !picked)
        removeTake(path);
    // The task starts as soon as it is created, so the upload is under way before m_finishing is
    // cleared and the sheet refreshes. It is awaited at the end, after the signals.
    std::optional<QCoro::Task<void>> upload;
    if (picked)
        upload.emplace(uploadPickedVoice(store, avatarId, path, take->seconds, QStringLiteral("record"), true));
    if (alive) {
        m_finishing = false;
        if (picked)
            Q_EMIT uploadStarted();
        // A take refused while the flow was free gets no message here.
        if (!take)
            Q_EMIT deviceErrorChanged(emptyTakeText());
        else if (busy)
            Q_EMIT deviceErrorChanged(takeRefusedText());
        Q_EMIT changed();
    }
    // Outside the alive test and built on locals alone, so the upload is followed to its end even
    // if the section has closed.
    if (upload)
        co_await std::move(*upload);
}

void AvatarVoiceSection::pickFile()
{
    Q_EMIT deviceErrorChanged(std::nullopt);
    if (flowBusy() || m_recording || m_finishing || m_readingFile)
        return;
    const std::optional<QUrl> file = m_picker->pickVoice();
    if (!file)
        return;
    // Refused by its size alone (the file's entry, not its content): with a
    // duration inside the limits, what the flow's check refuses is the size.
    if (const std::optional<QString> refused = validateVoiceFile(file->toLocalFile(), kVoiceMinSeconds)) {
        Q_EMIT deviceErrorChanged(*refused);
        return;
    }
    // Set before the worker starts, so neither button can begin another take or file while the
    // length is being read.
    m_readingFile = true;
    Q_EMIT changed();
    spawn(readAndSubmit(*file), "AvatarVoiceSection.readFile");
}

QCoro::Task<void> AvatarVoiceSection::readAndSubmit(QUrl file)
{
    const auto alive = m_lifetime.guard();
    // The worker gets its own copies of the function and the address, and so never reads the
    // section from another thread.
    auto read = [duration = m_duration, file] { return duration(file); };
    const std::optional<qint64> seconds = co_await runOnWorker(std::move(read));
    // Nothing to tidy up when the section has gone: the file is the user's own and has not been
    // offered to the store.
    if (!alive)
        co_return;
    m_readingFile = false;
    if (!seconds) {
        Q_EMIT deviceErrorChanged(unreadableFileText());
        Q_EMIT changed();
        co_return;
    }
    const QString path = file.toLocalFile();
    // Another screen's upload may have taken the flow meanwhile: the store
    // refuses the file then, and nothing is sent.
    const bool picked = m_store && m_store->pickVoice(path, *seconds);
    Q_EMIT changed();
    if (!picked)
        co_return;
    Q_EMIT uploadStarted();
    // The last argument is false because the file belongs to the user and must remain after the
    // upload; a recording passes true.
    spawn(uploadPickedVoice(m_store, m_avatarId, path, *seconds, QStringLiteral("upload"), false),
          "AvatarVoiceSection.submitFile");
}
