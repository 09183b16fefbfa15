/*
 * Lets the user pick three photos and sends them through the assets store's upload flow. pick()
 * only hands the paths to the store; the cells and buttons change when refresh() reads the flow
 * back. upload() checks the conditions again, starts the transfer and has the sets reloaded after
 * it. The store may disappear while the section is open, so each use of it checks the pointer
 * first.
 */
#include "avatars/AvatarTriviewSection.h"

#include "assets/AssetsStore.h"
#include "avatars/AvatarMaterialParts.h"
#include "avatars/AvatarPaint.h"
#include "avatars/AvatarSetsSection.h"
#include "avatars/AvatarSetsStore.h"
#include "avatars/TriviewFilePicker.h"
#include "avatars/UploadStatusLine.h"
#include "client/DSColor.h"
#include "client/Spawn.h"
#include "ui/BareLayout.h"
#include "ui/Buttons.h"
#include "ui/ClearLayout.h"
#include "ui/PlainLabel.h"
#include "ui/RoundedBox.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Holds the store weakly and the sets store by shared ownership, and knows nothing of the section,
// so it can run to its end after the sheet has closed.
QCoro::Task<void> uploadTriviewThenReload(QPointer<AssetsStore> store, std::shared_ptr<AvatarSetsStore> sets,
                                          quint64 avatarId)
{
    if (!store)
        co_return;
    co_await store->uploadTriview(avatarId);
    // The result of the upload is not examined: the sets reload whenever the wait returns
    // normally. The store pointer is not used after the wait, so its disappearance meanwhile does
    // no harm here.
    co_await sets->reload();
}

} // namespace

QString triviewHelpText()
{
    // The number is only text; changing it here moves no limit.
    return QStringLiteral("这三张都拍上半身特写(正面 / 左斜 / 右斜),脸要看得清 —— 它们决定生成出来像不像你。")
        + QStringLiteral("每张不超过 ") + QString::number(50) + QStringLiteral("MB") + QStringLiteral("。")
        + QStringLiteral("左右侧脸不单独打分,最后由系统核验是不是本人 —— 和手机上那一步一样。");
}

QString AvatarTriviewSection::incompletePickText()
{
    return QStringLiteral("三张没有选完(可能中途取消或被别的弹窗打断了),点「选三张照片」再选一次");
}

// The picker is kept as a plain pointer and must outlive the section. The constructor does not
// call refresh(), so the buttons get their proper states only when the sheet first refreshes.
AvatarTriviewSection::AvatarTriviewSection(AssetsStore *store, std::shared_ptr<AvatarSetsStore> sets, quint64 avatarId,
                                           TriviewFilePicker *picker, std::function<bool()> voiceTakeHeld,
                                           bool scriptedMode, QWidget *parent)
    : AvatarFlowSection(parent)
    , m_store(store)
    , m_sets(std::move(sets))
    , m_avatarId(avatarId)
    , m_picker(picker)
    , m_voiceTakeHeld(std::move(voiceTakeHeld))
{
    setObjectName(QStringLiteral("asheet.section.triview"));
    auto *column = bareColumn(this, 9);
    m_setsSection = new AvatarSetsSection(m_sets.get(), scriptedMode, this);
    // The add request of the sets block takes the same route as the button below, including its
    // messages.
    connect(m_setsSection, &AvatarSetsSection::addRequested, this, &AvatarTriviewSection::pick);
    column->addWidget(m_setsSection);

    m_picked = new QWidget(this);
    m_picked->setObjectName(QStringLiteral("asheet.triview.picked"));
    m_picked->setAccessibleName(QStringLiteral("已选三张照片"));
    m_pickedCells = bareRow(m_picked, 7);
    m_picked->hide();
    column->addWidget(m_picked);

    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(9);
    m_pick = Buttons::make(QStringLiteral("选三张上半身照"), Buttons::outlined({12, QFont::DemiBold, 15, 0, 9}),
                           QStringLiteral("asheet.triview.pick"), this);
    m_pick->setFixedHeight(32);
    connect(m_pick, &QAbstractButton::clicked, this, &AvatarTriviewSection::pick);
    LabelButton::Look uploadLook = Buttons::primary({12, QFont::Bold, 15, 0, 9});
    uploadLook.fill = DSColor::inkFaint();
    m_upload = Buttons::make(QStringLiteral("上传三张上半身"), uploadLook, QStringLiteral("asheet.triview.upload"), this);
    m_upload->setFixedHeight(32);
    connect(m_upload, &QAbstractButton::clicked, this, &AvatarTriviewSection::upload);
    buttons->addWidget(m_pick);
    buttons->addWidget(m_upload);
    buttons->addStretch(1);
    column->addLayout(buttons);
    QLabel *help = materialText(triviewHelpText(), 10.5, QFont::Normal, DSColor::inkFaint(), true, this);
    help->setObjectName(QStringLiteral("asheet.triview.help"));
    column->addWidget(help);
}

AvatarTriviewSection::~AvatarTriviewSection() = default;

void AvatarTriviewSection::refresh()
{
    if (!m_store)
        return;
    const UploadFlow &flow = m_store->upload();
    const QStringList files = pickedTriviewFiles(flow);
    const bool busy = flow.phase.isBusy();
    // The cells are rebuilt only when the paths differ, so repeated refreshes during an upload
    // leave them alone.
    if (files != m_pickedShown) {
        m_pickedShown = files;
        clearLayout(m_pickedCells);
        static const QStringList slots = {QStringLiteral("上半身正面"), QStringLiteral("上半身左斜"),
                                          QStringLiteral("上半身右斜")};
        // Labels go by position, matching the front, left, right order that pick() passes on. The
        // bound of three keeps slots[i] in range if the flow ever holds more files.
        for (int i = 0; i < qMin<int>(3, files.size()); ++i) {
            auto *cell = new RoundedBox(DSColor::brandTint(), 7, m_picked);
            cell->setObjectName(QStringLiteral("asheet.triview.picked.") + QString::number(i));
            auto *items = new QHBoxLayout(cell);
            items->setContentsMargins(9, 4, 9, 4);
            items->setSpacing(5);
            items->addWidget(makeLabel(slots[i], 10.5, QFont::DemiBold, DSColor::brandDeep(), cell));
            // The label is created empty because shortening the name needs its font metrics. The
            // shown text is cut in the middle to 110 pixels, which keeps the extension visible;
            // the accessible name stays whole.
            QLabel *name = makeLabel(QString(), 10.5, QFont::Normal, DSColor::inkTertiary(), cell);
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
    const bool voiceTake = m_voiceTakeHeld && m_voiceTakeHeld();
    m_pick->setEnabled(!busy && !voiceTake);
    const bool canUpload = canUploadTriview(flow) && !voiceTake;
    LabelButton::Look uploadLook = m_upload->look();
    uploadLook.fill = canUpload ? DSColor::brand() : DSColor::inkFaint();
    m_upload->setLook(uploadLook);
    m_upload->setEnabled(canUpload);
    const UploadStatusLine line = uploadStatusLine(flow);
    // Text is passed on only while the flow's line has the running tone; a line of another tone
    // reaches the sets block as an empty string.
    m_setsSection->setUploading(busy, line.tone == UploadStatusTone::running ? line.text : QString());
}

void AvatarTriviewSection::pick()
{
    Q_EMIT deviceErrorChanged(std::nullopt);
    const std::optional<PickedTriview> picked = m_picker->pickTriview();
    // The picker gives three photos or nothing. An incomplete choice leaves the files already in
    // the flow as they were and only shows a message.
    if (!picked) {
        Q_EMIT deviceErrorChanged(incompletePickText());
        return;
    }
    // The order matters: refresh() labels the paths by position.
    if (m_store)
        m_store->pickTriview({picked->front.toLocalFile(), picked->left.toLocalFile(), picked->right.toLocalFile()});
}

void AvatarTriviewSection::upload()
{
    Q_EMIT deviceErrorChanged(std::nullopt);
    // Repeats the tests that enable the button, since upload() is public and a voice take may have
    // begun since the last refresh.
    if (!m_store || !canUploadTriview(m_store->upload()) || (m_voiceTakeHeld && m_voiceTakeHeld()))
        return;
    Q_EMIT uploadStarted();
    // A QCoro task runs at once up to its first suspension, so the store's upload has been called
    // before changed() asks the sheet to refresh.
    spawn(uploadTriviewThenReload(m_store, m_sets, m_avatarId), "AvatarTriviewSection.upload");
    Q_EMIT changed();
}
