/*
 * Builds the avatar materials dialog and runs it from the first show until it closes. The
 * constructor resolves the parts, gives the sections one shared picker and wires the stores' and
 * sections' signals, so that a change ends in refresh(), which redraws the title, buttons, status
 * line, sections and confirmations from current store state. The first show starts the loads and a
 * repeating tick. Ways out meet in done(), and leave() undoes the running pieces once, either from
 * there or from the destructor. Adding, loading and deleting run in free coroutines that own their
 * store, so they need no living sheet.
 */
#include "avatars/AvatarAssetsSheet.h"

#include "assets/AssetsStore.h"
#include "avatars/AudioDuration.h"
#include "avatars/AvatarMaterialParts.h"
#include "avatars/AvatarOutfitsSection.h"
#include "avatars/AvatarOutfitsStore.h"
#include "avatars/AvatarPaint.h"
#include "avatars/AvatarSetsStore.h"
#include "avatars/AvatarTriviewSection.h"
#include "avatars/AvatarVoiceSection.h"
#include "avatars/PanelTriviewFilePicker.h"
#include "avatars/QtAudioRecorder.h"
#include "avatars/QtVoicePlayback.h"
#include "avatars/SystemMicrophoneAccess.h"
#include "avatars/UploadStatusLine.h"
#include "client/Clock.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/BareLayout.h"
#include "ui/Divider.h"
#include "ui/ElidedLabel.h"
#include "client/PeriodMode.h"
#include "ui/PlainLabel.h"
#include "ui/RoundCloseButton.h"
#include "client/Spawn.h"
#include "client/Texts.h"
#include "ui/ActivityIndicator.h"
#include "ui/Buttons.h"
#include "ui/RoundedBox.h"

#include <QCloseEvent>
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

// Takes the store as a shared_ptr by value: the coroutine frame then keeps it alive across the
// co_await, even if the sheet that spawned it is destroyed meanwhile. The four other tasks below
// that take a sets or outfits store follow the same pattern.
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

// Builds a sets store just to obtain the service chosen for this assets store. The temporary store
// dies with the statement, while the returned shared pointer keeps the service for the
// AvatarSetsStore made in the constructor.
std::shared_ptr<AvatarSetsServing> setsServiceFor(AssetsStore *store)
{
    return makeAvatarSetsStore(store ? store->video() : nullptr)->service();
}

// The QPointer turns null when the assets store is destroyed, so a reload requested after that
// does nothing. The store is not used again after the await.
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

} // namespace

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
    // Reached just for a value outside the enum, since each enumerator returns above.
    return {};
}

// Inverts focusText() by trying each focus in turn, which keeps the strings in one place. "outfit"
// matches on the second pass; "Outfit" or an empty text matches none and gives nullopt. A new
// enumerator has to be added to this list as well as to the switch.
std::optional<AvatarAssetsSheet::Focus> AvatarAssetsSheet::focusFromText(const QString &text)
{
    for (Focus focus : {Focus::triview, Focus::outfit, Focus::voice}) {
        if (focusText(focus) == text)
            return focus;
    }
    return std::nullopt;
}

// Fills each field of Parts. The mode selects the picker here and is handed on to the recorder's
// factory; the microphone, player and duration reader are made the same way in both modes. A null
// store is accepted and passes a null video service to the outfits factory.
AvatarAssetsSheet::Parts AvatarAssetsSheet::defaultParts(AssetsStore *store, Clock *clock, bool scriptedMode)
{
    Parts parts;
    parts.clock = clock;
    parts.scriptedMode = scriptedMode;
    if (scriptedMode)
        parts.picker = std::make_unique<MockTriviewFilePicker>();
    else
        parts.picker = std::make_unique<PanelTriviewFilePicker>();
    parts.recorder = makeAudioRecorder(clock, scriptedMode);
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
    , m_clock(Clock::required(parts.clock, "AvatarAssetsSheet"))
    , m_scriptedMode(requiredMode(parts.scriptedMode, "AvatarAssetsSheet"))
{
    // One missing part is enough to build a full default set, but just the gaps are filled from
    // it. A caller that brings its own picker keeps it, and the default picker is dropped with the
    // rest of the unused set. The defaults use m_clock and m_scriptedMode, which have already
    // passed the required checks in the initializer list.
    if (!parts.picker || !parts.recorder || !parts.microphone || !parts.player || !parts.outfits || !parts.duration) {
        Parts defaults = defaultParts(store, m_clock, m_scriptedMode);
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
    // Must be set before the sections are created, because they receive raw pointers from it. The
    // sheet keeps ownership: as child widgets the sections are deleted in the QWidget destructor,
    // after this member is gone, so their destructors cannot use the picker.
    m_picker = std::move(parts.picker);
    m_outfits = std::move(parts.outfits);

    setObjectName(QStringLiteral("asheet"));
    setWindowTitle(QStringLiteral("素材套管理"));
    setFixedWidth(kWidth);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, DSColor::white());
    setPalette(palette);
    setAutoFillBackground(true);

    auto *column = bareColumn(this, 0);
    column->addWidget(makeHeader());
    column->addWidget(makeDivider(DSColor::hairline(), this));

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("asheet.scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Equal maximum and minimum heights fix the area at 400, so growing sections scroll inside it
    // and do not stretch the dialog.
    m_scroll->setMaximumHeight(400);
    m_scroll->setMinimumHeight(400);
    auto *content = new QWidget(m_scroll);
    auto *sections = new QVBoxLayout(content);
    sections->setContentsMargins(20, 4, 20, 8);
    sections->setSpacing(18);
    // The callback is handed over before m_voice exists, so it tests the pointer and answers false
    // until the voice section has been created further down.
    m_triview = new AvatarTriviewSection(
        m_store, m_sets, m_avatarId, m_picker.get(), [this] { return m_voice && m_voice->holdsTake(); },
        m_scriptedMode, content);
    sections->addWidget(m_triview);
    sections->addWidget(makeDivider(DSColor::hairline(), content));
    m_outfitsSection = new AvatarOutfitsSection(m_outfits.get(), m_scriptedMode, content);
    // The section just asks for a new outfit; the pick happens in the sheet, which holds the
    // shared picker and the status message.
    connect(m_outfitsSection, &AvatarOutfitsSection::addRequested, this, &AvatarAssetsSheet::pickOutfit);
    sections->addWidget(m_outfitsSection);
    sections->addWidget(makeDivider(DSColor::hairline(), content));
    // The recorder, microphone, player and duration function move into the voice section. From
    // here on parts no longer holds them, so the sheet reaches the player through
    // m_voice->player().
    m_voice = new AvatarVoiceSection(m_store, m_avatarId, m_picker.get(), std::move(parts.recorder),
                                     std::move(parts.microphone), std::move(parts.player), std::move(parts.duration),
                                     content);
    sections->addWidget(m_voice);
    sections->addStretch(1);
    m_scroll->setWidget(content);
    column->addWidget(m_scroll);
    column->addWidget(makeDivider(DSColor::hairline(), this));
    column->addWidget(makeFooter());

    // The confirmations are children of the sheet but are not put in its column layout, so they
    // can lie over the content. Created after the other children, they start above them in the
    // stacking order.
    m_setConfirm = new MaterialDeleteConfirm(QStringLiteral("asheet.deleteConfirm"), 320, this);
    m_outfitConfirm = new MaterialDeleteConfirm(QStringLiteral("asheet.outfit.deleteConfirm"), 340, this);
    // The pending deletion lives in the stores, not in these widgets. Cancelling changes the
    // store, and its pendingDeleteChanged signal leads back to refreshConfirms(), which updates
    // what is shown. The outfit confirmation works the same way.
    connect(m_setConfirm, &MaterialDeleteConfirm::cancelled, m_sets.get(), &AvatarSetsStore::cancelDelete);
    connect(m_setConfirm, &MaterialDeleteConfirm::confirmed, this,
            [this] { spawn(confirmSetDelete(m_sets), "AvatarAssetsSheet.deleteSet"); });
    connect(m_outfitConfirm, &MaterialDeleteConfirm::cancelled, m_outfits.get(), &AvatarOutfitsStore::cancelDelete);
    connect(m_outfitConfirm, &MaterialDeleteConfirm::confirmed, this,
            [this] { spawn(confirmOutfitDelete(m_outfits), "AvatarAssetsSheet.deleteOutfit"); });

    connect(m_sets.get(), &AvatarSetsStore::pendingDeleteChanged, this, &AvatarAssetsSheet::refreshConfirms);
    connect(m_outfits.get(), &AvatarOutfitsStore::pendingDeleteChanged, this, &AvatarAssetsSheet::refreshConfirms);
    // The list type is spelled out because the two pointers have different static types, from
    // which a plain braced list could not deduce a common one.
    for (AvatarFlowSection *section : std::initializer_list<AvatarFlowSection *>{m_triview, m_voice}) {
        connect(section, &AvatarFlowSection::deviceErrorChanged, this, &AvatarAssetsSheet::setDeviceError);
        connect(section, &AvatarFlowSection::uploadStarted, this, &AvatarAssetsSheet::noteUploadStarted);
        connect(section, &AvatarFlowSection::changed, this, &AvatarAssetsSheet::refresh);
    }
    if (m_store) {
        connect(m_store, &AssetsStore::uploadChanged, this, &AvatarAssetsSheet::refresh);
        connect(m_store, &AssetsStore::avatarsChanged, this, &AvatarAssetsSheet::refresh);
    }
    // Fills the title, buttons and status line before the first show. Without a store refresh()
    // returns at once and the title stays empty.
    refresh();
}

// The cleanup has to happen in this body, where the child sections and members still exist; the
// base class destructor deletes the children later. After a normal close leave() has already run
// and returns immediately, while a sheet destroyed without done() has its tick cancelled and its
// stores reset here.
AvatarAssetsSheet::~AvatarAssetsSheet()
{
    m_voice->end();
    leave();
}

VoicePreviewPlayer *AvatarAssetsSheet::voicePreview() const
{
    return m_voice->player();
}

bool AvatarAssetsSheet::isRecording() const
{
    return m_voice->isRecording();
}

bool AvatarAssetsSheet::isFinishingTake() const
{
    return m_voice->isFinishingTake();
}

int AvatarAssetsSheet::recordingElapsed() const
{
    return m_voice->recordingElapsed();
}

QWidget *AvatarAssetsSheet::voiceBlock() const
{
    return m_voice;
}

// Wider than isBusy(): it ignores who started the upload, its kind and its avatar.
bool AvatarAssetsSheet::flowBusy() const
{
    return m_store && m_store->upload().phase.isBusy();
}

// m_startedUpload stays true once set, so after the first upload the flow's current phase, kind
// and avatar decide. With a sheet for avatar 7 whose voice upload is running, this is true, and it
// turns false when the phase is no longer busy. If the flow is busy for avatar 8 instead, this is
// false although flowBusy() is true.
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
    m_title = elidedText(QString(), 15, QFont::Bold, DSColor::ink(), header);
    m_title->setObjectName(QStringLiteral("asheet.title"));
    // The stretch gives the title the spare width; the fixed-size note and the close button keep
    // theirs, so a long name is elided and does not push them out.
    row->addWidget(m_title, 1);
    QLabel *note = makeLabel(QStringLiteral("生成时按套选用"), 11, QFont::Normal, DSColor::inkMuted(), header);
    note->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(note);
    row->addSpacing(8);
    m_close = roundCloseButton(QStringLiteral("asheet.close"), header);
    connect(m_close, &QAbstractButton::clicked, this, &AvatarAssetsSheet::closeSheet);
    row->addWidget(m_close);
    return header;
}

QWidget *AvatarAssetsSheet::makeFooter()
{
    auto *footer = new QWidget(this);
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(20, 13, 20, 13);
    row->setSpacing(9);
    m_status = new QWidget(footer);
    m_status->setObjectName(QStringLiteral("asheet.status"));
    auto *statusRow = bareRow(m_status, 7);
    m_statusSpinner = new ActivityIndicator(16, m_status);
    statusRow->addWidget(m_statusSpinner);
    m_statusText = materialText(QString(), 11, QFont::Normal, DSColor::inkMuted(), true, m_status);
    m_statusText->setObjectName(QStringLiteral("asheet.status.text"));
    statusRow->addWidget(m_statusText, 1);
    row->addWidget(m_status, 1);
    row->addSpacing(8);
    m_done = Buttons::make(QStringLiteral("完成"), Buttons::primary({12, QFont::Bold, 18, 0, 9}), QStringLiteral("asheet.done"),
                           footer);
    m_done->setFixedHeight(32);
    connect(m_done, &QAbstractButton::clicked, this, &AvatarAssetsSheet::closeSheet);
    row->addWidget(m_done);
    return footer;
}

// A message set here hides the upload status until it is cleared with nullopt, because
// refreshStatus() looks at it first. An unchanged message returns early and causes no redraw.
void AvatarAssetsSheet::setDeviceError(std::optional<QString> text)
{
    if (m_deviceError == text)
        return;
    m_deviceError = std::move(text);
    refreshStatus();
}

// Just records the fact. The buttons follow on the next refresh(), normally through uploadChanged,
// so a section has to emit uploadStarted before the store reports the new phase; otherwise
// isBusy() would still be false in that refresh.
void AvatarAssetsSheet::noteUploadStarted()
{
    m_startedUpload = true;
}

// Safe to repeat, as it derives what it shows from the stores and members. The sections' changed
// signal is connected to this method and it calls their refresh() in turn, so a section that
// emitted changed unconditionally from its own refresh() would recurse.
void AvatarAssetsSheet::refresh()
{
    if (!m_store)
        return;
    std::optional<AvatarCard> card = m_store->avatarCard(m_avatarId);
    // A missing card and an empty name fall back to the same generic word, so the title never
    // starts with the bare separator.
    const QString name = card && !card->name.isEmpty() ? card->name : QStringLiteral("数字人");
    const QString title = name + QStringLiteral(" · ") + QStringLiteral("素材套管理");
    if (m_title->fullText() != title) {
        m_title->setFullText(title);
        m_title->setToolTip(plainToolTip(title));
    }
    const bool busy = isBusy();
    // Disabling mirrors the refusal in closeSheet() and done(). Those checks are still needed for
    // Escape, the window's close and direct calls.
    m_close->setEnabled(!busy);
    m_done->setEnabled(!busy);
    // Copies the current look and replaces the fill alone, so the font, padding and corner
    // settings made in makeFooter() survive.
    m_done->setLook([&] {
        LabelButton::Look look = m_done->look();
        look.fill = busy ? DSColor::inkFaint() : DSColor::brand();
        return look;
    }());
    refreshStatus();
    m_triview->refresh();
    m_voice->refresh();
    refreshConfirms();
}

// Chooses one message and derives colour, weight, spinner and accessibility texts from it. A
// device error takes precedence over the upload. The accessible description carries a state
// prefix: a finished line "X" becomes "ok:X", a failed one "bad:X" and a running one "running:X",
// while neutral lines and device errors are given as they stand.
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
            // An idle flow has no line of its own, so a hint fills the space. Which one depends on
            // whether any photos are picked; the second wording relies on a pick being either the
            // full three or nothing.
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
    // Named just while the upload runs; the empty string removes the name again for the other
    // states.
    m_status->setAccessibleName(running ? text : QString());
}

// Makes both overlays match the stores' pending deletions. Presenting empty strings is how an
// overlay is dismissed, so this can be called at any time without knowing what was shown before.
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
    // With both pending, the outfit confirmation goes on top. reject() tests them in the same
    // order, so Escape acts on the one the user sees.
    if (m_outfitConfirm->isPresent())
        m_outfitConfirm->raise();
}

void AvatarAssetsSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A dialog can receive several show events, for instance after being hidden. Running appear()
    // again would start a second chain of ticks and connect the scroll bar twice.
    if (!m_appeared) {
        m_appeared = true;
        appear();
    }
}

void AvatarAssetsSheet::appear()
{
    // Drops the outcome of an earlier upload so the sheet opens with a fresh status line. An
    // upload that is still running is left alone, since resetting it would discard its progress.
    if (m_store && !m_store->upload().phase.isBusy())
        m_store->resetUpload();
    spawn(loadSets(m_sets, m_avatarId), "AvatarAssetsSheet.loadSets");
    QPointer<AssetsStore> store = m_store;
    // The callback captures the assets store and not the sheet, because a spawned task can keep
    // the outfits store alive and call this after the sheet is gone. It is set before the load
    // starts, so that even the first load finds it in place.
    m_outfits->setOnAvatarsShouldReload([store] { return reloadAvatars(store); });
    spawn(loadOutfits(m_outfits, m_avatarId), "AvatarAssetsSheet.loadOutfits");
    scheduleTick();
    if (m_focus == Focus::voice) {
        // On the next turn, and again while the sections above grow with
        // their first lists, until the user scrolls.
        m_pinVoice = true;
        QScrollBar *bar = m_scroll->verticalScrollBar();
        // actionTriggered reports user actions on the bar. Programmatic moves such as
        // ensureWidgetVisible() set the value without it, so the sheet's own scrolling does not
        // release the pin.
        connect(bar, &QScrollBar::actionTriggered, this, [this] { m_pinVoice = false; });
        connect(bar, &QScrollBar::rangeChanged, this, &AvatarAssetsSheet::scheduleVoiceFocus);
        scheduleVoiceFocus();
    }
    refresh();
}

// rangeChanged can arrive in the middle of a layout pass, when positions are not final, so the
// scroll waits for the next turn of the event loop. The pin is tested again there because the user
// may have scrolled in between. Several queued calls do no harm, as each scrolls to the same
// widget.
void AvatarAssetsSheet::scheduleVoiceFocus()
{
    if (!m_pinVoice)
        return;
    QPointer<AvatarAssetsSheet> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->m_pinVoice)
            return;
        self->m_scroll->ensureWidgetVisible(self->m_voice, 0, 0);
    });
}

void AvatarAssetsSheet::leave()
{
    if (m_left)
        return;
    // Set before the calls below, so a nested call returns at once and a tick in progress does not
    // schedule another.
    m_left = true;
    if (m_tickId) {
        m_clock->cancel(m_tickId);
        m_tickId = 0;
    }
    m_voice->player()->stop();
    // The sets store may be the opener's own and not a private one, so this reset also reaches the
    // state the opener sees.
    m_sets->reset();
    m_outfits->reset();
}

// The close and done buttons end here with Accepted; reject() and the window's close give
// Rejected.
void AvatarAssetsSheet::closeSheet()
{
    if (isBusy())
        return;
    done(QDialog::Accepted);
}

// Handles one layer per call: while a confirmation is present, the call cancels that deletion and
// returns without closing the sheet.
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

// The common exit, so the busy check here also covers code that calls accept() or done() directly.
// The recording is discarded and leave() runs before QDialog::done(), because that emits finished
// and an opener reacting to it then finds the stores already reset.
void AvatarAssetsSheet::done(int result)
{
    if (isBusy())
        return;
    m_voice->discardRecording();
    leave();
    QDialog::done(result);
}

// Goes to done() and not to reject(), so a confirmation left open does not swallow the window's
// close.
void AvatarAssetsSheet::closeEvent(QCloseEvent *event)
{
    if (isBusy()) {
        event->ignore();
        return;
    }
    event->accept();
    done(QDialog::Rejected);
}

// Escape takes the layered path in reject(); other keys, such as Enter for the default button,
// keep QDialog's handling.
void AvatarAssetsSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        reject();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
// Schedules one shot, and each shot arranges the next, about once per kTickMs from the first show
// until leave(), whether or not a recording is running. The id is cleared before tick(), since a
// fired shot has nothing left to cancel, and m_left is tested afterwards so a sheet closed during
// the tick is not scheduled again.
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
    m_voice->tick();
}

void AvatarAssetsSheet::pickTriview()
{
    m_triview->pick();
}

void AvatarAssetsSheet::uploadTriview()
{
    m_triview->upload();
}

// Clears an old message first, even if the user then cancels the dialog. Cancelling gives no URL
// and starts nothing. toLocalFile() yields a path just for file URLs and an empty string for other
// schemes.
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
    m_voice->toggleRecording();
}

void AvatarAssetsSheet::pickVoiceFile()
{
    m_voice->pickFile();
}

AvatarAssetsSheet *presentAvatarAssetsSheet(QWidget *parent, AssetsStore *store, std::shared_ptr<AvatarSetsStore> sets,
                                            quint64 avatarId, AvatarAssetsSheet::Focus focus, bool scriptedMode)
{
    // The sheet reads and writes the period's materials through its store: a
    // store already gone (the period ending under an opener) opens nothing.
    if (!store)
        return nullptr;
    // Supplies just the two required values; the empty parts make the constructor take its
    // defaults.
    AvatarAssetsSheet::Parts parts;
    parts.clock = store->clock();
    parts.scriptedMode = scriptedMode;
    auto *sheet = new AvatarAssetsSheet(store, std::move(sets), avatarId, focus, std::move(parts), parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Set before open(), as a change of modality has no effect on a window already visible.
    sheet->setWindowModality(Qt::WindowModal);
    // open() returns immediately, without waiting for the user. The sheet deletes itself on
    // closing, so a caller that keeps the pointer has to watch finished or destroyed.
    sheet->open();
    return sheet;
}
