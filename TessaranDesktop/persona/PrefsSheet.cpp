/*
 * Builds the generation-preferences editor and the sheet that frames it. PrefsBody creates its
 * widgets once, connects their buttons to the model, and lets refresh() rewrite the changing parts
 * whenever the model emits changed(). A picker button sets a target in the model, targetsChanged()
 * leads presentTargets() to open the matching picker, and the picker's closing clears the target.
 * The body can be embedded by itself through makePrefsBody(), while PrefsSheet adds a header and
 * closes itself after a cancel or a successful save.
 */
#include "persona/PrefsSheet.h"

#include "ui/BareLayout.h"
#include "ui/CancelButton.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "client/PeriodMode.h"
#include "ui/ActivityIndicator.h"
#include "ui/Buttons.h"
#include "ui/CapsuleLabel.h"
#include "ui/PlainLabel.h"
#include "ui/RoundedBox.h"
#include "persona/GradientTile.h"
#include "persona/PersonaSheet.h"
#include "persona/PersonaWidgets.h"
#include "persona/PrefsBodyModel.h"
#include "pickers/MaterialPickers.h"
#include "ui/SelectionState.h"
#include "ui/WrappedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// A card: a row with the title 68 wide, then the content, a spacer and the button.
RoundedBox *makeCard(const QString &id, QWidget *parent, QHBoxLayout **row)
{
    // The card's layout is handed back through row, which must not be null; the caller fills it,
    // and the card owns it.
    auto *card = new RoundedBox(Qt::transparent, 11, parent);
    card->setObjectName(id);
    card->setOutline(DSColor::hairline());
    *row = new QHBoxLayout(card);
    (*row)->setContentsMargins(14, 12, 14, 12); // inside the outline
    (*row)->setSpacing(12);
    return card;
}

QLabel *cardTitle(const QString &text, QWidget *parent, const QColor &color = DSColor::inkTertiary(),
                  QFont::Weight weight = QFont::Normal)
{
    auto *title = makeLabel(text, 12.5, weight, color, parent);
    // One width for the titles lines up the content behind them from card to card.
    title->setFixedWidth(68);
    return title;
}

// A reference kind's label on its white box, padded 8 inside the outline.
QLabel *makeIndicator(const QString &text, const QString &id, QWidget *parent)
{
    auto *box = new RoundedBox(DSColor::white(), 8, parent);
    auto *inset = new QHBoxLayout(box);
    // 9 is the 8 of padding plus the 1.0 outline of a kind that is not chosen.
    inset->setContentsMargins(9, 9, 9, 9);
    auto *chip = makeLabel(text, 11, QFont::Normal, DSColor::inkTertiary(), box);
    chip->setObjectName(id);
    inset->addWidget(chip);
    // The label is returned, not its box; callers reach the box as the label's parent, so no
    // widget may be put between them.
    return chip;
}

// The chosen kind is bold in the deep brand ink, outlined in the brand.
void styleIndicator(QLabel *chip, bool active)
{
    chip->setFont(designFont(11, active ? QFont::Bold : QFont::Normal));
    setTextColor(chip, active ? DSColor::brandDeep() : DSColor::inkTertiary());
    // The cast is unchecked: chip must come from makeIndicator(), which places its label directly
    // in a RoundedBox.
    static_cast<RoundedBox *>(chip->parentWidget())->setOutline(active ? DSColor::brand() : DSColor::stroke(),
                                                                active ? 1.5 : 1.0);
    setSelectionState(chip, active);
}

} // namespace

// The model takes pickers.video before pickers is moved into m_pickers. Members are initialized in
// the order of their declaration, so m_model has to stay declared ahead of m_pickers.
PrefsBody::PrefsBody(const TPAccount &account, MaterialPickerContext pickers, BalanceCenter &balance, Clock *clock,
                     std::function<void()> onSaved, QWidget *parent)
    : QWidget(parent)
    , m_model(new PrefsBodyModel(account, pickers.video, clock, balance, std::move(onSaved), this))
    , m_pickers(std::move(pickers))
{
    setObjectName(QStringLiteral("prefs.sheet.body"));
    connect(m_model, &PrefsBodyModel::cancelled, this, &PrefsBody::cancelled);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 15, 20, 20);
    column->setSpacing(9);

    column->addWidget(buildLoadingRow());

    // One holder for the cards lets refresh() swap them with the loading row in a single call. It
    // must exist before the card builders run, because they use it as the parent.
    m_cards = new QWidget(this);
    auto *cards = bareColumn(m_cards, 9);

    cards->addWidget(buildAvatarCard());
    cards->addWidget(buildFaceCard());
    cards->addWidget(buildVoiceCard());
    cards->addWidget(buildRefCard());
    column->addWidget(m_cards);

    // Two error lines, since two sources can fail independently: this one shows the model's
    // message, the next one the store's. Both may be visible together.
    m_errorLine = makeWrappedLabel(QString(), 11, QFont::Normal, DSColor::danger(), this, QStringLiteral("prefs.sheet.error"));
    column->addWidget(m_errorLine);
    m_materialError =
        makeWrappedLabel(QString(), 11, QFont::Normal, DSColor::danger(), this, QStringLiteral("prefs.sheet.materialerror"));
    column->addWidget(m_materialError);
    column->addStretch(1);

    column->addLayout(buildFooter());

    // Connected after the widgets are built, because refresh() uses them without null checks.
    connect(m_model, &PrefsBodyModel::changed, this, &PrefsBody::refresh);
    connect(m_model, &PrefsBodyModel::targetsChanged, this, &PrefsBody::presentTargets);
    // Fills the labels, which were built empty, and sets what is visible before the first read
    // begins. start() follows the connections so that no change it raises is missed.
    refresh();
    m_model->start();
}

// The line shown while the account's defaults are read.
QWidget *PrefsBody::buildLoadingRow()
{
    m_loadingRow = new QWidget(this);
    m_loadingRow->setObjectName(QStringLiteral("prefs.sheet.loading"));
    auto *loading = new QHBoxLayout(m_loadingRow);
    loading->setContentsMargins(0, 44, 0, 44);
    loading->setSpacing(9);
    loading->addStretch(1);
    loading->addWidget(new ActivityIndicator(14, m_loadingRow));
    loading->addWidget(makeLabel(QStringLiteral("正在读这个号的默认素材…"), 12, QFont::Normal, DSColor::inkTertiary(), m_loadingRow));
    loading->addStretch(1);
    return m_loadingRow;
}

// The digital human: its tile, title and status, and the picker.
RoundedBox *PrefsBody::buildAvatarCard()
{
    QHBoxLayout *row = nullptr;
    auto *avatarCard = makeCard(QStringLiteral("prefs.sheet.avatarcard"), m_cards, &row);
    row->addWidget(cardTitle(QStringLiteral("数字人"), avatarCard));
    // Seed 0 and the warning colour of the title below are only starting values; refresh() sets
    // both from the row's avatar.
    m_avatarTile = new GradientTile(0, QSize(26, 26), 7, 0.4, avatarCard);
    row->addWidget(m_avatarTile);
    m_avatarTitle = makeLabel(QString(), 12.5, QFont::DemiBold, DSColor::warning(), avatarCard);
    m_avatarTitle->setObjectName(QStringLiteral("prefs.sheet.avatartitle"));
    row->addWidget(m_avatarTitle);
    m_avatarStatus = makeLabel(QString(), 12.5, QFont::DemiBold, DSColor::ink(), avatarCard);
    m_avatarStatus->setObjectName(QStringLiteral("prefs.sheet.avatarstatus"));
    row->addWidget(m_avatarStatus);
    row->addStretch(1);
    auto *avatarButton = Buttons::make(QStringLiteral("更换 ▾"), Buttons::text(DSColor::brand(), 11, QFont::DemiBold),
                                       QStringLiteral("prefs.sheet.avatar"), avatarCard);
    connect(avatarButton, &QAbstractButton::clicked, m_model, &PrefsBodyModel::openAvatarPicker);
    row->addWidget(avatarButton);
    return avatarCard;
}

// The default look: two tiles and its label, and the picker.
RoundedBox *PrefsBody::buildFaceCard()
{
    QHBoxLayout *row = nullptr;
    auto *faceCard = makeCard(QStringLiteral("prefs.sheet.facecard"), m_cards, &row);
    row->addWidget(cardTitle(QStringLiteral("默认形象"), faceCard));
    m_faceTiles = new QWidget(faceCard);
    auto *tiles = bareRow(m_faceTiles, 6);
    // These tiles are kept in no member: refresh() finds them as children of m_faceTiles, so a
    // tile added there is updated as well.
    tiles->addWidget(new GradientTile(0, QSize(34, 46), 6, 1.0, m_faceTiles));
    tiles->addWidget(new GradientTile(0, QSize(34, 46), 6, 0.55, m_faceTiles));
    row->addWidget(m_faceTiles);
    m_faceLabel = makeLabel(QString(), 12, QFont::Normal, DSColor::inkFaint(), faceCard);
    m_faceLabel->setObjectName(QStringLiteral("prefs.sheet.facelabel"));
    row->addWidget(m_faceLabel);
    row->addStretch(1);
    auto *faceButton = Buttons::make(QStringLiteral("选择 / 新增 ›"), Buttons::text(DSColor::brand(), 11, QFont::DemiBold),
                                     QStringLiteral("prefs.sheet.face"), faceCard);
    // The look is picked in the avatar picker, so this button sets the same target as the one on
    // the avatar card.
    connect(faceButton, &QAbstractButton::clicked, m_model, &PrefsBodyModel::openAvatarPicker);
    row->addWidget(faceButton);
    return faceCard;
}

// The default voice and its picker.
RoundedBox *PrefsBody::buildVoiceCard()
{
    QHBoxLayout *row = nullptr;
    auto *voiceCard = makeCard(QStringLiteral("prefs.sheet.voicecard"), m_cards, &row);
    row->addWidget(cardTitle(QStringLiteral("默认声音"), voiceCard));
    m_voiceLabel = makeCapsuleLabel(QString(), designFont(11, QFont::DemiBold), DSColor::brandDeep(), DSColor::brandTint(),
                                    10, 4, voiceCard);
    m_voiceLabel->setObjectName(QStringLiteral("prefs.sheet.voicelabel"));
    row->addWidget(m_voiceLabel);
    row->addStretch(1);
    auto *voiceButton = Buttons::make(QStringLiteral("选择 / 新增 ›"), Buttons::text(DSColor::brand(), 11, QFont::DemiBold),
                                      QStringLiteral("prefs.sheet.voice"), voiceCard);
    connect(voiceButton, &QAbstractButton::clicked, m_model, &PrefsBodyModel::openVoicePicker);
    row->addWidget(voiceButton);
    return voiceCard;
}

// The default reference: its status, kind chips and picker, over a note.
RoundedBox *PrefsBody::buildRefCard()
{
    // Not made with makeCard(), which lays out a single row: this card stacks a row, the chips and
    // a note, and has its own fill and a heavier outline.
    auto *refCard = new RoundedBox(DSColor::cautionFill(), 11, m_cards);
    refCard->setObjectName(QStringLiteral("prefs.sheet.refcard"));
    refCard->setOutline(DSColor::cautionLine(), 1.5);
    auto *refColumn = new QVBoxLayout(refCard);
    refColumn->setContentsMargins(15, 13, 15, 13); // inside the outline
    refColumn->setSpacing(10);
    // Created without a parent; addLayout() below gives it to the card's column.
    auto *refRow = new QHBoxLayout;
    refRow->addWidget(cardTitle(QStringLiteral("默认参考"), refCard, DSColor::warningDeep(), QFont::DemiBold));
    m_refStatus = makeLabel(QString(), 12, QFont::DemiBold, DSColor::warning(), refCard);
    m_refStatus->setObjectName(QStringLiteral("prefs.sheet.refstatus"));
    refRow->addWidget(m_refStatus);
    refRow->addStretch(1);
    // Kept as a member because refresh() changes its title once a reference is set.
    m_refButton = Buttons::make(QStringLiteral("现在设 ›"), Buttons::text(DSColor::brand(), 11, QFont::DemiBold),
                                QStringLiteral("prefs.sheet.ref"), refCard);
    connect(m_refButton, &QAbstractButton::clicked, m_model, &PrefsBodyModel::openRefPicker);
    refRow->addWidget(m_refButton);
    refColumn->addLayout(refRow);
    auto *chips = new QHBoxLayout;
    chips->setSpacing(7);
    // The chips are plain labels that report the current kind; choosing one happens in the
    // reference picker.
    m_videoChip = makeIndicator(QStringLiteral("参考视频"), QStringLiteral("prefs.sheet.refkind.video"), refCard);
    m_sceneChip = makeIndicator(QStringLiteral("参考场景(图)"), QStringLiteral("prefs.sheet.refkind.scene"), refCard);
    // The layout must take the box, not the label inside it, or the outline would be left out of
    // the row.
    chips->addWidget(m_videoChip->parentWidget());
    chips->addWidget(m_sceneChip->parentWidget());
    chips->addStretch(1);
    refColumn->addLayout(chips);
    refColumn->addWidget(makeWrappedLabel(
        QStringLiteral("参考视频决定成片的镜头感与横竖版;来源:我的历史 / 对标的爆款 / 贴链接。选完系统先预热素材(通常 2 分钟内)。"), 10.5,
        QFont::Normal, DSColor::warningDeep(), refCard));
    return refCard;
}

// Cancel and save.
QHBoxLayout *PrefsBody::buildFooter()
{
    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(0, 8, 0, 0);
    footer->setSpacing(9);
    auto *cancel = cancelButtonLabel(this);
    cancel->setObjectName(QStringLiteral("prefs.sheet.cancel"));
    connect(cancel, &QAbstractButton::clicked, m_model, &PrefsBodyModel::cancel);
    // The stretch factors 1 and 2 give save twice the width of cancel where their size policies
    // allow it. In the 560 wide sheet, two pairs of 20 margins leave 480; less the spacing of 9,
    // that is 157 for cancel and 314 for save.
    footer->addWidget(cancel, 1);
    m_save = Buttons::make(QStringLiteral("保存偏好"), actionLook(true), QStringLiteral("prefs.sheet.save"), this);
    // Horizontal expanding lets the button fill the share its stretch factor gives it, while its
    // height stays fixed at 40.
    m_save->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_save->setFixedHeight(40);
    connect(m_save, &QAbstractButton::clicked, m_model, &PrefsBodyModel::save);
    footer->addWidget(m_save, 2);
    return footer;
}

PrefsBody::~PrefsBody() = default;

void PrefsBody::refresh()
{
    auto *store = m_model->store();
    const bool loading = store->loading();
    // Exactly one of the two is meant to show. The cards give way whenever the store reports
    // loading, not just on the first read.
    m_loadingRow->setVisible(loading);
    m_cards->setVisible(!loading);

    const GenPrefs prefs = m_model->prefs();
    const auto status = m_model->avatarStatus();
    const bool hasAvatar = status.has_value(); // present exactly when the avatar is in the list
    // buildAvatarCard() puts a GradientTile in this member, which is what the unchecked cast
    // relies on.
    auto *tile = static_cast<GradientTile *>(m_avatarTile);
    tile->setSeed(prefs.avatarId);
    tile->setOpacity(hasAvatar ? DSColor::Opacity::opaque : DSColor::Opacity::missingAvatar);
    m_avatarTitle->setText(m_model->avatarTitle());
    setTextColor(m_avatarTitle, hasAvatar ? DSColor::ink() : DSColor::warning());
    m_avatarStatus->setVisible(status.has_value());
    // Hiding alone would leave the former avatar's status in the label, so the text is cleared
    // along with it.
    m_avatarStatus->setText(status.value_or(QString()));
    // The same seed as the avatar tile, so these tiles change together with it.
    for (auto *face : m_faceTiles->findChildren<GradientTile *>())
        face->setSeed(prefs.avatarId);
    m_faceLabel->setText(m_model->faceLabel());
    setTextColor(m_faceLabel, prefs.avatarId == 0 ? DSColor::inkFaint() : DSColor::inkSecondary());
    m_voiceLabel->setText(QStringLiteral("▶ ") + m_model->voiceLabel());
    // The description leaves out the play symbol that the visible text begins with.
    m_voiceLabel->setAccessibleDescription(m_model->voiceLabel());

    const auto kind = m_model->refKind();
    const bool unset = kind == PrefsBodyModel::RefKind::unset;
    m_refStatus->setText(m_model->refStatus());
    setTextColor(m_refStatus, unset ? DSColor::warning() : DSColor::ink());
    m_refButton->setTitle(unset ? QStringLiteral("现在设 ›") : QStringLiteral("换一个 ›"));
    // The kind has a single value, so at most one chip is active, and neither is while the
    // reference is unset.
    styleIndicator(m_videoChip, kind == PrefsBodyModel::RefKind::video);
    styleIndicator(m_sceneChip, kind == PrefsBodyModel::RefKind::scene);

    const auto &line = m_model->errorLine();
    // A hidden label takes no room in the column, so an absent message leaves no gap.
    m_errorLine->setVisible(line.has_value());
    m_errorLine->setText(line.value_or(QString()));
    const auto &storeError = store->errorMsg();
    m_materialError->setVisible(storeError.has_value());
    m_materialError->setText(storeError.value_or(QString()));
    m_materialError->setAccessibleDescription(storeError.value_or(QString()));

    const bool saving = m_model->saving();
    // The button is disabled for the length of a save; the model's own check also ignores a second
    // call to save() in that time.
    setPrimaryState(m_save, saving ? QStringLiteral("保存中…") : QStringLiteral("保存偏好"), !saving);
}

void PrefsBody::presentTargets()
{
    // A target set by a button opens its picker; the target is cleared when
    // the picker closes, or at once when no picker could be opened.
    QPointer<PrefsBody> self(this);
    auto *store = m_model->store();
    // targetsChanged() does not say which target was set, so all three are looked at each time.
    // One whose picker is already open is passed over, which keeps a second click from opening it
    // twice.
    if (const auto target = m_model->avatarTarget(); target && !m_avatarPicker) {
        // The callback holds the guarded pointer and not this, as it may run after the body has
        // been destroyed.
        m_avatarPicker = presentAvatarPicker(this, store, *target, m_pickers, [self] {
            if (self)
                self->m_model->clearAvatarTarget();
        });
        // Were the target left set, the next click on a different button would bring this picker
        // up again.
        if (!m_avatarPicker)
            m_model->clearAvatarTarget();
    }
    if (const auto target = m_model->refTarget(); target && !m_refPicker) {
        // Opens with the focus on video whichever kind the row has now.
        m_refPicker = presentReferencePicker(this, store, *target, ReferenceFocus::video, m_pickers, [self] {
            if (self)
                self->m_model->clearRefTarget();
        });
        if (!m_refPicker)
            m_model->clearRefTarget();
    }
    if (const auto target = m_model->voiceTarget(); target && !m_voicePicker) {
        m_voicePicker = presentVoicePicker(this, store, *target, m_pickers, [self] {
            if (!self)
                return;
            self->m_model->clearVoiceTarget();
            // Read again because the picker may have changed what the avatar's voices are, and the
            // voice label is numbered by place in that list: the second voice reads 声音2.
            self->m_model->reloadVoices();
        });
        if (!m_voicePicker)
            m_model->clearVoiceTarget();
    }
}

PrefsSheet::PrefsSheet(const TPAccount &account, std::optional<QString> hint, std::function<void()> onSaved,
                       MaterialPickerContext pickers, BalanceCenter &balance, Clock *clock, QWidget *parent)
    : Sheet(parent)
    , m_body(nullptr)
{
    setObjectName(QStringLiteral("prefs.sheet"));
    setWindowTitle(account.nickname + QStringLiteral(" · 生成偏好"));
    // Closing destroys the sheet with its body and model, so a caller that keeps the pointer needs
    // a guarded one. A save still running works on its own copies.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(560, 560);
    auto *column = new QVBoxLayout(this);
    // The bottom margin is 0 because the body brings its own 20.
    column->setContentsMargins(20, 20, 20, 0);
    column->setSpacing(4);
    // Has to come before the body is made: it reads pickers.scriptedMode, and pickers is moved
    // away in the next statement.
    column->addWidget(makeSheetHeader(this, account, account.nickname + QStringLiteral(" · 生成偏好"), hint.value_or(QString()),
                                      QStringLiteral("prefs.sheet.close"),
                                      requiredMode(pickers.scriptedMode, "PrefsSheet")));
    // The wrapped callback carries the closing, so the body needs no knowledge of the sheet around
    // it.
    m_body = new PrefsBody(account, std::move(pickers), balance, clock, savedThenClose(this, std::move(onSaved)), this);
    // Cancel ends the dialog through accept(), so an accepted result does not mean that anything
    // was saved; onSaved is the signal for that.
    connect(m_body, &PrefsBody::cancelled, this, &QDialog::accept);
    column->addWidget(m_body, 1);
}

PrefsSheet::~PrefsSheet() = default;

QDialog *presentPrefsSheet(QWidget *parent, const TPAccount &account, MaterialPickerContext pickers,
                           BalanceCenter &balance, Clock *clock, std::optional<QString> hint,
                           std::function<void()> onSaved)
{
    return openWindowModal(
        new PrefsSheet(account, std::move(hint), std::move(onSaved), std::move(pickers), balance, clock, parent));
}

PrefsBody *makePrefsBody(const TPAccount &account, MaterialPickerContext pickers, BalanceCenter &balance, Clock *clock,
                         std::function<void()> onSaved, QWidget *parent)
{
    // onSaved goes in unwrapped, so nothing closes after a save; the host also has to connect to
    // cancelled() itself if cancel is to have an effect.
    return new PrefsBody(account, std::move(pickers), balance, clock, std::move(onSaved), parent);
}
