/*
 * Draws the outfits block from an AvatarOutfitsStore, and draws it again from scratch after the
 * store reports a change. Store signals lead to scheduleRefresh, which merges a burst into one
 * queued refreshNow; that empties the column and adds heading, list, add card, hints and error
 * from the store's current values. Nothing is patched in place, so busy and limit states read
 * while building stay right until the next rebuild. Clicks go the other way: adding leaves as
 * addRequested for the owner to handle, while set-default and delete call the store directly.
 */
#include "avatars/AvatarOutfitsSection.h"

#include "avatars/AvatarAssetSet.h"
#include "avatars/AvatarMaterialParts.h"
#include "avatars/AvatarOutfitsStore.h"
#include "avatars/AvatarPaint.h"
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

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

const QString kErrorTitle = QStringLiteral("服装套没读出来，网络好像不太稳");
const QString kAddTitle = QStringLiteral("新增服装套 · 只传 1 张全身正面照");
const QString kDefaultSentence = QStringLiteral("生成时未指定就用这套");
const QString kFootnote = QStringLiteral("没有服装套也能生成 —— 只是画面不带身形与服装参考，人脸仍以认证三张为准");
// Serves as the uploading hint's accessible description as it stands, and as the tail of its
// visible text, so both name the same steps.
const QString kReviewSteps = QStringLiteral("内容审核 → 抠图 → 平台校验 · 通常 1 分钟内");
const QString kRejectText = QStringLiteral("全身照：背影、全侧身、坐姿或半身照过不了平台校验 · 正面站直、全身入镜");

} // namespace

// There are four cases. With the date 03-05 a plain outfit gives "03-05 上传" and the default one
// adds the sentence after " · "; without a date the default gives the sentence alone and a plain
// outfit gives an empty string, for which makeRow adds no detail line.
QString outfitRowDetail(const AvatarOutfit &outfit)
{
    const QString date = shortDateText(outfit.createdAt);
    const QString text = date.isEmpty() ? QString() : date + QStringLiteral(" 上传");
    if (!outfit.isDefault)
        return text;
    if (text.isEmpty())
        return kDefaultSentence;
    return text + QStringLiteral(" · ") + kDefaultSentence;
}

QString outfitAddCaption()
{
    return QStringLiteral("免费 · ≤") + QString::number(50) + QStringLiteral("MB")
        + QStringLiteral(" · 仅作身形与服装参考，人脸以认证三张为准");
}

// The count is not clamped to the limit: six outfits from the service would read "6 / 5 套". The
// limit comes from the store's constant, so the text and the check in AvatarOutfitsStore::add
// cannot drift apart.
QString outfitCountText(qsizetype count)
{
    return QString::number(count) + QStringLiteral(" / ") + QString::number(AvatarOutfitsStore::kOutfitLimit)
        + QStringLiteral(" 套");
}

AvatarOutfitsSection::AvatarOutfitsSection(AvatarOutfitsStore *store, bool scriptedMode, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_scriptedMode(scriptedMode)
{
    setObjectName(QStringLiteral("asheet.outfit"));
    setAccessibleName(QStringLiteral("服装套"));
    m_column = bareColumn(this, 8);
    if (store) {
        // The element type is spelled out because some of these signals are inherited from the
        // store's base class, so their member pointers differ in type and could not be deduced as
        // one list. A store value that refreshNow reads needs its signal here, or the block keeps
        // showing the old one.
        for (auto signal : std::initializer_list<void (AvatarOutfitsStore::*)()>{&AvatarOutfitsStore::phaseChanged, &AvatarOutfitsStore::outfitsChanged,
                            &AvatarOutfitsStore::uploadingChanged, &AvatarOutfitsStore::busyRowChanged,
                            &AvatarOutfitsStore::actionErrorChanged})
            connect(store, signal, this, &AvatarOutfitsSection::scheduleRefresh);
    }
    // The first build is direct, not queued, so the section already has its content when the
    // constructor returns. With a null store it just leaves the column empty.
    refreshNow();
}

AvatarOutfitsSection::~AvatarOutfitsSection()
{
    // Runs before the members and the child widgets are destroyed, since a destructor's body comes
    // first.
    m_lifetime.end();
}

void AvatarOutfitsSection::scheduleRefresh()
{
    // One change can signal several times, for example when an add clears the old error and then
    // raises uploading. The first signal posts the rebuild and the later ones return here.
    if (m_scheduled)
        return;
    m_scheduled = true;
    // Queued so the rebuild does not run inside the signal that asked for it, which may come from
    // a click on a button that the rebuild replaces. Qt drops the posted call if the section is
    // destroyed first.
    QMetaObject::invokeMethod(this, &AvatarOutfitsSection::refreshNow, Qt::QueuedConnection);
}

void AvatarOutfitsSection::refreshNow()
{
    // Cleared before the work, not after it, so a change signalled while the widgets are being
    // built queues another rebuild instead of being lost.
    m_scheduled = false;
    clearLayout(m_column);
    // m_store is a QPointer and turns null when the store is destroyed, so a rebuild that was
    // queued earlier ends here with an empty column.
    if (!m_store)
        return;
    const qsizetype count = m_store->outfits().size();
    setAccessibleDescription(outfitCountText(count));

    // Heading.
    auto *heading = new QWidget(this);
    auto *headingColumn = bareColumn(heading, 3);
    auto *titleRow = new QHBoxLayout();
    titleRow->setSpacing(8);
    titleRow->addWidget(makeLabel(QStringLiteral("服装套"), 13.5, QFont::DemiBold, DSColor::ink(), heading));
    titleRow->addStretch(1);
    // The count appears once a load has succeeded; before that "0 / 5 套" would look like a real
    // answer. The section's accessible description carries the count in every phase.
    if (m_store->phase().kind == AvatarOutfitsStore::Phase::Kind::loaded) {
        QLabel *countLabel = makeLabel(outfitCountText(count), 11, QFont::Normal, DSColor::inkMuted(), heading);
        countLabel->setObjectName(QStringLiteral("asheet.outfit.count"));
        countLabel->setAccessibleDescription(countLabel->text());
        titleRow->addWidget(countLabel);
    }
    headingColumn->addLayout(titleRow);
    headingColumn->addWidget(materialText(QStringLiteral("每套 1 张全身正面照 · 仅作身形与服装参考，人脸以认证三张为准"), 10,
                                          QFont::Normal, DSColor::inkMuted(), true, heading));
    QLabel *gate = materialText(QStringLiteral("仍需是本人：系统会核验和三张上半身是不是同一个人"), 10, QFont::Normal,
                                DSColor::inkTertiary(), true, heading);
    gate->setObjectName(QStringLiteral("asheet.outfit.gate"));
    gate->setAccessibleDescription(gate->text());
    headingColumn->addWidget(gate);
    m_column->addWidget(heading);

    // List.
    const auto &phase = m_store->phase();
    using Kind = AvatarOutfitsStore::Phase::Kind;
    const QList<AvatarOutfit> outfits = m_store->outfits();
    // A failed phase wins over rows still held, so the error card replaces them. Loading does not:
    // with two outfits in hand a reload keeps both rows on screen, and the placeholder shows just
    // for an empty list.
    if ((phase.kind == Kind::loading && outfits.isEmpty()) || phase.kind == Kind::failed || outfits.isEmpty()) {
        m_column->addWidget(makeListArea());
    } else {
        for (int i = 0; i < outfits.size(); ++i)
            m_column->addWidget(makeRow(outfits[i], i));
    }

    // Add card.
    const bool full = count >= AvatarOutfitsStore::kOutfitLimit;
    const bool busy = m_store->isBusy();
    // Full and busy both disable the card, but just full changes the caption, because the user can
    // act on it by deleting an outfit. A busy store keeps the normal caption and the card opens
    // again by itself at the next rebuild.
    auto *add = new DashedAddCard(kAddTitle, full ? outfitLimitMessage() : outfitAddCaption(), full || busy, this);
    add->setObjectName(QStringLiteral("asheet.outfit.add"));
    add->setAccessibleDescription(full ? outfitLimitMessage() : kAddTitle);
    add->setEnabled(!full && !busy);
    connect(add, &QAbstractButton::clicked, this, &AvatarOutfitsSection::addRequested);
    m_column->addWidget(add);

    // Uploading hint.
    if (m_store->uploading()) {
        auto *hint = new RoundedBox(DSColor::field(), 10, this);
        hint->setObjectName(QStringLiteral("asheet.outfit.uploading"));
        hint->setAccessibleDescription(kReviewSteps);
        auto *items = new QHBoxLayout(hint);
        items->setContentsMargins(11, 9, 11, 9);
        items->setSpacing(9);
        items->addWidget(new ActivityIndicator(16, hint));
        // The stretch of 1 gives the text the width left by the indicator, which the wrapped line
        // needs.
        items->addWidget(materialText(QStringLiteral("新套上传中 · ") + kReviewSteps, 10.5, QFont::Normal,
                                      DSColor::inkTertiary(), true, hint),
                         1);
        m_column->addWidget(hint);
    }

    // Rejection hint, always.
    auto *reject = new QWidget(this);
    reject->setObjectName(QStringLiteral("asheet.outfit.reject"));
    reject->setAccessibleDescription(kRejectText);
    auto *rejectRow = new QHBoxLayout(reject);
    rejectRow->setContentsMargins(0, 2, 0, 0);
    rejectRow->setSpacing(6);
    rejectRow->addWidget(makeCapsuleLabel(QStringLiteral("会被拒"), designFont(9.5, QFont::Bold), DSColor::warningDeep(),
                                          DSColor::warningTint(), 6, 1, reject),
                         0, Qt::AlignTop);
    rejectRow->addWidget(materialText(kRejectText, 10, QFont::Normal, DSColor::inkMuted(), true, reject), 1);
    m_column->addWidget(reject);

    // Error line.
    if (const auto &error = m_store->actionError()) {
        QLabel *line = materialText(*error, 11, QFont::Normal, DSColor::danger(), true, this);
        line->setObjectName(QStringLiteral("asheet.outfit.gate.error"));
        line->setAccessibleDescription(*error);
        m_column->addWidget(line);
    }
}

// Called when the phase is failed or the list is empty. Loading and failure are tested first, so
// what reaches the end is an empty list that is neither, and gets the empty card.
QWidget *AvatarOutfitsSection::makeListArea()
{
    const auto &phase = m_store->phase();
    using Kind = AvatarOutfitsStore::Phase::Kind;
    if (phase.kind == Kind::loading && m_store->outfits().isEmpty())
        return materialLoadingCard(QStringLiteral("asheet.outfit.loading"), QStringLiteral("服装套加载中"), QSize(54, 72),
                                   this);
    if (phase.kind == Kind::failed) {
        QWidget *card =
            materialErrorCard(QStringLiteral("asheet.outfit.error"), kErrorTitle, phase.text, m_store, this);
        // Puts the failure's own text in the card's accessible description; kErrorTitle is the
        // same for every failure and would not tell them apart.
        card->setAccessibleDescription(phase.text);
        return card;
    }
    return makeEmptyCard();
}

QWidget *AvatarOutfitsSection::makeEmptyCard()
{
    auto *card = new RoundedBox(DSColor::field(), 11, this);
    card->setObjectName(QStringLiteral("asheet.outfit.empty"));
    card->setAccessibleDescription(kFootnote);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(12, 14, 12, 14);
    column->setSpacing(4);
    column->addWidget(makeLabel(QStringLiteral("还没有服装套"), 12, QFont::DemiBold, DSColor::ink(), card), 0,
                      Qt::AlignHCenter);
    column->addWidget(makeLabel(QStringLiteral("传 1 张全身正面照建第一个服装套"), 10.5, QFont::Normal,
                                DSColor::inkMuted(), card),
                      0, Qt::AlignHCenter);
    column->addSpacing(4);
    const bool uploading = m_store->uploading();
    // The look must be settled before Buttons::make receives it. When the upload ends,
    // uploadingChanged causes a rebuild and the button comes back with the primary fill.
    LabelButton::Look look = Buttons::primary({11, QFont::Bold, 14, 0, 8});
    if (uploading)
        look.fill = DSColor::inkFaint();
    LabelButton *upload = Buttons::make(QStringLiteral("传全身照"), look, QStringLiteral("asheet.outfit.empty.upload"), card);
    upload->setFixedHeight(28);
    upload->setEnabled(!uploading);
    connect(upload, &QAbstractButton::clicked, this, &AvatarOutfitsSection::addRequested);
    column->addWidget(upload, 0, Qt::AlignHCenter);
    column->addSpacing(6);
    QLabel *note = materialText(kFootnote, 10, QFont::Normal, DSColor::inkMuted(), true, card);
    note->setAlignment(Qt::AlignHCenter);
    column->addWidget(note);
    return card;
}

// index is used for object names alone; actions work on the outfit itself. Names are positional,
// so after row 0 is deleted the former "asheet.outfit.row.1" becomes "asheet.outfit.row.0".
QWidget *AvatarOutfitsSection::makeRow(const AvatarOutfit &outfit, int index)
{
    const QString prefix = QStringLiteral("asheet.outfit.row.") + QString::number(index);
    auto *row = new RoundedBox(outfit.isDefault ? DSColor::brandWash() : DSColor::white(), 11, this);
    row->setOutline(outfit.isDefault ? DSColor::brand() : DSColor::stroke(), outfit.isDefault ? 2 : 1);
    row->setObjectName(prefix);
    row->setAccessibleName(outfit.name);
    row->setAccessibleDescription(outfit.isDefault ? QStringLiteral("默认") : QStringLiteral("就绪"));
    auto *items = new QHBoxLayout(row);
    items->setContentsMargins(12, 10, 12, 10);
    items->setSpacing(11);

    // An outfit without a photo URL gets the no-preview cover instead of a request for an empty
    // address. The scripted mode is passed on because the thumbnail decides about loading.
    auto *thumb = new AvatarSquareCover(outfit.fullbodyURL.isEmpty() ? AvatarCoverRender::noPreview()
                                                                     : AvatarCoverRender::wholeFit(outfit.fullbodyURL),
                                        false, outfit.id, std::nullopt, std::nullopt, m_scriptedMode, row);
    // A 3:4 portrait box, the same size that makeListArea gives the loading card, so the rows keep
    // their shape when they replace it.
    thumb->setFixedSize(54, 72);
    thumb->setObjectName(prefix + QStringLiteral(".thumb"));
    items->addWidget(thumb);

    auto *texts = new QVBoxLayout();
    texts->setSpacing(3);
    auto *nameLine = new QHBoxLayout();
    nameLine->setSpacing(7);
    QLabel *name = elidedText(outfit.name, 12, QFont::Bold, DSColor::ink(), row);
    name->setObjectName(prefix + QStringLiteral(".name"));
    nameLine->addWidget(name, 1);
    if (outfit.isDefault) {
        QLabel *badge = makeCapsuleLabel(QStringLiteral("默认"), designFont(9.5, QFont::Bold), DSColor::white(),
                                         DSColor::brand(), 7, 1, row);
        badge->setObjectName(prefix + QStringLiteral(".badge"));
        nameLine->addWidget(badge);
    }
    nameLine->addWidget(new Chip(QStringLiteral("就绪"), DSColor::successDeep(), DSColor::successTint(), row));
    nameLine->addStretch(0);
    texts->addLayout(nameLine);
    const QString detail = outfitRowDetail(outfit);
    if (!detail.isEmpty()) {
        QLabel *line = materialText(detail, 10, QFont::Normal, DSColor::inkMuted(), true, row);
        line->setObjectName(prefix + QStringLiteral(".detail"));
        texts->addWidget(line);
    }
    items->addLayout(texts, 1);

    // Taken once for the whole row. A change to one outfit locks the buttons of every row, since
    // the store runs one change at a time.
    const bool busy = m_store->isBusy();
    // The click handlers capture this guarded copy and a copy of the outfit. The store may be gone
    // by the time of a click, and the outfit reference points into a list that lives only as long
    // as the rebuild.
    QPointer<AvatarOutfitsStore> store = m_store;
    // The default outfit gets a plain label in place of a button; setDefault would return at once
    // for it anyway.
    if (outfit.isDefault) {
        items->addWidget(makeLabel(QStringLiteral("当前默认"), 10.5, QFont::Normal, DSColor::inkFaint(), row));
    } else {
        LabelButton::Look look = Buttons::secondary({10.5, QFont::DemiBold, 9, 0, 7});
        look.fill = DSColor::brandTint();
        look.text = busy ? DSColor::inkFaint() : DSColor::brandDeep();
        LabelButton *button = Buttons::make(QStringLiteral("设为默认"), look, prefix + QStringLiteral(".default"), row);
        button->setFixedHeight(22);
        button->setEnabled(!busy);
        button->setDimsWhenDisabled(false); // inkFaint says it is locked
        // setDefault is a coroutine, so its task is handed to spawn and the click handler returns
        // without waiting. Passing this as context drops the connection with the section.
        connect(button, &QAbstractButton::clicked, this, [store, outfit] {
            if (store)
                spawn(store->setDefault(outfit), "AvatarOutfitsSection.setDefault");
        });
        items->addWidget(button);
    }
    LabelButton *remove = Buttons::make(QStringLiteral("删除"), Buttons::secondary({10.5, QFont::DemiBold, 11, 0, 7}),
                                        prefix + QStringLiteral(".delete"), row);
    remove->setFixedHeight(22);
    remove->setEnabled(!busy);
    remove->setDimsWhenDisabled(false); // the label keeps its colours while locked
    // This sends nothing. It records the outfit as pending, and the service call waits for
    // confirmDelete. A refusal by a busy store is ignored, as the button is disabled in that
    // state.
    connect(remove, &QAbstractButton::clicked, this, [store, outfit] {
        if (store)
            store->requestDelete(outfit);
    });
    items->addWidget(remove);
    return row;
}
