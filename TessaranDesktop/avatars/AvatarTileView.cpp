/*
 * Draws one avatar of the grid as a card and sends its clicks to the grid. The constructor builds
 * the cover once, with an empty body column below it, and ends with refresh(). That method updates
 * the cover on each call, but has rebuildBody() replace the body only when the voice player's
 * state has changed. The tile's data is fixed at construction, so a changed avatar card needs a
 * new view. paintEvent draws just the fill and border behind the child widgets.
 */
#include "avatars/AvatarTileView.h"

#include "avatars/AvatarGridView.h"
#include "avatars/AvatarMaterialParts.h"
#include "avatars/AvatarPaint.h"
#include "avatars/AvatarSetsStore.h"
#include "avatars/AvatarSquareCover.h"
#include "avatars/VoicePreviewPlayer.h"
#include "ui/BareLayout.h"
#include "ui/Chip.h"
#include "client/DSColor.h"
#include "ui/Buttons.h"
#include "ui/ClearLayout.h"
#include "ui/PlainLabel.h"
#include "ui/WidgetPaint.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include "ui/KitButton.h"

QColor tileBorderColor(AvatarTileState state)
{
    switch (state) {
    case AvatarTileState::ready:
        return DSColor::hairline();
    case AvatarTileState::pending:
        return DSColor::cautionLine();
    case AvatarTileState::failed:
        return DSColor::toneLine(DSColor::danger());
    }
    // The switch names each enumerator and has no default, so a compiler can warn when a state is
    // added. Only a value outside the enum gets here, and it yields an invalid colour.
    return {};
}

QString tileHintText(const AvatarTile &tile)
{
    // Failure is tested first, so a failed tile with missing materials still asks for a redo
    // rather than listing them. A pending tile lacking "A" and "B" reads "还缺:A · B"; with nothing
    // missing it gets the checking text below.
    if (tile.state == AvatarTileState::failed)
        return QStringLiteral("这个数字人认证失败了,要在手机上重做");
    if (!tile.missing.isEmpty())
        return QStringLiteral("还缺:") + tile.missing.join(QStringLiteral(" · "));
    return QStringLiteral("素材在核验中,好了会自动转就绪");
}

namespace {

// The cover as a button: the whole square takes clicks.
class CoverButton final : public KitButton
{
public:
    CoverButton(QWidget *parent)
        : KitButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
    }
    void setCover(QWidget *cover)
    {
        m_cover = cover;
        cover->setParent(this);
        // Mouse events reach the cover first; those it leaves unaccepted travel on to this button
        // by Qt's usual child-to-parent propagation.
        cover->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    }
    bool hasHeightForWidth() const override { return true; }
    // Height equals width, so a layout that gives the cover 240 pixels across also asks for 240
    // down.
    int heightForWidth(int width) const override { return width; }
    QSize sizeHint() const override { return QSize(180, 180); }

protected:
    // Paints nothing of its own, since the cover fills the whole rectangle.
    void paintEvent(QPaintEvent *) override {}
    void resizeEvent(QResizeEvent *) override
    {
        // No layout manages the cover, so it gets its size only here. It has to be set before the
        // resize that should reach it.
        if (m_cover)
            m_cover->setGeometry(rect());
    }

private:
    QWidget *m_cover = nullptr;
};

} // namespace

// The grid is used here and again in each refresh, so it must not be null and must outlive the
// view. The index only names widgets, such as "avatar.card.3.cover" for index 3; calls to the grid
// identify the avatar by its id.
AvatarTileView::AvatarTileView(AvatarTile tile, int index, AvatarGridView *grid, QWidget *parent)
    : QFrame(parent)
    , m_tile(std::move(tile))
    , m_index(index)
    , m_grid(grid)
    , m_prefix(QStringLiteral("avatar.card.") + QString::number(index))
{
    setObjectName(m_prefix);
    const QString name = m_tile.name.isEmpty() ? QStringLiteral("未命名数字人") : m_tile.name;
    setAccessibleName(name);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    outer->setSpacing(0);

    auto *coverButton = new CoverButton(this);
    coverButton->setObjectName(m_prefix + QStringLiteral(".cover"));
    coverButton->setAccessibleName(name + QStringLiteral(" · 打开素材套管理"));
    const quint64 id = m_tile.id;
    AvatarGridView *gridRef = grid;
    m_cover = new AvatarSquareCover(
        avatarFallbackCover(m_tile.triviewComposite, m_tile.facePhoto, m_tile.state != AvatarTileState::ready),
        grid->isCoverUploading(id), id, std::nullopt, m_prefix + QStringLiteral(".cover.upload"),
        grid->scriptedMode(), coverButton);
    // The grid is the context object here, and the lambda holds only the grid and the id, so it
    // never reaches back into this view.
    connect(m_cover, &AvatarSquareCover::uploadFirstRequested, gridRef,
            [gridRef, id] { gridRef->openSheet({id, AvatarAssetsSheet::Focus::triview}); });
    coverButton->setCover(m_cover);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    coverButton->setSizePolicy(policy);
    connect(coverButton, &QAbstractButton::clicked, this,
            [gridRef, id] { gridRef->openSheet({id, AvatarAssetsSheet::Focus::triview}); });
    outer->addWidget(coverButton);

    m_body = new QWidget(this);
    m_column = bareColumn(m_body, 0);
    outer->addWidget(m_body);
    // Spare height goes below the body, which keeps the contents at the top when the grid makes
    // the tile taller than it needs.
    outer->addStretch(1);
    // Has to stay last: refresh() uses m_cover and, through rebuildBody(), m_body and m_column.
    refresh();
}

void AvatarTileView::refresh()
{
    const quint64 id = m_tile.id;
    m_cover->setUploading(m_grid->isCoverUploading(id));
    // Either picture is enough; the store takes this flag along with the id to work out the badge.
    const bool hasPicture = !m_tile.triviewComposite.isEmpty() || !m_tile.facePhoto.isEmpty();
    m_cover->setBadge(m_grid->setsStore()->readySetsBadge(id, hasPicture));
    // The body changes only with the voice player.
    QString key = m_grid->voicePreview()->errorText().value_or(QString());
    // One digit per voice follows the error text: no error and a single idle voice give "0", the
    // same voice playing gives "1". The voices of a tile never change, so the digits are a tail of
    // fixed length and cannot be confused with the text before them.
    for (const AvatarVoiceTag &tag : std::as_const(m_tile.voices))
        key += m_grid->voicePreview()->isPlaying(tag.url) ? QLatin1Char('1') : QLatin1Char('0');
    // m_bodyBuilt covers the first call: a tile with no voices and no player error has an empty
    // key, equal to the initial m_bodyKey, and would otherwise never get a body.
    if (m_bodyBuilt && key == m_bodyKey)
        return;
    m_bodyBuilt = true;
    m_bodyKey = key;
    rebuildBody();
}

// Empties the column and builds it again from m_tile and the player's present state. The lambdas
// below copy the grid pointer and the id, so a click needs nothing from the widgets being
// replaced.
void AvatarTileView::rebuildBody()
{
    clearLayout(m_column);
    const quint64 id = m_tile.id;
    AvatarGridView *grid = m_grid;
    const QString name = m_tile.name.isEmpty() ? QStringLiteral("未命名数字人") : m_tile.name;

    // Name row.
    m_column->addSpacing(8);
    auto *nameRow = new QHBoxLayout();
    nameRow->setSpacing(6);
    QLabel *nameLabel = elidedText(name, 12, QFont::Bold, DSColor::ink(), m_body);
    nameLabel->setObjectName(m_prefix + QStringLiteral(".name"));
    // The stretch gives the name all the width that the chip and the count leave over.
    nameRow->addWidget(nameLabel, 1);
    // These are the colours of a ready tile; the branches below replace them for the other two
    // states.
    QColor fg = DSColor::successDeep();
    QColor bg = DSColor::successTint();
    if (m_tile.state == AvatarTileState::pending) {
        fg = DSColor::warning();
        bg = DSColor::warningTint();
    } else if (m_tile.state == AvatarTileState::failed) {
        fg = DSColor::danger();
        bg = DSColor::dangerTint();
    }
    auto *chip = new Chip(m_tile.stateText, fg, bg, m_body);
    chip->setObjectName(m_prefix + QStringLiteral(".state"));
    chip->setAccessibleDescription(m_tile.stateText);
    nameRow->addWidget(chip);
    if (m_tile.usingAccountCount >= 1) {
        QLabel *used = makeLabel(QString::number(m_tile.usingAccountCount) + QStringLiteral(" 个号在用"), 9.5,
                                 QFont::Normal, DSColor::inkMuted(), m_body);
        used->setObjectName(m_prefix + QStringLiteral(".used"));
        nameRow->addWidget(used);
    }
    m_column->addLayout(nameRow);

    // State block.
    m_column->addSpacing(9);
    if (m_tile.state == AvatarTileState::ready) {
        auto *voiceRow = new QHBoxLayout();
        voiceRow->setSpacing(7);
        voiceRow->addWidget(makeLabel(QStringLiteral("声音"), 11.5, QFont::Normal, DSColor::inkTertiary(), m_body));
        VoicePreviewPlayer *player = grid->voicePreview();
        for (const AvatarVoiceTag &tag : std::as_const(m_tile.voices)) {
            auto *voice = new VoiceChip(tag.text, tag.isDefault, player->isPlaying(tag.url), m_body);
            voice->setObjectName(m_prefix + QStringLiteral(".voice.play.") + QString::number(tag.id));
            voice->setAccessibleName(QStringLiteral("试听") + tag.text);
            // An address the player cannot use leaves the chip visible but disabled, so toggle()
            // is not reached from it.
            voice->setEnabled(VoicePreviewPlayer::playableURL(tag.url).has_value());
            const QString url = tag.url;
            connect(voice, &QAbstractButton::clicked, this, [grid, url] { grid->voicePreview()->toggle(url); });
            voiceRow->addWidget(voice);
        }
        // Shown only on a ready tile without a voice, because the whole row belongs to the ready
        // branch; it opens the sheet at its voice part.
        if (m_tile.voices.isEmpty()) {
            LabelButton::Look look = Buttons::text(DSColor::brand(), 10.5, QFont::DemiBold);
            look.hPadding = 0;
            look.vPadding = 0;
            LabelButton *add = Buttons::make(QStringLiteral("+ 录一段"), look, m_prefix + QStringLiteral(".voice.add"), m_body);
            add->setFixedHeight(22);
            connect(add, &QAbstractButton::clicked, this,
                    [grid, id] { grid->openSheet({id, AvatarAssetsSheet::Focus::voice}); });
            voiceRow->addWidget(add);
        }
        voiceRow->addStretch(1);
        m_column->addLayout(voiceRow);
        // The player is shared by the grid, and its error is not matched to an address here, so it
        // appears on each ready tile and not just on the one whose chip was clicked.
        if (const auto &error = player->errorText()) {
            m_column->addSpacing(4);
            QLabel *line = materialText(*error, 10.5, QFont::Normal, DSColor::danger(), true, m_body);
            line->setObjectName(m_prefix + QStringLiteral(".voice.error"));
            line->setAccessibleDescription(*error);
            m_column->addWidget(line);
        }
    } else {
        QLabel *hint = materialText(tileHintText(m_tile), 11, QFont::Normal,
                                    m_tile.state == AvatarTileState::failed ? DSColor::danger() : DSColor::inkTertiary(),
                                    true, m_body);
        hint->setObjectName(m_prefix + QStringLiteral(".missing"));
        m_column->addWidget(hint);
    }

    // Actions.
    m_column->addSpacing(11);
    auto *actions = new QHBoxLayout();
    actions->setSpacing(6);
    LabelButton *manage = Buttons::make(QStringLiteral("管理 / 加素材"), Buttons::secondary({11.5, QFont::Normal, 6, 0, 7}),
                                        m_prefix + QStringLiteral(".manage"), m_body);
    manage->setFixedHeight(28);
    manage->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(manage, &QAbstractButton::clicked, this,
            [grid, id] { grid->openSheet({id, AvatarAssetsSheet::Focus::triview}); });
    actions->addWidget(manage, 1);
    const bool ready = m_tile.state == AvatarTileState::ready;
    LabelButton::Look useLook = Buttons::secondary({11.5, QFont::DemiBold, 11, 0, 7});
    // The faint colours go with setEnabled(ready) below; change them together, or the button will
    // look usable when it is not.
    useLook.fill = ready ? DSColor::brandTint() : DSColor::hairline();
    useLook.text = ready ? DSColor::brandDeep() : DSColor::inkFaint();
    LabelButton *use = Buttons::make(QStringLiteral("用它生视频"), useLook, m_prefix + QStringLiteral(".use"), m_body);
    use->setFixedHeight(28);
    use->setEnabled(ready);
    connect(use, &QAbstractButton::clicked, this, [grid, id] { grid->useForVideo(id); });
    actions->addWidget(use);
    m_column->addLayout(actions);
}

void AvatarTileView::paintEvent(QPaintEvent *)
{
    // Drawn straight, in bands kept on this thread (a fraction of a
    // millisecond), not through a picture of the tile's size: such a picture
    // costs several milliseconds to make for each new width and state, all on
    // the turn the tiles first show.
    QPainter painter(this);
    const QRectF card(rect());
    // A pending or failed tile gets a thicker line as well as its own colour.
    const qreal width = m_tile.state == AvatarTileState::ready ? 1 : 1.5;
    WidgetPaint::fillRoundedRectDirect(painter, card, 12, DSColor::white());
    WidgetPaint::strokeRoundedRectDirect(painter, card, 12, tileBorderColor(m_tile.state), width);
}
