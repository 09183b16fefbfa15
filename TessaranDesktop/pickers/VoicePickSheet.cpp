/*
 * Builds and drives the dialog that lists a digital human's voices. Model changes, and plays or
 * stops that alter the playing id, run refresh(), which rebuilds the rows from scratch and picks
 * one of three stacked pages: loading, empty line or list. Clicks go the other way: a row's play
 * button toggles the sample here, its card asks the model to set the default, and the footer
 * button opens the materials sheet, whose callback reloads the model. The opening load waits until
 * the sheet is shown.
 */
#include "pickers/VoicePickSheet.h"

#include "assets/AssetsStore.h"
#include "ui/ActivityIndicator.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/BareLayout.h"
#include "ui/Buttons.h"
#include "ui/RoundCloseButton.h"
#include "client/MediaEngine.h"
#include "client/MediaNetwork.h"
#include "ui/PlainLabel.h"
#include "client/Spawn.h"
#include "ui/StackFit.h"
#include "ui/WrappedLabel.h"
#include "pickers/PickerWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

VoicePickSheet::VoicePickSheet(VoicePickerModel *model, MakeAssets makeAssets, MaterialsSheetOpener openMaterials,
                               QWidget *parent, SamplePlayback playback)
    : Sheet(parent)
    , m_model(model)
    , m_makeAssets(std::move(makeAssets))
    , m_openMaterials(std::move(openMaterials))
    , m_playback(std::move(playback))
{
    // As a child of the sheet, the model is deleted only after the destructor body has run, so
    // m_model is still valid there.
    m_model->setParent(this);
    setObjectName(QStringLiteral("voice.sheet"));
    setWindowTitle(QStringLiteral("选声音"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(600);
    // One missing member replaces both, so play and stop always act on the same player.
    if (!m_playback.play || !m_playback.stop) {
        m_playback.play = [this](const QUrl &url) {
            // The handle is made once and reused for later samples. If the engine gives none,
            // m_player stays null and the next play tries again.
            if (!m_player) {
                if (MediaEngine *engine = mediaEngine())
                    m_player = engine->makePlayer(false);
                if (!m_player)
                    return;
            }
            m_player->stop();
            m_player->setSource(url);
            m_player->play();
        };
        m_playback.stop = [this]() {
            if (m_player)
                m_player->stop();
        };
    }

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(20, 16, 20, 16);
    root->setSpacing(10);
    auto *header = new QHBoxLayout;
    header->addWidget(makePlainLabel(QStringLiteral("选声音"), designFont(15, QFont::Bold), DSColor::ink(), this));
    header->addStretch(1);
    QAbstractButton *close = roundCloseButton(QStringLiteral("voice.sheet.close"), this);
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    root->addLayout(header);

    m_body = new QStackedWidget(this);
    m_loadingPage = makePickerLoadingRow(QStringLiteral("正在读音色清单…"), QStringLiteral("voice.sheet.loading"), 30, m_body);
    m_body->addWidget(m_loadingPage);
    m_emptyLine = makePlainLabel(QString(), designFont(12), DSColor::inkTertiary(), m_body);
    m_emptyLine->setObjectName(QStringLiteral("voice.sheet.empty"));
    m_emptyLine->setAlignment(Qt::AlignCenter);
    m_emptyLine->setContentsMargins(0, 30, 0, 30);
    m_body->addWidget(m_emptyLine);
    m_scroll = new QScrollArea(m_body);
    m_scroll->setObjectName(QStringLiteral("voice.sheet.list"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_body->addWidget(m_scroll);
    root->addWidget(m_body);

    m_errorLine = makeWrappedLabel(QString(), 11, QFont::Normal, DSColor::danger(), this, QStringLiteral("voice.sheet.error"));
    root->addWidget(m_errorLine);

    auto *footer = new QHBoxLayout;
    footer->setSpacing(9);
    m_addVoice = Buttons::make(QStringLiteral("+ 现场录音色"), pickerAddLook(false), QStringLiteral("voice.sheet.addvoice"),
                               this);
    connect(m_addVoice, &QAbstractButton::clicked, this, &VoicePickSheet::openRecorder);
    footer->addWidget(m_addVoice);
    m_addNote = makePlainLabel(QString(), designFont(10.5), DSColor::inkMuted(), this);
    m_addNote->setObjectName(QStringLiteral("voice.sheet.addnote"));
    footer->addWidget(m_addNote, 1);
    root->addLayout(footer);

    connect(m_model, &VoicePickerModel::changed, this, &VoicePickSheet::refresh);
    // Must come last, since it touches the widgets made above. A model that has not started
    // reports loading, so the loading page shows first.
    refresh();
}

VoicePickSheet::~VoicePickSheet()
{
    // Both disconnects come before the delete, so closing signals cannot call into a sheet that is
    // being torn down or start a reload. The local pointer is needed because the QPointer clears
    // itself while the dialog is deleted.
    if (m_materials) {
        QDialog *materials = m_materials;
        materials->disconnect(this);
        materials->disconnect(m_model);
        delete materials;
    }
    // Stops the handle directly: stopPlayback() could also rebuild the rows, which is pointless
    // during destruction.
    if (m_player)
        m_player->stop();
}

void VoicePickSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The sheet can be shown more than once; start() ignores calls after the first.
    m_model->start();
}

void VoicePickSheet::hideEvent(QHideEvent *event)
{
    stopPlayback();
    QDialog::hideEvent(event);
}

// Tapping the marked row stops it; tapping another replaces it. With 7 playing, a tap on 9 stops
// 7, marks 9 and plays it. The mark stays until a stop, as a sample running out does not clear it.
void VoicePickSheet::togglePlay(const AvatarVoiceAsset &voice)
{
    if (m_playingId != 0 && m_playingId == voice.id) {
        stopPlayback();
        return;
    }
    // Checked before anything is stopped, so a voice without a usable address leaves the current
    // sample playing.
    const std::optional<QUrl> url = webURL(voice.ossURL);
    if (!url)
        return;
    stopPlayback();
    m_playingId = voice.id;
    m_playback.play(*url);
    refresh();
}

void VoicePickSheet::stopPlayback()
{
    // Called even when no row is marked; only the rebuild below is skipped then.
    m_playback.stop();
    if (m_playingId == 0)
        return;
    // Cleared before refresh(), which reads it to choose each row's play or pause sign.
    m_playingId = 0;
    refresh();
}

void VoicePickSheet::refresh()
{
    const VideoRowRef &target = m_model->target();
    const QList<AvatarVoiceAsset> &voices = m_model->voices();
    // Tested before the list, so a reload covers voices read earlier with the loading page until
    // it ends.
    if (m_model->loading()) {
        m_body->setCurrentWidget(m_loadingPage);
    } else if (!voices.isEmpty()) {
        const quint64 current = m_model->currentVoiceId();
        const quint64 setting = m_model->settingId();
        auto *host = new QWidget;
        auto *column = new QVBoxLayout(host);
        column->setContentsMargins(0, 0, 6, 0);
        column->setSpacing(8);
        int position = 0;
        for (const AvatarVoiceAsset &voice : voices) {
            // Titles count from 1 in list order and do not show ids: voices 40 and 12 become 声音 1
            // and 声音 2.
            ++position;
            const bool isCurrent = voice.id == current;
            const QString id = QString::number(voice.id);
            auto *row = new QWidget(host);
            row->setObjectName(QStringLiteral("voice.sheet.row.") + id);
            auto *line = bareRow(row, 9);
            const bool playing = m_playingId == voice.id;
            LabelButton *play = Buttons::make(playing ? QStringLiteral("❚❚") : QStringLiteral("▶"),
                                              Buttons::primary({10, QFont::Normal, 0, 0, 15}),
                                              QStringLiteral("voice.sheet.play.") + id, row);
            play->setAccessibleName(QStringLiteral("试听"));
            play->setAccessibleDescription(playing ? QStringLiteral("播放中") : QString());
            play->setFixedSize(30, 30);
            // The same test as in togglePlay(), so the button is enabled just where a click can
            // play something.
            play->setEnabled(webURL(voice.ossURL).has_value());
            // The voice is captured by value because a reload may replace the model's list while
            // this row still exists.
            connect(play, &QAbstractButton::clicked, this, [this, voice]() { togglePlay(voice); });
            line->addWidget(play);

            auto *set = new PickerCard(row);
            set->setObjectName(QStringLiteral("voice.sheet.item.") + id);
            set->setLook(isCurrent ? DSColor::brandTint() : DSColor::white(),
                         isCurrent ? DSColor::brand() : DSColor::hairline(), isCurrent ? 1.5 : 1.0);
            set->column()->setContentsMargins(12, 8, 12, 8);
            // A running set-default disables every card, matching the model's limit of one request
            // at a time. The play buttons are separate widgets and stay usable.
            set->setEnabled(setting == 0);
            auto *content = new QWidget(set);
            auto *contentRow = new QHBoxLayout(content);
            contentRow->setContentsMargins(0, 0, 0, 0);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(2);
            QString title = QStringLiteral("声音 ") + QString::number(position);
            if (voice.isDefault)
                title += QStringLiteral(" · 默认");
            QLabel *titleLabel = makePlainLabel(title, designFont(12.5, QFont::DemiBold), DSColor::ink(), content);
            titleLabel->setObjectName(QStringLiteral("voice.sheet.title.") + id);
            texts->addWidget(titleLabel);
            if (voice.durationSec >= 1) {
                QLabel *seconds = makePlainLabel(QString::number(voice.durationSec) + QStringLiteral(" 秒"),
                                                 designFont(10.5), DSColor::inkMuted(), content);
                seconds->setObjectName(QStringLiteral("voice.sheet.seconds.") + id);
                texts->addWidget(seconds);
            }
            contentRow->addLayout(texts, 1);
            QString state;
            QString value;
            // Only the voice being set gets the spinner. With setting at 12, row 12 reads 设置中…
            // while the others keep their usual wording in the faint colour.
            if (setting == voice.id) {
                contentRow->addWidget(new ActivityIndicator(12, content));
                state = QStringLiteral("设置中…");
                value = QStringLiteral("设置中");
            } else {
                state = isCurrent ? QStringLiteral("当前默认") : QStringLiteral("设为默认");
                value = isCurrent ? QStringLiteral("当前默认") : QStringLiteral("可选");
            }
            QLabel *stateLabel = makePlainLabel(state, designFont(11, QFont::DemiBold),
                                                setting != 0 ? DSColor::inkFaint() : DSColor::brand(), content);
            stateLabel->setObjectName(QStringLiteral("voice.sheet.state.") + id);
            contentRow->addWidget(stateLabel);
            set->addChild(content);
            set->setAccessibleName(title);
            set->setAccessibleDescription(value);
            connect(set, &QAbstractButton::clicked, this, [this, voice]() { m_model->setDefault(voice); });
            line->addWidget(set, 1);
            column->addWidget(row);
        }
        // Takes up spare height so that the rows stay at the top.
        column->addStretch(1);
        // refresh() can run inside a click on one of these old rows. deleteLater() keeps the
        // button, and the voice its handler captured, alive until that handler returns;
        // setDefault() still reads the voice after its signal has led here.
        if (QWidget *old = m_scroll->takeWidget()) {
            old->hide();
            old->deleteLater();
        }
        m_scroll->setWidget(host);
        // The list is as tall as its rows up to 300 and scrolls beyond that: a hint of 212 gives
        // 212, a hint of 540 gives 300.
        m_scroll->setFixedHeight(std::min(300, host->sizeHint().height()));
        m_body->setCurrentWidget(m_scroll);
    } else {
        m_emptyLine->setText(target.avatarId == 0
                                 ? QStringLiteral("先选一个数字人,才有音色可选")
                                 : QStringLiteral("这个数字人还没有音色,点下面「+ 现场录音色」录一段"));
        m_body->setCurrentWidget(m_emptyLine);
    }
    // Follows the page choice and the list height, since both decide how tall the current page is.
    fitStackToCurrentPage(m_body);

    m_errorLine->setText(m_model->errorLine().value_or(QString()));
    m_errorLine->setVisible(m_model->errorLine().has_value());
    // Depends on the avatar in the model's target, which is fixed at construction, so the button's
    // state does not change while the sheet lives.
    const bool canRecord = target.avatarId != 0;
    m_addVoice->setEnabled(canRecord);
    m_addVoice->setLook(pickerAddLook(canRecord));
    m_addNote->setText(canRecord ? QStringLiteral("录 5 到 15 秒平时说话的声音就行")
                                 : QStringLiteral("先选一个数字人,再给它录音色"));
}

void VoicePickSheet::openRecorder()
{
    const quint64 avatarId = m_model->target().avatarId;
    // A non-null m_materials means the earlier sheet still exists, so a second one is not opened.
    if (avatarId == 0 || m_materials)
        return;
    // The callback may outlive the model; the QPointer then reads null and the reload is skipped.
    QPointer<VoicePickerModel> model(m_model);
    m_materials = openMaterialsForPicker(this, m_openMaterials, m_assets, m_makeAssets, avatarId, m_model, [model]() {
        if (model)
            model->reload();
    });
}
