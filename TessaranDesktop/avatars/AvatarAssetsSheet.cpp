#include "avatars/AvatarAssetsSheet.h"

#include "assets/AssetsStore.h"
#include "avatars/AudioDuration.h"
#include "avatars/AudioRecorder.h"
#include "avatars/AvatarMaterialParts.h"
#include "avatars/AvatarOutfitsSection.h"
#include "avatars/AvatarOutfitsStore.h"
#include "avatars/AvatarPaint.h"
#include "avatars/AvatarSetsSection.h"
#include "avatars/AvatarSetsStore.h"
#include "avatars/AvatarTile.h"
#include "avatars/PanelTriviewFilePicker.h"
#include "avatars/QtAudioRecorder.h"
#include "avatars/QtVoicePlayback.h"
#include "avatars/SystemMicrophoneAccess.h"
#include "avatars/TriviewFilePicker.h"
#include "avatars/VoicePreviewPlayer.h"
#include "client/Clock.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "client/LaunchArgs.h"
#include "client/PlainLabel.h"
#include "client/Spawn.h"
#include "client/Texts.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QWidget *divider(QWidget *parent, qreal opacity)
{
    auto *line = new PaintedBox(
        [opacity](QPainter &painter, const QRect &rect) {
            QColor color(0, 0, 0);
            color.setAlphaF(0.12 * opacity / 0.35);
            painter.fillRect(rect, color);
        },
        parent);
    line->setFixedHeight(1);
    return line;
}

// Removes a recording the sheet made; never a file the user chose.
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
    if (!store)
        co_return;
    co_await store->uploadVoice(avatarId, seconds, source);
}

// Stops a recording and drops the take.
QCoro::Task<void> discardTake(std::shared_ptr<AudioRecorder> recorder)
{
    const std::optional<RecordedTake> take = co_await recorder->stop();
    if (take)
        removeTake(take->url.toLocalFile());
}

QCoro::Task<void> uploadTriviewThenReload(QPointer<AssetsStore> store, std::shared_ptr<AvatarSetsStore> sets,
                                          quint64 avatarId)
{
    if (!store)
        co_return;
    co_await store->uploadTriview(avatarId);
    co_await sets->reload();
}

QCoro::Task<void> addOutfit(std::shared_ptr<AvatarOutfitsStore> outfits, QString path)
{
    co_await outfits->add(path, QString());
}

QCoro::Task<void> confirmOutfitDelete(std::shared_ptr<AvatarOutfitsStore> outfits)
{
    co_await outfits->confirmDelete();
}

QCoro::Task<void> confirmSetDelete(std::shared_ptr<AvatarSetsStore> sets)
{
    co_await sets->confirmDelete();
}

std::shared_ptr<AvatarSetsServing> setsServiceFor(AssetsStore *store)
{
    return makeAvatarSetsStore(store ? store->video() : nullptr)->service();
}

QCoro::Task<void> reloadAvatars(QPointer<AssetsStore> store)
{
    if (store)
        co_await store->load(AssetsTab::avatar);
}

QCoro::Task<void> loadSets(std::shared_ptr<AvatarSetsStore> sets, quint64 avatarId)
{
    co_await sets->load(avatarId);
}

QCoro::Task<void> loadOutfits(std::shared_ptr<AvatarOutfitsStore> outfits, quint64 avatarId)
{
    co_await outfits->load(avatarId);
}

LabelButton *outlinedButton(const QString &title, QWidget *parent)
{
    return rowButton(title, Qt::transparent, DSColor::inkSecondary(), QFont::DemiBold, 12, 32, 15, parent,
                     QColor(0, 0, 0, qRound(255 * 0.13)), 9);
}

} // namespace

UploadStatusLine uploadStatusLine(const UploadFlow &flow)
{
    using Kind = UploadPhase::Kind;
    switch (flow.phase.kind) {
    case Kind::idle:
    case Kind::picked:
        return {flow.hint, UploadStatusTone::neutral};
    case Kind::uploading:
    case Kind::processing:
        return {flow.hint.isEmpty() ? QStringLiteral("处理中…") : flow.hint, UploadStatusTone::running};
    case Kind::ready:
        return {flow.hint.isEmpty() ? QStringLiteral("传好了,这个数字人已经更新") : flow.hint, UploadStatusTone::done};
    case Kind::failed:
        return {flow.phase.message, UploadStatusTone::failed};
    }
    return {};
}

QStringList pickedTriviewFiles(const UploadFlow &flow)
{
    return flow.kind == UploadKind::triview ? flow.files : QStringList();
}

bool canUploadTriview(const UploadFlow &flow)
{
    return flow.kind == UploadKind::triview && flow.phase.kind == UploadPhase::Kind::picked;
}

QString triviewHelpText()
{
    return QStringLiteral("这三张都拍上半身特写(正面 / 左斜 / 右斜),脸要看得清 —— 它们决定生成出来像不像你。")
        + QStringLiteral("每张不超过 ") + QString::number(50) + QStringLiteral("MB") + QStringLiteral("。")
        + QStringLiteral("左右侧脸不单独打分,最后由系统核验是不是本人 —— 和手机上那一步一样。");
}

QString voiceHelpText()
{
    return QStringLiteral("录音文件不超过 ") + QString::number(5) + QStringLiteral("MB") + QStringLiteral(";")
        + QStringLiteral("超过 ") + QString::number(15) + QStringLiteral(" 秒的会被裁掉,所以别录太长。")
        + QStringLiteral("一个数字人最多存 ") + QString::number(5) + QStringLiteral(" 段。");
}

QString AvatarAssetsSheet::focusText(Focus focus)
{
    switch (focus) {
    case Focus::triview:
        return QStringLiteral("triview");
    case Focus::outfit:
        return QStringLiteral("outfit");
    case Focus::voice:
        return QStringLiteral("voice");
    }
    return {};
}

std::optional<AvatarAssetsSheet::Focus> AvatarAssetsSheet::focusFromText(const QString &text)
{
    for (Focus focus : {Focus::triview, Focus::outfit, Focus::voice}) {
        if (focusText(focus) == text)
            return focus;
    }
    return std::nullopt;
}

QString AvatarAssetsSheet::startFailedText()
{
    return QStringLiteral("麦克风打不开,录不了;可以改用「选文件上传」");
}

QString AvatarAssetsSheet::refusedText()
{
    // Access here means a sound input exists: the way out is the desktop's
    // sound settings.
    return QStringLiteral("没找到能用的麦克风,去系统设置的「声音 → 输入」里接上或选一个输入设备;也可以改用「选文件上传」");
}

QString AvatarAssetsSheet::deniedText()
{
    return QStringLiteral("没拿到麦克风权限,录不了;可以改用「选文件上传」");
}

QString AvatarAssetsSheet::emptyTakeText()
{
    return QStringLiteral("没录到声音,再试一次");
}

QString AvatarAssetsSheet::takeRefusedText()
{
    return QStringLiteral("上一个上传还没结束,这段录音没交上去;等它结束再录一次");
}

QString AvatarAssetsSheet::unreadableFileText()
{
    return QStringLiteral("这个文件读不出时长,换一个常见格式(m4a / mp3 / wav)");
}

QString AvatarAssetsSheet::incompletePickText()
{
    return QStringLiteral("三张没有选完(可能中途取消或被别的弹窗打断了),点「选三张照片」再选一次");
}

AvatarAssetsSheet::Parts AvatarAssetsSheet::defaultParts(AssetsStore *store)
{
    Parts parts;
    if (isMockLoginRun())
        parts.picker = std::make_unique<MockTriviewFilePicker>();
    else
        parts.picker = std::make_unique<PanelTriviewFilePicker>();
    parts.recorder = makeAudioRecorder();
    parts.microphone = std::make_shared<SystemMicrophoneAccess>();
    parts.player = makeVoicePreviewPlayer();
    // The outfits of the store's own back-end when it serves them.
    parts.outfits = makeAvatarOutfitsStore(store ? store->video() : nullptr);
    parts.duration = audioDurationSeconds;
    return parts;
}

AvatarAssetsSheet::AvatarAssetsSheet(AssetsStore *store, std::shared_ptr<AvatarSetsStore> sets, quint64 avatarId,
                                     Focus focus, Parts parts, QWidget *parent)
    : Sheet(parent)
    , m_store(store)
    , m_sets(sets ? std::move(sets) : std::make_shared<AvatarSetsStore>(setsServiceFor(store)))
    , m_avatarId(avatarId)
    , m_focus(focus)
{
    if (!parts.picker || !parts.recorder || !parts.microphone || !parts.player || !parts.outfits || !parts.duration) {
        Parts defaults = defaultParts(store);
        if (!parts.picker)
            parts.picker = std::move(defaults.picker);
        if (!parts.recorder)
            parts.recorder = std::move(defaults.recorder);
        if (!parts.microphone)
            parts.microphone = std::move(defaults.microphone);
        if (!parts.player)
            parts.player = std::move(defaults.player);
        if (!parts.outfits)
            parts.outfits = std::move(defaults.outfits);
        if (!parts.duration)
            parts.duration = std::move(defaults.duration);
    }
    m_picker = std::move(parts.picker);
    m_recorder = std::move(parts.recorder);
    m_microphone = std::move(parts.microphone);
    m_player = std::move(parts.player);
    m_outfits = std::move(parts.outfits);
    m_duration = std::move(parts.duration);
    m_clock = parts.clock ? parts.clock : &Clock::system();

    setObjectName(QStringLiteral("asheet"));
    setWindowTitle(QStringLiteral("素材套管理"));
    setFixedWidth(kWidth);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, DSColor::white());
    setPalette(palette);
    setAutoFillBackground(true);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(divider(this, 0.35));

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("asheet.scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setMaximumHeight(400);
    m_scroll->setMinimumHeight(400);
    auto *content = new QWidget(m_scroll);
    auto *sections = new QVBoxLayout(content);
    sections->setContentsMargins(20, 4, 20, 8);
    sections->setSpacing(18);
    sections->addWidget(makeTriviewBlock());
    sections->addWidget(divider(content, 0.3));
    m_outfitsSection = new AvatarOutfitsSection(m_outfits.get(), [this] { pickOutfit(); }, content);
    sections->addWidget(m_outfitsSection);
    sections->addWidget(divider(content, 0.3));
    sections->addWidget(makeVoiceBlock());
    sections->addStretch(1);
    m_scroll->setWidget(content);
    column->addWidget(m_scroll);
    column->addWidget(divider(this, 0.35));
    column->addWidget(makeFooter());

    m_setConfirm = new MaterialDeleteConfirm(QStringLiteral("asheet.deleteConfirm"), 320, this);
    m_outfitConfirm = new MaterialDeleteConfirm(QStringLiteral("asheet.outfit.deleteConfirm"), 340, this);
    m_setConfirm->onCancel = [this] { m_sets->cancelDelete(); };
    m_setConfirm->onConfirm = [this] { spawn(confirmSetDelete(m_sets), "AvatarAssetsSheet.deleteSet"); };
    m_outfitConfirm->onCancel = [this] { m_outfits->cancelDelete(); };
    m_outfitConfirm->onConfirm = [this] { spawn(confirmOutfitDelete(m_outfits), "AvatarAssetsSheet.deleteOutfit"); };


    connect(m_sets.get(), &AvatarSetsStore::pendingDeleteChanged, this, &AvatarAssetsSheet::refreshConfirms);
    connect(m_outfits.get(), &AvatarOutfitsStore::pendingDeleteChanged, this, &AvatarAssetsSheet::refreshConfirms);
    connect(m_player.get(), &VoicePreviewPlayer::playingURLChanged, this, &AvatarAssetsSheet::refreshVoice);
    connect(m_player.get(), &VoicePreviewPlayer::errorTextChanged, this, &AvatarAssetsSheet::refreshVoice);
    if (m_store) {
        connect(m_store, &AssetsStore::uploadChanged, this, &AvatarAssetsSheet::refresh);
        connect(m_store, &AssetsStore::avatarsChanged, this, &AvatarAssetsSheet::refresh);
    }
    refresh();
}

AvatarAssetsSheet::~AvatarAssetsSheet()
{
    m_lifetime.end();
    if (m_recording) {
        m_recording = false;
        spawn(discardTake(m_recorder), "AvatarAssetsSheet.discard");
    }
    leave();
}

bool AvatarAssetsSheet::flowBusy() const
{
    return m_store && m_store->upload().phase.isBusy();
}

bool AvatarAssetsSheet::isBusy() const
{
    if (!m_store || !m_startedUpload)
        return false;
    const UploadFlow &flow = m_store->upload();
    return flow.phase.isBusy() && (flow.kind == UploadKind::triview || flow.kind == UploadKind::voice)
        && flow.avatarId == m_avatarId;
}

QWidget *AvatarAssetsSheet::makeHeader()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(20, 16, 20, 12);
    row->setSpacing(9);
    m_title = static_cast<OneLineLabel *>(elidedText(QString(), 15, QFont::Bold, DSColor::ink(), header));
    m_title->setObjectName(QStringLiteral("asheet.title"));
    row->addWidget(m_title, 1);
    QLabel *note = materialText(QStringLiteral("生成时按套选用"), 11, QFont::Normal, DSColor::inkMuted(), false, header);
    note->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(note);
    row->addSpacing(8);
    m_close = rowButton(QStringLiteral("✕"), DSColor::hairline(), DSColor::inkMuted(), QFont::Bold, 10, 25, 0, header,
                        std::nullopt, 12.5);
    m_close->setFixedSize(25, 25);
    m_close->setObjectName(QStringLiteral("asheet.close"));
    m_close->setAccessibleName(QStringLiteral("关闭"));
    connect(m_close, &QAbstractButton::clicked, this, &AvatarAssetsSheet::closeSheet);
    row->addWidget(m_close);
    return header;
}

QWidget *AvatarAssetsSheet::makeTriviewBlock()
{
    auto *block = new QWidget(this);
    block->setObjectName(QStringLiteral("asheet.section.triview"));
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    m_setsSection = new AvatarSetsSection(m_sets.get(), [this] { pickTriview(); }, block);
    column->addWidget(m_setsSection);

    m_picked = new QWidget(block);
    m_picked->setObjectName(QStringLiteral("asheet.triview.picked"));
    m_picked->setAccessibleName(QStringLiteral("已选三张照片"));
    m_pickedCells = new QHBoxLayout(m_picked);
    m_pickedCells->setContentsMargins(0, 0, 0, 0);
    m_pickedCells->setSpacing(7);
    m_picked->hide();
    column->addWidget(m_picked);

    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(9);
    m_pick = outlinedButton(QStringLiteral("选三张上半身照"), block);
    m_pick->setObjectName(QStringLiteral("asheet.triview.pick"));
    connect(m_pick, &QAbstractButton::clicked, this, &AvatarAssetsSheet::pickTriview);
    m_upload = rowButton(QStringLiteral("上传三张上半身"), DSColor::inkFaint(), DSColor::white(), QFont::Bold, 12, 32, 15,
                         block, std::nullopt, 9);
    m_upload->setObjectName(QStringLiteral("asheet.triview.upload"));
    connect(m_upload, &QAbstractButton::clicked, this, &AvatarAssetsSheet::uploadTriview);
    buttons->addWidget(m_pick);
    buttons->addWidget(m_upload);
    buttons->addStretch(1);
    column->addLayout(buttons);
    QLabel *help = materialText(triviewHelpText(), 10.5, QFont::Normal, DSColor::inkFaint(), true, block);
    help->setObjectName(QStringLiteral("asheet.triview.help"));
    column->addWidget(help);
    return block;
}

QWidget *AvatarAssetsSheet::makeVoiceBlock()
{
    m_voiceBlock = new QWidget(this);
    m_voiceBlock->setObjectName(QStringLiteral("asheet.section.voice"));
    auto *column = new QVBoxLayout(m_voiceBlock);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    auto *heading = new QHBoxLayout();
    heading->setSpacing(8);
    heading->addWidget(materialText(QStringLiteral("音色"), 13.5, QFont::DemiBold, DSColor::ink(), false, m_voiceBlock), 0,
                       Qt::AlignBaseline);
    heading->addWidget(materialText(QStringLiteral("录 5 到 15 秒平时说话的声音就行"), 11, QFont::Normal,
                                    DSColor::inkMuted(), false, m_voiceBlock),
                       0, Qt::AlignBaseline);
    heading->addStretch(1);
    column->addLayout(heading);

    m_voiceRows = new QHBoxLayout();
    m_voiceRows->setSpacing(7);
    column->addLayout(m_voiceRows);
    m_voiceEmpty = materialText(QStringLiteral("还没有音色,录一段吧"), 11, QFont::Normal, DSColor::inkFaint(), false,
                                m_voiceBlock);
    m_voiceEmpty->setObjectName(QStringLiteral("asheet.voice.empty"));
    column->addWidget(m_voiceEmpty);
    m_voiceError = materialText(QString(), 11, QFont::Normal, DSColor::danger(), true, m_voiceBlock);
    m_voiceError->setObjectName(QStringLiteral("asheet.voice.error"));
    m_voiceError->hide();
    column->addWidget(m_voiceError);

    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(9);
    auto *record = new DotButton(m_voiceBlock);
    record->setObjectName(QStringLiteral("asheet.voice.record"));
    connect(record, &QAbstractButton::clicked, this, &AvatarAssetsSheet::toggleRecording);
    buttons->addWidget(record);
    m_voiceFile = outlinedButton(QStringLiteral("选文件上传"), m_voiceBlock);
    m_voiceFile->setObjectName(QStringLiteral("asheet.voice.upload"));
    connect(m_voiceFile, &QAbstractButton::clicked, this, &AvatarAssetsSheet::pickVoiceFile);
    buttons->addWidget(m_voiceFile);
    buttons->addStretch(1);
    column->addLayout(buttons);
    QLabel *help = materialText(voiceHelpText(), 10.5, QFont::Normal, DSColor::inkFaint(), true, m_voiceBlock);
    help->setObjectName(QStringLiteral("asheet.voice.help"));
    column->addWidget(help);
    return m_voiceBlock;
}

QWidget *AvatarAssetsSheet::makeFooter()
{
    auto *footer = new QWidget(this);
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(20, 13, 20, 13);
    row->setSpacing(9);
    m_status = new QWidget(footer);
    m_status->setObjectName(QStringLiteral("asheet.status"));
    auto *statusRow = new QHBoxLayout(m_status);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(7);
    m_statusSpinner = makeSmallSpinner(m_status, DSColor::inkTertiary());
    statusRow->addWidget(m_statusSpinner);
    m_statusText = materialText(QString(), 11, QFont::Normal, DSColor::inkMuted(), true, m_status);
    m_statusText->setObjectName(QStringLiteral("asheet.status.text"));
    statusRow->addWidget(m_statusText, 1);
    row->addWidget(m_status, 1);
    row->addSpacing(8);
    m_done = rowButton(QStringLiteral("完成"), DSColor::brand(), DSColor::white(), QFont::Bold, 12, 32, 18, footer,
                       std::nullopt, 9);
    m_done->setObjectName(QStringLiteral("asheet.done"));
    connect(m_done, &QAbstractButton::clicked, this, &AvatarAssetsSheet::closeSheet);
    row->addWidget(m_done);
    return footer;
}

void AvatarAssetsSheet::setDeviceError(std::optional<QString> text)
{
    if (m_deviceError == text)
        return;
    m_deviceError = std::move(text);
    refreshStatus();
}

void AvatarAssetsSheet::refresh()
{
    if (!m_store)
        return;
    std::optional<AvatarCard> card = m_store->avatarCard(m_avatarId);
    const QString name = card && !card->name.isEmpty() ? card->name : QStringLiteral("数字人");
    const QString title = name + QStringLiteral(" · ") + QStringLiteral("素材套管理");
    if (m_title->fullText() != title) {
        m_title->setFullText(title);
        m_title->setToolTip(plainToolTip(title));
    }
    const bool busy = isBusy();
    m_close->setEnabled(!busy);
    m_close->setLook([&] {
        LabelButton::Look look = m_close->look();
        look.text = busy ? DSColor::inkFaint() : DSColor::inkMuted();
        return look;
    }());
    m_done->setEnabled(!busy);
    m_done->setLook([&] {
        LabelButton::Look look = m_done->look();
        look.fill = busy ? DSColor::inkFaint() : DSColor::brand();
        return look;
    }());
    refreshStatus();
    refreshTriview();
    refreshVoice();
    refreshConfirms();
}

void AvatarAssetsSheet::refreshStatus()
{
    if (!m_store)
        return;
    QString text;
    QString value;
    QColor color = DSColor::inkMuted();
    QFont::Weight weight = QFont::Normal;
    bool running = false;
    if (m_deviceError) {
        text = *m_deviceError;
        value = text;
        color = DSColor::danger();
    } else {
        const UploadStatusLine line = uploadStatusLine(m_store->upload());
        switch (line.tone) {
        case UploadStatusTone::neutral:
            text = line.text;
            if (text.isEmpty())
                text = pickedTriviewFiles(m_store->upload()).isEmpty()
                    ? QStringLiteral("传上去以后这个数字人自动更新,不用再管")
                    : QStringLiteral("三张都选好了,点「上传三张上半身」");
            value = text;
            break;
        case UploadStatusTone::running:
            text = line.text;
            value = QStringLiteral("running:") + text;
            color = DSColor::inkTertiary();
            running = true;
            break;
        case UploadStatusTone::done:
            text = line.text;
            value = QStringLiteral("ok:") + text;
            color = DSColor::successDeep();
            weight = QFont::DemiBold;
            break;
        case UploadStatusTone::failed:
            text = line.text;
            value = QStringLiteral("bad:") + text;
            color = DSColor::danger();
            break;
        }
    }
    m_statusText->setText(text);
    m_statusText->setFont(designFont(11, weight));
    setTextColor(m_statusText, color);
    m_statusSpinner->setVisible(running);
    m_status->setAccessibleDescription(value);
    m_status->setAccessibleName(running ? text : QString());
}

void AvatarAssetsSheet::refreshTriview()
{
    if (!m_store)
        return;
    const UploadFlow &flow = m_store->upload();
    const QStringList files = pickedTriviewFiles(flow);
    const bool busy = flow.phase.isBusy();
    if (files != m_pickedShown) {
        m_pickedShown = files;
        discardLayoutItems(m_pickedCells);
        static const QStringList slots = {QStringLiteral("上半身正面"), QStringLiteral("上半身左斜"),
                                          QStringLiteral("上半身右斜")};
        for (int i = 0; i < qMin<int>(3, files.size()); ++i) {
            QWidget *cell = materialCard(DSColor::brandTint(), 7, m_picked);
            cell->setObjectName(QStringLiteral("asheet.triview.picked.") + QString::number(i));
            auto *items = new QHBoxLayout(cell);
            items->setContentsMargins(9, 4, 9, 4);
            items->setSpacing(5);
            items->addWidget(materialText(slots[i], 10.5, QFont::DemiBold, DSColor::brandDeep(), false, cell));
            QLabel *name = materialText(QString(), 10.5, QFont::Normal, DSColor::inkTertiary(), false, cell);
            const QString fileName = QFileInfo(files[i]).fileName();
            name->setText(name->fontMetrics().elidedText(fileName, Qt::ElideMiddle, 110));
            name->setAccessibleName(fileName);
            items->addWidget(name);
            m_pickedCells->addWidget(cell);
        }
        m_pickedCells->addStretch(1);
        m_picked->setVisible(!files.isEmpty());
    }
    const bool dim = busy;
    m_pick->setTitle(files.isEmpty() ? QStringLiteral("选三张上半身照") : QStringLiteral("重新选"));
    LabelButton::Look pickLook = m_pick->look();
    pickLook.text = dim ? DSColor::inkFaint() : DSColor::inkSecondary();
    m_pick->setLook(pickLook);
    // A take being finished goes to the flow next: nothing may take its place.
    const bool voiceTake = m_recording || m_finishing;
    m_pick->setEnabled(!busy && !voiceTake);
    const bool canUpload = canUploadTriview(flow) && !voiceTake;
    LabelButton::Look uploadLook = m_upload->look();
    uploadLook.fill = canUpload ? DSColor::brand() : DSColor::inkFaint();
    m_upload->setLook(uploadLook);
    m_upload->setEnabled(canUpload);
    const UploadStatusLine line = uploadStatusLine(flow);
    m_setsSection->setUploading(busy, line.tone == UploadStatusTone::running ? line.text : QString());
}

void AvatarAssetsSheet::refreshVoice()
{
    if (!m_store)
        return;
    discardLayoutItems(m_voiceRows);
    QList<AvatarVoiceTag> tags;
    if (std::optional<AvatarCard> card = m_store->avatarCard(m_avatarId))
        tags = AvatarTile::fromCard(*card).voices;
    for (const AvatarVoiceTag &tag : std::as_const(tags)) {
        const bool playing = m_player->isPlaying(tag.url);
        auto *chip = new VoiceChip(tag.text, tag.isDefault, playing, m_voiceBlock);
        chip->setObjectName(QStringLiteral("asheet.voice.item.") + QString::number(tag.id));
        chip->setEnabled(VoicePreviewPlayer::playableURL(tag.url).has_value());
        const QString url = tag.url;
        connect(chip, &QAbstractButton::clicked, this, [this, url] { m_player->toggle(url); });
        m_voiceRows->addWidget(chip);
    }
    if (!tags.isEmpty())
        m_voiceRows->addStretch(1);
    m_voiceEmpty->setVisible(tags.isEmpty());
    const std::optional<QString> &error = m_player->errorText();
    m_voiceError->setVisible(error.has_value());
    m_voiceError->setText(error.value_or(QString()));
    m_voiceError->setAccessibleDescription(error.value_or(QString()));

    // A stopped take stays busy until the store has it or refused it.
    const bool busy = flowBusy() || m_finishing;
    auto *record = m_voiceBlock->findChild<DotButton *>(QStringLiteral("asheet.voice.record"));
    record->setLook(m_recording ? QStringLiteral("停止并上传 · 已录 ") + QString::number(m_elapsed) + QStringLiteral(" 秒")
                                : QStringLiteral("录一段"),
                    m_recording ? DSColor::danger() : DSColor::brand(), busy ? DSColor::inkFaint() : DSColor::inkSecondary(),
                    m_recording ? DSColor::danger() : QColor(0, 0, 0, qRound(255 * 0.13)));
    record->setEnabled(!busy);
    record->setAccessibleDescription(m_recording ? QStringLiteral("录音中") : QStringLiteral("待录"));
    const bool canFile = !busy && !m_recording;
    LabelButton::Look look = m_voiceFile->look();
    look.text = canFile ? DSColor::inkSecondary() : DSColor::inkFaint();
    m_voiceFile->setLook(look);
    m_voiceFile->setEnabled(canFile);
}

void AvatarAssetsSheet::refreshConfirms()
{
    if (const auto &set = m_sets->pendingDelete())
        m_setConfirm->present(setDeleteTitle(*set),
                              QStringLiteral("删掉后不可恢复。若删的是最后一套：这个数字人会退回「未就绪」，不能再用于生成。"));
    else
        m_setConfirm->present(QString(), QString());
    if (const auto &outfit = m_outfits->pendingDelete())
        m_outfitConfirm->present(
            QStringLiteral("删除「") + outfit->name + QStringLiteral("」？"),
            QStringLiteral("删掉后不可恢复，已生成的视频不受影响，人脸三张不动。删的若是默认套，会自动把最新的一套设为默认；删完最后一套也不影响数字人可用，只是往后生成不再带身形与服装参考。"));
    else
        m_outfitConfirm->present(QString(), QString());
    if (m_outfitConfirm->isPresent())
        m_outfitConfirm->raise();
}

void AvatarAssetsSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_appeared) {
        m_appeared = true;
        appear();
    }
}

void AvatarAssetsSheet::appear()
{
    if (m_store && !m_store->upload().phase.isBusy())
        m_store->resetUpload();
    spawn(loadSets(m_sets, m_avatarId), "AvatarAssetsSheet.loadSets");
    QPointer<AssetsStore> store = m_store;
    m_outfits->setOnAvatarsShouldReload([store] { return reloadAvatars(store); });
    spawn(loadOutfits(m_outfits, m_avatarId), "AvatarAssetsSheet.loadOutfits");
    scheduleTick();
    if (m_focus == Focus::voice) {
        // On the next turn, and again while the sections above grow with
        // their first lists, until the user scrolls.
        m_pinVoice = true;
        QScrollBar *bar = m_scroll->verticalScrollBar();
        connect(bar, &QScrollBar::actionTriggered, this, [this] { m_pinVoice = false; });
        connect(bar, &QScrollBar::rangeChanged, this, &AvatarAssetsSheet::scheduleVoiceFocus);
        scheduleVoiceFocus();
    }
    refresh();
}

void AvatarAssetsSheet::scheduleVoiceFocus()
{
    if (!m_pinVoice)
        return;
    QPointer<AvatarAssetsSheet> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->m_pinVoice)
            return;
        self->m_scroll->ensureWidgetVisible(self->m_voiceBlock, 0, 0);
    });
}

void AvatarAssetsSheet::leave()
{
    if (m_left)
        return;
    m_left = true;
    if (m_tickId) {
        m_clock->cancel(m_tickId);
        m_tickId = 0;
    }
    m_player->stop();
    m_sets->reset();
    m_outfits->reset();
}

void AvatarAssetsSheet::closeSheet()
{
    if (isBusy())
        return;
    done(QDialog::Accepted);
}

void AvatarAssetsSheet::reject()
{
    if (m_outfitConfirm->isPresent()) {
        m_outfits->cancelDelete();
        return;
    }
    if (m_setConfirm->isPresent()) {
        m_sets->cancelDelete();
        return;
    }
    if (isBusy())
        return;
    done(QDialog::Rejected);
}

void AvatarAssetsSheet::done(int result)
{
    if (isBusy())
        return;
    if (m_recording) {
        m_recording = false;
        spawn(discardTake(m_recorder), "AvatarAssetsSheet.discard");
    }
    leave();
    QDialog::done(result);
}

void AvatarAssetsSheet::closeEvent(QCloseEvent *event)
{
    if (isBusy()) {
        event->ignore();
        return;
    }
    event->accept();
    done(QDialog::Rejected);
}

void AvatarAssetsSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        reject();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void AvatarAssetsSheet::scheduleTick()
{
    QPointer<AvatarAssetsSheet> self(this);
    m_tickId = m_clock->schedule(kTickMs, [self] {
        if (!self)
            return;
        self->m_tickId = 0;
        self->tick();
        if (!self->m_left)
            self->scheduleTick();
    });
}

void AvatarAssetsSheet::tick()
{
    if (!m_recording)
        return;
    ++m_elapsed;
    refreshVoice();
}

void AvatarAssetsSheet::pickTriview()
{
    setDeviceError(std::nullopt);
    const std::optional<PickedTriview> picked = m_picker->pickTriview();
    if (!picked) {
        setDeviceError(incompletePickText());
        return;
    }
    if (m_store)
        m_store->pickTriview({picked->front.toLocalFile(), picked->left.toLocalFile(), picked->right.toLocalFile()});
}

void AvatarAssetsSheet::uploadTriview()
{
    setDeviceError(std::nullopt);
    if (!m_store || !canUploadTriview(m_store->upload()) || m_recording || m_finishing)
        return;
    m_startedUpload = true;
    spawn(uploadTriviewThenReload(m_store, m_sets, m_avatarId), "AvatarAssetsSheet.uploadTriview");
    refresh();
}

void AvatarAssetsSheet::pickOutfit()
{
    setDeviceError(std::nullopt);
    const std::optional<QUrl> file = m_picker->pickOutfit();
    if (!file)
        return;
    spawn(addOutfit(m_outfits, file->toLocalFile()), "AvatarAssetsSheet.addOutfit");
}

void AvatarAssetsSheet::toggleRecording()
{
    setDeviceError(std::nullopt);
    if (m_starting || m_finishing || flowBusy())
        return;
    if (m_recording) {
        m_recording = false;
        m_finishing = true;
        spawn(stopAndSubmit(), "AvatarAssetsSheet.stop");
        refresh();
        return;
    }
    if (m_recorder->needsSystemMicAuthorization()) {
        switch (m_microphone->status()) {
        case MicrophoneAuthorization::restricted:
        case MicrophoneAuthorization::denied:
            setDeviceError(refusedText());
            return;
        case MicrophoneAuthorization::notDetermined: {
            QPointer<AvatarAssetsSheet> self(this);
            m_microphone->request([self](bool granted) {
                if (!self)
                    return;
                if (granted)
                    spawn(self->beginRecording(), "AvatarAssetsSheet.begin");
                else
                    self->setDeviceError(deniedText());
            });
            return;
        }
        case MicrophoneAuthorization::authorized:
            break;
        }
    }
    spawn(beginRecording(), "AvatarAssetsSheet.begin");
}

QCoro::Task<void> AvatarAssetsSheet::beginRecording()
{
    const auto alive = m_lifetime.guard();
    if (m_recording || m_starting)
        co_return;
    m_starting = true;
    std::shared_ptr<AudioRecorder> recorder = m_recorder;
    bool started = true;
    try {
        co_await recorder->start();
    } catch (...) {
        started = false;
    }
    if (!alive) {
        // The sheet went while the recorder started: drop the take.
        if (started)
            co_await discardTake(recorder);
        co_return;
    }
    m_starting = false;
    if (!started) {
        setDeviceError(startFailedText());
        co_return;
    }
    m_elapsed = 0;
    m_recording = true;
    refresh();
}

QCoro::Task<void> AvatarAssetsSheet::stopAndSubmit()
{
    const auto alive = m_lifetime.guard();
    std::shared_ptr<AudioRecorder> recorder = m_recorder;
    QPointer<AssetsStore> store = m_store;
    const quint64 avatarId = m_avatarId;
    const std::optional<RecordedTake> take = co_await recorder->stop();
    const QString path = take ? take->url.toLocalFile() : QString();
    // Refused while another upload runs; a take outside the limits is refused
    // by the flow, which shows why.
    const bool busy = !store || store->upload().phase.isBusy();
    const bool picked = take && !busy && store->pickVoice(path, take->seconds);
    if (take && !picked)
        removeTake(path);
    std::optional<QCoro::Task<void>> upload;
    if (picked)
        upload.emplace(uploadPickedVoice(store, avatarId, path, take->seconds, QStringLiteral("record"), true));
    if (alive) {
        m_finishing = false;
        if (picked)
            m_startedUpload = true;
        if (!take)
            setDeviceError(emptyTakeText());
        else if (busy)
            setDeviceError(takeRefusedText());
        refresh();
    }
    if (upload)
        co_await std::move(*upload);
}

void AvatarAssetsSheet::pickVoiceFile()
{
    setDeviceError(std::nullopt);
    if (flowBusy() || m_recording || m_finishing)
        return;
    const std::optional<QUrl> file = m_picker->pickVoice();
    if (!file)
        return;
    const std::optional<qint64> seconds = m_duration(*file);
    if (!seconds) {
        setDeviceError(unreadableFileText());
        return;
    }
    const QString path = file->toLocalFile();
    if (!m_store || !m_store->pickVoice(path, *seconds))
        return;
    m_startedUpload = true;
    spawn(uploadPickedVoice(m_store, m_avatarId, path, *seconds, QStringLiteral("upload"), false),
          "AvatarAssetsSheet.submitFile");
}

AvatarAssetsSheet *presentAvatarAssetsSheet(QWidget *parent, AssetsStore *store, std::shared_ptr<AvatarSetsStore> sets,
                                            quint64 avatarId, AvatarAssetsSheet::Focus focus)
{
    auto *sheet = new AvatarAssetsSheet(store, std::move(sets), avatarId, focus, AvatarAssetsSheet::Parts(), parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
    return sheet;
}
