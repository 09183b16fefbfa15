/*
 * Draws the block of an avatar's asset sets, with a state card or one row per set, the add card,
 * an upload row, a footer and the last error. Two inputs lead to a redraw: signals from
 * AvatarSetsStore, and setUploading, by which the owner reports an upload that the store does not
 * track here. Both go through scheduleRefresh to one queued refreshNow, which rebuilds the column.
 * Upload requests leave as addRequested, while set-default and delete go to the store, with the
 * actions offered depending on the set's phase.
 */
#include "avatars/AvatarSetsSection.h"

#include "avatars/AvatarMaterialParts.h"
#include "avatars/AvatarPaint.h"
#include "avatars/AvatarSetsStore.h"
#include "avatars/AvatarSquareCover.h"
#include "ui/BareLayout.h"
#include "ui/Chip.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "client/Spawn.h"
#include "ui/ActivityIndicator.h"
#include "ui/Buttons.h"
#include "ui/CapsuleLabel.h"
#include "ui/ClearLayout.h"
#include "ui/PlainLabel.h"
#include "ui/RoundedBox.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

const QString kErrorTitle = QStringLiteral("素材套没读出来，网络好像不太稳");

// Takes the place of the setsGateText caption once the limit is reached. Both read the number from
// kSetLimit, so they agree with the check in refreshNow.
QString limitText()
{
    return QStringLiteral("最多 ") + QString::number(AvatarSetsSection::kSetLimit) + QStringLiteral(" 套,删一套再加");
}

} // namespace

QString setsGateText()
{
    return QStringLiteral("上半身正面 + 上半身左斜 + 上半身右斜 · 单张 ≤") + QString::number(50) + QStringLiteral("MB")
        + QStringLiteral(" · 免费 · 最多 ") + QString::number(AvatarSetsSection::kSetLimit)
        + QStringLiteral(" 套 · 传完自动处理，就绪即可选用");
}

// Three sets give "共 3 套 · 到底了". refreshNow leaves the footer out for an empty list, so a count of
// zero is not shown.
QString setsFooterText(qsizetype count)
{
    return QStringLiteral("共 ") + QString::number(count) + QStringLiteral(" 套 · ") + QStringLiteral("到底了");
}

// An empty hint gives "上传中" with no dangling separator; a hint such as "2/3" gives "上传中 · 2/3".
QString setUploadingText(const QString &hint)
{
    return hint.isEmpty() ? QStringLiteral("上传中") : QStringLiteral("上传中 · ") + hint;
}

AvatarSetsSection::AvatarSetsSection(AvatarSetsStore *store, bool scriptedMode, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_scriptedMode(scriptedMode)
{
    setObjectName(QStringLiteral("asheet.sets"));
    m_column = bareColumn(this, 8);
    if (store) {
        // There is no uploading signal in this list because that state arrives through
        // setUploading. The explicit element type lets signals inherited from a base class stand
        // beside the store's own.
        for (auto signal : std::initializer_list<void (AvatarSetsStore::*)()>{&AvatarSetsStore::phaseChanged, &AvatarSetsStore::setsChanged,
                            &AvatarSetsStore::busyRowChanged, &AvatarSetsStore::actionErrorChanged})
            connect(store, signal, this, &AvatarSetsSection::scheduleRefresh);
    }
    // Built at once, so the section has content before the event loop runs. A null store is
    // accepted and gives an empty column.
    refreshNow();
}

AvatarSetsSection::~AvatarSetsSection()
{
    m_lifetime.end();
}

// Compares both values, so a new hint during the same upload still redraws while a repeated report
// costs nothing. The hint is stored even when uploading is false, but refreshNow shows the row by
// m_uploading alone.
void AvatarSetsSection::setUploading(bool uploading, const QString &hint)
{
    if (uploading == m_uploading && hint == m_hint)
        return;
    m_uploading = uploading;
    m_hint = hint;
    scheduleRefresh();
}

// Hints and store signals may come in quick succession; while a rebuild is pending, further
// requests return at once and that rebuild reads the latest values.
void AvatarSetsSection::scheduleRefresh()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    // The rebuild waits for the event loop because the request can start from a click on one of
    // the buttons it is about to replace.
    QMetaObject::invokeMethod(this, &AvatarSetsSection::refreshNow, Qt::QueuedConnection);
}

void AvatarSetsSection::refreshNow()
{
    // Reset first, so a request made during the rebuild is queued as a new one.
    m_scheduled = false;
    clearLayout(m_column);
    if (!m_store)
        return;
    // A local copy, so the rows, the limit check and the footer below work from the same list.
    const QList<AvatarAssetSet> sets = m_store->sets();

    // State content.
    const auto &phase = m_store->phase();
    // Failure takes precedence over sets still held. A reload in the loading phase leaves existing
    // rows in place, since the placeholder is for an empty list.
    if (phase.kind == AvatarSetsStore::Phase::Kind::failed || sets.isEmpty()) {
        m_column->addWidget(makeStateContent());
    } else {
        for (int i = 0; i < sets.size(); ++i)
            m_column->addWidget(makeRow(sets[i], i));
    }

    // Add button.
    const bool full = sets.size() >= kSetLimit;
    // The limit replaces the caption with limitText, whereas an upload in progress disables the
    // card without changing its text, as the row below already explains the wait.
    auto *add = new DashedAddCard(QStringLiteral("新增一套（3 张上半身照）"), full ? limitText() : setsGateText(), full,
                                  this);
    add->setObjectName(QStringLiteral("asheet.sets.add"));
    add->setAccessibleDescription(full ? limitText() : QStringLiteral("新增一套（3 张上半身照）"));
    add->setEnabled(!full && !m_uploading);
    connect(add, &QAbstractButton::clicked, this, &AvatarSetsSection::addRequested);
    m_column->addWidget(add);

    // Uploading row.
    if (m_uploading) {
        // The indicator follows the text directly and the stretch comes last, which keeps the pair
        // together at the start of the row.
        auto *row = new RoundedBox(DSColor::field(), 10, this);
        row->setObjectName(QStringLiteral("asheet.uploading"));
        row->setAccessibleDescription(m_hint);
        auto *items = new QHBoxLayout(row);
        items->setContentsMargins(11, 9, 11, 9);
        items->setSpacing(9);
        QLabel *text = makeLabel(setUploadingText(m_hint), 10.5, QFont::Normal, DSColor::inkTertiary(), row);
        text->setObjectName(QStringLiteral("asheet.uploading.text"));
        items->addWidget(text);
        items->addWidget(new ActivityIndicator(14, row));
        items->addStretch(1);
        m_column->addWidget(row);
    }

    // Footer.
    if (!sets.isEmpty()) {
        m_column->addSpacing(2);
        QLabel *footer = makeLabel(setsFooterText(sets.size()), 10, QFont::Normal, DSColor::inkFaint(), this);
        footer->setAlignment(Qt::AlignHCenter);
        footer->setObjectName(QStringLiteral("asheet.sets.footer"));
        footer->setAccessibleDescription(footer->text());
        m_column->addWidget(footer);
    }

    // Action error.
    if (const auto &error = m_store->actionError()) {
        QLabel *line = materialText(*error, 11, QFont::Normal, DSColor::danger(), true, this);
        line->setObjectName(QStringLiteral("asheet.sets.gate"));
        line->setAccessibleDescription(*error);
        m_column->addWidget(line);
    }
}

// refreshNow calls this for a failed phase or an empty list. After the loading and failed tests
// the remaining case is an empty list, for which the card invites a first upload through the same
// addRequested signal as the add card.
QWidget *AvatarSetsSection::makeStateContent()
{
    const auto &phase = m_store->phase();
    using Kind = AvatarSetsStore::Phase::Kind;
    if (phase.kind == Kind::loading && m_store->sets().isEmpty())
        return materialLoadingCard(QStringLiteral("asheet.loading"), QStringLiteral("素材套加载中"), QSize(46, 46), this);
    if (phase.kind == Kind::failed) {
        return materialErrorCard(QStringLiteral("asheet.error"), kErrorTitle, phase.text, m_store, this);
    }
    auto *card = new RoundedBox(DSColor::field(), 11, this);
    card->setObjectName(QStringLiteral("asheet.empty"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(12, 14, 12, 14);
    column->setSpacing(4);
    column->addWidget(makeLabel(QStringLiteral("这个数字人还没有素材套"), 12, QFont::DemiBold, DSColor::ink(), card),
                      0, Qt::AlignHCenter);
    column->addWidget(makeLabel(QStringLiteral("传一套（3 张上半身照）就能开始生成视频"), 10.5, QFont::Normal,
                                DSColor::inkMuted(), card),
                      0, Qt::AlignHCenter);
    column->addSpacing(4);
    LabelButton *upload = Buttons::make(QStringLiteral("上传第一套"), Buttons::primary({11, QFont::Bold, 14, 0, 8}),
                                        QStringLiteral("asheet.empty.upload"), card);
    upload->setFixedHeight(28);
    connect(upload, &QAbstractButton::clicked, this, &AvatarSetsSection::addRequested);
    column->addWidget(upload, 0, Qt::AlignHCenter);
    column->addSpacing(6);
    QLabel *note = materialText(QStringLiteral("没有任何就绪套时，数字人显示「未就绪」，不能被选用"), 10, QFont::Normal,
                                DSColor::inkMuted(), true, card);
    note->setAlignment(Qt::AlignHCenter);
    column->addWidget(note);
    return card;
}

QWidget *AvatarSetsSection::makeRow(const AvatarAssetSet &set, int index)
{
    const bool failed = set.phase == AvatarSetPhase::failed;
    // Failure is tested before default for the colours, but default before failure for the width.
    // A failed default set thus gets caution colours with a border of 2, a failed ordinary one
    // 1.5, and the rest 1.
    const QColor fill = failed ? DSColor::cautionFill() : set.isDefault ? DSColor::brandWash() : DSColor::white();
    const QColor border = failed ? DSColor::cautionLine() : set.isDefault ? DSColor::brand() : DSColor::stroke();
    const qreal borderWidth = set.isDefault ? 2 : failed ? 1.5 : 1;
    auto *row = new RoundedBox(fill, 11, this);
    row->setOutline(border, borderWidth);
    const QString prefix = QStringLiteral("asheet.set.") + QString::number(index);
    // Just ready rows carry the positional name; processing and failed rows carry fixed names,
    // which several rows may share. The children use the prefix in each phase, so a processing set
    // at index 2 is "asheet.processing" with a chip named "asheet.set.2.chip".
    switch (set.phase) {
    case AvatarSetPhase::ready:
        row->setObjectName(prefix);
        row->setAccessibleDescription(QStringLiteral("就绪"));
        break;
    case AvatarSetPhase::processing:
        row->setObjectName(QStringLiteral("asheet.processing"));
        row->setAccessibleDescription(QStringLiteral("处理中"));
        break;
    case AvatarSetPhase::failed:
        row->setObjectName(QStringLiteral("asheet.failed"));
        row->setAccessibleDescription(QStringLiteral("处理失败"));
        break;
    }
    // The label uses the set's own ordinal, not its position, so the first row can read "套 3".
    const QString ordinal = QStringLiteral("套 ") + QString::number(set.ordinal);
    row->setAccessibleName(ordinal);
    auto *items = new QHBoxLayout(row);
    items->setContentsMargins(12, 10, 12, 10);
    items->setSpacing(11);

    // Thumbnail.
    AvatarCoverRender render = set.singlePhotos.size() == 3
            && std::none_of(set.singlePhotos.begin(), set.singlePhotos.end(), [](const QString &u) { return u.isEmpty(); })
        ? AvatarCoverRender::triptych(set.singlePhotos)
        : avatarFallbackCover(set.compositeURL, QString(), set.phase != AvatarSetPhase::ready);
    // The cover is a triptych when the set has exactly three photos and none has an empty URL. Two
    // photos, or three with one empty, fall back to the composite, with the last argument of
    // avatarFallbackCover true while the set is not ready.
    auto *thumb = new AvatarSquareCover(render, false, set.id, std::nullopt, std::nullopt, m_scriptedMode, row);
    thumb->setFixedSize(46, 46);
    if (failed) {
        // Fades the thumbnail alone, so the row's texts and buttons stay at full strength. The
        // widget takes ownership of the effect.
        auto *effect = new QGraphicsOpacityEffect(thumb);
        effect->setOpacity(DSColor::Opacity::setAside);
        thumb->setGraphicsEffect(effect);
    }
    items->addWidget(thumb);

    // Texts.
    auto *texts = new QVBoxLayout();
    texts->setSpacing(3);
    auto *titleLine = new QHBoxLayout();
    titleLine->setSpacing(7);
    titleLine->addWidget(elidedText(ordinal, 12, QFont::Bold, DSColor::ink(), row), 0);
    if (set.isDefault) {
        QLabel *badge = makeCapsuleLabel(QStringLiteral("默认"), designFont(9.5, QFont::Bold), DSColor::white(),
                                         DSColor::brand(), 7, 1, row);
        badge->setObjectName(prefix + QStringLiteral(".badge"));
        titleLine->addWidget(badge);
    }
    // Each case must create the chip, because the lines after the switch use it without a test. A
    // new phase needs a case here and in the switch that names the row.
    Chip *chip = nullptr;
    switch (set.phase) {
    case AvatarSetPhase::ready:
        chip = new Chip(QStringLiteral("就绪"), DSColor::successDeep(), DSColor::successTint(), row);
        break;
    case AvatarSetPhase::processing:
        chip = new Chip(QStringLiteral("处理中"), DSColor::brandDeep(), DSColor::brandSoft(), row);
        break;
    case AvatarSetPhase::failed:
        chip = new Chip(QStringLiteral("处理失败"), DSColor::warning(), DSColor::warningTint(), row);
        break;
    }
    chip->setAccessibleDescription(chip->text());
    chip->setObjectName(prefix + QStringLiteral(".chip"));
    titleLine->addWidget(chip);
    titleLine->addStretch(1);
    texts->addLayout(titleLine);
    const QString caption = set.caption();
    if (!caption.isEmpty()) {
        // For a failed set the caption takes the deep warning colour, matching the row's caution
        // fill.
        QLabel *line = materialText(caption, 10, QFont::Normal, failed ? DSColor::warningDeep() : DSColor::inkMuted(), true,
                                    row);
        line->setObjectName(prefix + QStringLiteral(".caption"));
        texts->addWidget(line);
    }
    items->addLayout(texts, 1);
    // Added after the texts, whose stretch of 1 takes the spare width and pushes the actions to
    // the end of the row.
    addRowActions(items, set, prefix, row);
    return row;
}

// Adds one item that depends on the phase and then the delete button, which is there for every
// phase. prefix gives the buttons their positional names and row becomes their parent.
void AvatarSetsSection::addRowActions(QHBoxLayout *items, const AvatarAssetSet &set, const QString &prefix,
                                      QWidget *row)
{
    const bool busy = m_store->busyRow().has_value();
    // Captured in the handlers together with a copy of the set, because a click can come after the
    // store is gone and after the list behind the set reference has been released.
    QPointer<AvatarSetsStore> store = m_store;
    switch (set.phase) {
    case AvatarSetPhase::ready:
        if (set.isDefault) {
            items->addWidget(makeLabel(QStringLiteral("当前默认"), 10.5, QFont::Normal, DSColor::inkFaint(), row));
        } else {
            // One answer from the store decides both the text colour and whether the button works,
            // so the two cannot disagree.
            const bool can = m_store->canSetDefault(set);
            LabelButton::Look look = Buttons::secondary({10.5, QFont::DemiBold, 9, 0, 7});
            look.fill = DSColor::brandTint();
            look.text = can ? DSColor::brandDeep() : DSColor::inkFaint();
            LabelButton *button = Buttons::make(QStringLiteral("设为默认"), look, prefix + QStringLiteral(".default"), row);
            button->setFixedHeight(22);
            button->setEnabled(can);
            button->setDimsWhenDisabled(false); // inkFaint says it is locked
            // The coroutine's task goes to spawn so the click returns immediately; the resulting
            // store signals bring the rebuild.
            connect(button, &QAbstractButton::clicked, this, [store, set] {
                if (store)
                    spawn(store->setDefault(set), "AvatarSetsSection.setDefault");
            });
            items->addWidget(button);
        }
        break;
    case AvatarSetPhase::processing:
        // A label and not a disabled button, since nothing can be pressed until processing ends
        // and the row is rebuilt as ready.
        items->addWidget(
            makeLabel(QStringLiteral("设为默认（就绪后可用）"), 10.5, QFont::Normal, DSColor::inkFaint(), row));
        break;
    case AvatarSetPhase::failed: {
        LabelButton::Look look = Buttons::secondary({10.5, QFont::Bold, 11, 0, 7});
        look.fill = DSColor::hairline();
        look.text = DSColor::inkFaint();
        LabelButton *button = Buttons::make(QStringLiteral("重传整套"), look, prefix + QStringLiteral(".retry"), row);
        button->setFixedHeight(22);
        button->setAccessibleDescription(QStringLiteral("重传整套随下一批开放"));
        button->setEnabled(false);
        button->setDimsWhenDisabled(false);
        items->addWidget(button);
        break;
    }
    }
    LabelButton *remove = Buttons::make(QStringLiteral("删除"), Buttons::secondary({10.5, QFont::DemiBold, 11, 0, 7}),
                                        prefix + QStringLiteral(".delete"), row);
    remove->setFixedHeight(22);
    // Follows busyRow, so a change to one set locks deletion in every row until it is done.
    remove->setEnabled(!busy);
    remove->setDimsWhenDisabled(false); // the label keeps its colours while locked
    connect(remove, &QAbstractButton::clicked, this, [store, set] {
        if (store)
            store->requestDelete(set);
    });
    items->addWidget(remove);
}
