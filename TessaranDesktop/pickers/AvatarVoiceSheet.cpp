/*
 * Shows the digital humans of an AvatarPickerModel as a three-column grid, with a button for
 * recording a voice and a footer that saves the pick. Tiles and buttons call into the model; its
 * changed() signal runs refresh(), which chooses the loading, empty or grid page and rebuilds the
 * grid when the items or the pick differ. Tiles are created in batches over several event loop
 * turns. Cover pictures are requested separately by scheduleCovers(), for the rows in view only.
 * The first load starts when the dialog is shown, not when it is built.
 */
#include "pickers/AvatarVoiceSheet.h"

#include "assets/AssetsStore.h"
#include "client/Texts.h"
#include "ui/ActivityIndicator.h"
#include "client/AvatarTileGradient.h"
#include "ui/CancelButton.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/ElidedLabel.h"
#include "ui/Buttons.h"
#include "ui/PlainLabel.h"
#include "ui/RoundCloseButton.h"
#include "client/Spawn.h"
#include "ui/ThumbImage.h"
#include "ui/WidgetPaint.h"
#include "ui/WrappedLabel.h"
#include "pickers/PickerWidgets.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include "ui/KitButton.h"

namespace {

constexpr int kCoverHeight = 96;
constexpr int kTileHeight = 7 + kCoverHeight + 7 + 18 + 7;
// Twelve tiles are four rows, 4 * 135 + 3 * 11 = 573 pixels, more than the 330 the scroll area may
// take, so the first batch already fills the view.
constexpr int kFirstTiles = 12;
constexpr int kLaterTiles = 48;

// One digital human: drawn in one paint (card, gradient cover, default chip,
// name, trailing mark); the cover picture is a child made the first time the
// tile is painted, so only tiles that come into view ask for one.
class AvatarTile final : public KitButton
{
public:
    AvatarTile(AvatarVoiceSheet *sheet, const AvatarItem &item, bool selected, bool scriptedMode, QWidget *parent)
        : KitButton(parent)
        , m_sheet(sheet)
        , m_item(item)
        , m_ready(AvatarPickerModel::isReady(item))
        , m_selected(selected)
        , m_scriptedMode(scriptedMode)
    {
        // scheduleCovers() finds tiles by dividing the scroll offset by a fixed row pitch, so a
        // tile must not grow with its content.
        setFixedHeight(kTileHeight);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        // A disabled button sends no clicks, so a tile that is not ready cannot be picked; pick()
        // makes the same check on the model's side.
        setEnabled(m_ready);
        setAccessibleName(item.name);
        setAccessibleDescription(m_ready ? selectionStateText(m_selected) : QStringLiteral("准备中"));
    }

    QSize sizeHint() const override { return QSize(180, kTileHeight); }
    ThumbImage *thumb() const { return m_thumb; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        WidgetPaint::paintCard(p, r, 11, m_selected ? DSColor::brandTint() : DSColor::white(),
                               m_selected ? DSColor::brand() : DSColor::hairline(), m_selected ? 1.5 : 1.0);
        const QRectF cover = coverRect();
        {
            // The saved state limits the reduced opacity to the gradient; the text below would
            // otherwise be dimmed as well.
            p.save();
            p.setOpacity(m_ready ? DSColor::Opacity::opaque : DSColor::Opacity::unavailable);
            p.setPen(Qt::NoPen);
            p.setBrush(avatarTileGradient(m_item.id));
            p.drawRoundedRect(cover, 8, 8);
            p.restore();
        }
        if (m_item.isDefault.value_or(false)) {
            const QFont chipFont = designFont(11, QFont::Medium);
            const QSizeF size = WidgetPaint::chipSize(QStringLiteral("默认"), chipFont, 9, 20);
            const QRectF chip(cover.right() - 6 - size.width(), cover.top() + 6, size.width(), size.height());
            WidgetPaint::paintChip(p, chip, QStringLiteral("默认"), chipFont, DSColor::brandSoft(), DSColor::brandDeep(),
                                   9);
        }
        const QRectF line(7, cover.bottom() + 7, r.width() - 14, 18);
        QString trailing;
        QRectF nameRect = line;
        // Not ready wins over selected: a picked item that is not ready gets the selected border,
        // but this text instead of the check mark.
        if (!m_ready) {
            p.setFont(designFont(10));
            p.setPen(DSColor::warning());
            p.drawText(line, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("准备中"));
            nameRect.setRight(line.right() - 46);
        } else if (m_selected) {
            // The mark takes 13 pixels and the name stops 19 before the edge, leaving a gap of 6.
            // In a tile 180 wide the line ends at 173, the mark starts at 160 and the name ends at
            // 154.
            const QRectF mark(line.right() - 13, line.center().y() - 6.5, 13, 13);
            p.setPen(Qt::NoPen);
            p.setBrush(DSColor::brand());
            p.drawEllipse(mark);
            QPen pen(DSColor::white(), 1.5);
            p.setPen(pen);
            p.drawLine(QPointF(mark.left() + 3.5, mark.center().y()), QPointF(mark.left() + 5.5, mark.bottom() - 4));
            p.drawLine(QPointF(mark.left() + 5.5, mark.bottom() - 4), QPointF(mark.right() - 3, mark.top() + 4));
            nameRect.setRight(line.right() - 19);
        }
        const QFont nameFont = designFont(12, QFont::DemiBold);
        p.setFont(nameFont);
        p.setPen(m_ready ? DSColor::ink() : DSColor::inkFaint());
        // Elided against the rectangle already shortened above, so a long name ends before the
        // trailing text or mark.
        p.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(nameFont).elidedText(m_item.name, Qt::ElideRight, nameRect.width()));
    }


public:
    // Asks for the cover picture once, when the tile is in view.
    void makeCover()
    {
        if (m_coverAsked)
            return;
        // Set before the URL is looked up, so a tile without a picture is not examined again on
        // each scroll; it keeps its gradient.
        m_coverAsked = true;
        const std::optional<QString> url = AvatarPickerModel::coverURL(m_item);
        if (!url)
            return;
        auto *placeholder = new QWidget;
        // Transparent, so the gradient painted by the tile shows through the placeholder.
        placeholder->setAttribute(Qt::WA_TranslucentBackground);
        m_thumb = new ThumbImage(url, ThumbImage::ContentMode::Fit, placeholder, m_scriptedMode, this);
        // The picture lies over most of the tile; without this it would take the clicks meant for
        // the button.
        m_thumb->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_thumb->setGeometry(coverRect().toRect());
        // The cover is a child widget with its own painting, so the opacity set in paintEvent()
        // does not reach it and has to be applied here too.
        if (!m_ready) {
            auto *dim = new QGraphicsOpacityEffect(m_thumb);
            dim->setOpacity(DSColor::Opacity::unavailable);
            m_thumb->setGraphicsEffect(dim);
        }
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        m_thumb->show();
        if (m_sheet)
            m_sheet->noteCoverRequested();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        // The columns share the dialog's width, so a tile may get its final width after the cover
        // was made; the picture has to follow.
        QAbstractButton::resizeEvent(event);
        if (m_thumb)
            m_thumb->setGeometry(coverRect().toRect());
    }

private:
    QRectF coverRect() const { return QRectF(7, 7, width() - 14, kCoverHeight); }

    QPointer<AvatarVoiceSheet> m_sheet;
    AvatarItem m_item;
    bool m_ready;
    bool m_selected;
    bool m_scriptedMode;
    bool m_coverAsked = false;
    ThumbImage *m_thumb = nullptr;
};

} // namespace

AvatarVoiceSheet::AvatarVoiceSheet(AvatarPickerModel *model, MakeAssets makeAssets, MaterialsSheetOpener openMaterials,
                                   bool scriptedMode, QWidget *parent)
    : Sheet(parent)
    , m_model(model)
    , m_makeAssets(std::move(makeAssets))
    , m_openMaterials(std::move(openMaterials))
    , m_scriptedMode(scriptedMode)
{
    // The sheet owns the model from here on. As a child object it is destroyed after the
    // destructor body has run, so the destructor can still use m_model.
    m_model->setParent(this);
    setObjectName(QStringLiteral("avatar.sheet"));
    setWindowTitle(QStringLiteral("形象 · 声音"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(620);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(20, 16, 20, 16);
    root->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->setSpacing(9);
    header->addWidget(makePlainLabel(QStringLiteral("形象 · 声音"), designFont(15, QFont::Bold), DSColor::ink(), this));
    QLabel *subtitle = makeElidedLabel(m_model->target().accountName + QStringLiteral(" · 换了会存成这个号的默认"),
                                       designFont(11), DSColor::inkMuted(), this);
    subtitle->setObjectName(QStringLiteral("avatar.sheet.subtitle"));
    header->addWidget(subtitle, 1);
    header->addSpacing(8);
    QAbstractButton *close = roundCloseButton(QStringLiteral("avatarvoice.sheet.close"), this);
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    root->addLayout(header);

    m_body = new QStackedWidget(this);
    m_loadingPage = makePickerLoadingRow(QStringLiteral("正在读数字人清单…"), QStringLiteral("avatar.sheet.loading"), 50, m_body);
    m_body->addWidget(m_loadingPage);
    m_emptyPage = new QWidget(m_body);
    m_emptyPage->setObjectName(QStringLiteral("avatar.sheet.empty"));
    auto *emptyColumn = new QVBoxLayout(m_emptyPage);
    emptyColumn->setContentsMargins(0, 50, 0, 50);
    emptyColumn->setSpacing(6);
    emptyColumn->addWidget(makePlainLabel(QStringLiteral("这个账号下还没有可用的数字人"), designFont(13.5, QFont::DemiBold),
                                          DSColor::ink(), m_emptyPage),
                           0, Qt::AlignHCenter);
    emptyColumn->addWidget(makePlainLabel(QStringLiteral("先在数字资产里做一个形象,做好后会自动出现在这里。"),
                                          designFont(11), DSColor::inkMuted(), m_emptyPage),
                           0, Qt::AlignHCenter);
    m_body->addWidget(m_emptyPage);
    m_scroll = new QScrollArea(m_body);
    m_scroll->setObjectName(QStringLiteral("avatar.sheet.grid"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Scrolling brings in rows whose tiles have no cover yet, and each move of the bar asks for
    // them.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &AvatarVoiceSheet::scheduleCovers);
    m_body->addWidget(m_scroll);
    root->addWidget(m_body);

    m_errorLine = makeWrappedLabel(QString(), 11, QFont::Normal, DSColor::danger(), this, QStringLiteral("avatar.sheet.error"));
    root->addWidget(m_errorLine);

    auto *recordRow = new QHBoxLayout;
    recordRow->setSpacing(9);
    m_addVoice = Buttons::make(QStringLiteral("+ 现场录音色"), pickerAddLook(false), QStringLiteral("avatar.sheet.addvoice"),
                               this);
    connect(m_addVoice, &QAbstractButton::clicked, this, &AvatarVoiceSheet::openRecorder);
    recordRow->addWidget(m_addVoice);
    m_addNote = makePlainLabel(QString(), designFont(10.5), DSColor::inkMuted(), this);
    m_addNote->setObjectName(QStringLiteral("avatar.sheet.addnote"));
    recordRow->addWidget(m_addNote, 1);
    root->addLayout(recordRow);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    setTextColor(divider, DSColor::hairline());
    root->addWidget(divider);

    auto *footer = new QHBoxLayout;
    footer->setSpacing(9);
    footer->addWidget(makeWrappedLabel(QStringLiteral("声音跟随所选形象的默认音色;要给它加新音色,点上面的「+ 现场录音色」。"),
                                       11, QFont::Normal, DSColor::inkMuted(), this),
                      1);
    footer->addSpacing(8);
    LabelButton *cancel = cancelButtonLabel(this);
    cancel->setObjectName(QStringLiteral("avatar.sheet.cancel"));
    cancel->setFixedSize(72, 34);
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    footer->addWidget(cancel);
    m_save = Buttons::make(QStringLiteral("保存为这个号的默认"), Buttons::primary({12, QFont::Bold}),
                           QStringLiteral("avatar.sheet.save"), this);
    m_save->setFixedHeight(34);
    connect(m_save, &QAbstractButton::clicked, m_model, &AvatarPickerModel::save);
    footer->addWidget(m_save);
    root->addLayout(footer);

    connect(m_model, &AvatarPickerModel::changed, this, &AvatarVoiceSheet::refresh);
    // Emitted after a successful save, and also when save() is called with nothing picked. Close,
    // cancel and this signal all end in reject(), so the dialog's result does not tell a save from
    // a cancel.
    connect(m_model, &AvatarPickerModel::dismissRequested, this, &QDialog::reject);
    // Brings the widgets in line with the model before the first signal. The model starts out as
    // loading, so the loading row is the page first seen.
    refresh();
}

// The materials dialog is deleted here, while the sheet and the model still exist. Cutting its
// connections to both first keeps signals sent during the deletion from starting a reload or
// another update on objects about to go.
AvatarVoiceSheet::~AvatarVoiceSheet()
{
    // The materials sheet goes first, without telling the (going) picker.
    if (m_materials) {
        QDialog *materials = m_materials;
        materials->disconnect(this);
        materials->disconnect(m_model);
        delete materials;
    }
}

void AvatarVoiceSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_model->start();
    // A cover pass that ran while the grid was hidden did nothing, so showing the dialog asks for
    // another one.
    scheduleCovers();
}

void AvatarVoiceSheet::refresh()
{
    if (m_model->loading()) {
        m_body->setCurrentWidget(m_loadingPage);
    } else if (m_model->items().isEmpty()) {
        m_body->setCurrentWidget(m_emptyPage);
    } else {
        m_body->setCurrentWidget(m_scroll);
        // Must come before the height is set below, because it fixes the height of the scroll area
        // that is read there.
        rebuildGrid();
    }
    // A stacked widget asks for room for its largest page. Pinning it to the current page lets the
    // dialog shrink for a short list; the grid uses its fixed height because a scroll area's size
    // hint does not give it.
    m_body->setFixedHeight(m_body->currentWidget() == m_scroll ? m_scroll->height()
                                                              : m_body->currentWidget()->sizeHint().height());

    m_errorLine->setText(m_model->errorLine().value_or(QString()));
    m_errorLine->setVisible(m_model->errorLine().has_value());

    // A recording belongs to one digital human, so the button needs a pick; openRecorder() tests
    // the same condition.
    const bool canRecord = m_model->picked() != 0;
    m_addVoice->setEnabled(canRecord);
    m_addVoice->setLook(pickerAddLook(canRecord));
    m_addVoice->setAccessibleDescription(canRecord ? QStringLiteral("可用") : QStringLiteral("先选一个数字人"));
    m_addNote->setText(canRecord ? QStringLiteral("要建新的数字人得在手机小程序上做(真人活体认证,电脑上做不了)")
                                 : QStringLiteral("先选一个数字人,再给它录音色"));

    const bool saving = m_model->saving();
    LabelButton::Look saveLook = Buttons::primary({12, QFont::Bold});
    if (saving)
        saveLook.fill = DSColor::disabledFill(saveLook.fill);
    m_save->setLook(saveLook);
    m_save->setTitle(saving ? QStringLiteral("正在保存…") : QStringLiteral("保存为这个号的默认"));
    // Stays enabled with nothing picked, since save() then just closes the dialog. While a save
    // runs, both this and the model's own flag stop a second one.
    m_save->setEnabled(!saving);
    m_save->setAccessibleDescription(saving ? QStringLiteral("保存中") : QStringLiteral("可保存"));
}

void AvatarVoiceSheet::rebuildGrid()
{
    // Tiles are rebuilt only when what they show changed.
    const QList<AvatarItem> &shown = m_model->items();
    const quint64 picked = m_model->picked();
    // changed() also fires for saving and errors, where the tiles can stay. The pick is compared
    // too because a tile takes its selected state only in its constructor, so a new pick needs new
    // tiles.
    if (m_grid && shown == m_builtItems && m_builtPicked == picked)
        return;
    m_builtItems = shown;
    m_builtPicked = picked;
    m_tilesBuilt = 0;
    m_tiles.clear();
    // Makes a batch still queued for the previous grid recognise that it is out of date.
    ++m_gridGeneration;
    auto *host = new QWidget;
    m_grid = new QGridLayout(host);
    m_grid->setContentsMargins(0, 0, 6, 0);
    m_grid->setHorizontalSpacing(11);
    m_grid->setVerticalSpacing(11);
    m_grid->setAlignment(Qt::AlignTop);
    for (int c = 0; c < 3; ++c)
        m_grid->setColumnStretch(c, 1);
    // Rounds up to whole rows: 7 items give (7 + 2) / 3 = 3 rows. Their height would be 3 * 135 +
    // 2 * 11 = 427, which is capped at 330 and scrolls; 2 rows take 281 and fit.
    const int rows = int((shown.size() + 2) / 3);
    m_scroll->setFixedHeight(std::min(330, rows * kTileHeight + std::max(0, rows - 1) * 11));
    if (QWidget *old = m_scroll->takeWidget()) {
        old->hide();
        // A rebuild can start from a click on a tile inside the old widget, through pick() and
        // changed(). Deleting at once would destroy that button while it is still sending its
        // signal.
        old->deleteLater();
    }
    m_scroll->setWidget(host);
    appendTiles();
}

// Adds the next batch and queues itself until all items have a tile. With 70 items the calls stop
// at 12, 60 and 70. m_tilesBuilt is both the progress and the index of the next tile, so
// rebuildGrid() has to reset it to 0 first.
void AvatarVoiceSheet::appendTiles()
{
    // The rows in view come at once; the rest follow a batch per turn of the
    // event loop, so a long list paints its first frame quickly.
    const int batch = m_tilesBuilt == 0 ? kFirstTiles : kLaterTiles;
    const int end = std::min<int>(int(m_builtItems.size()), m_tilesBuilt + batch);
    for (int index = m_tilesBuilt; index < end; ++index) {
        const AvatarItem &item = m_builtItems.at(index);
        auto *tile = new AvatarTile(this, item, item.id == m_builtPicked, m_scriptedMode, m_grid->parentWidget());
        tile->setObjectName(QStringLiteral("avatar.sheet.item.") + QString::number(index));
        // Copied for the click handler, because item refers into m_builtItems, which a later
        // rebuild replaces.
        const quint64 id = item.id;
        connect(tile, &QAbstractButton::clicked, this, [this, id]() { m_model->pick(id); });
        m_grid->addWidget(tile, index / 3, index % 3);
        m_tiles.append(tile);
    }
    m_tilesBuilt = end;
    scheduleCovers();
    if (m_tilesBuilt >= m_builtItems.size())
        return;
    const quint64 generation = m_gridGeneration;
    // With the sheet as context the timer is dropped when the sheet is destroyed; the generation
    // check covers a grid replaced in the meantime, whose next batch would otherwise be added
    // twice.
    QTimer::singleShot(0, this, [this, generation]() {
        if (generation == m_gridGeneration)
            appendTiles();
    });
}

// Joins many requests into one pass on the next turn of the event loop, so a burst of scroll steps
// costs one scan. makeCover() does its work once per tile, which makes repeated passes over the
// same rows cheap.
void AvatarVoiceSheet::scheduleCovers()
{
    if (m_coversScheduled)
        return;
    m_coversScheduled = true;
    QTimer::singleShot(0, this, [this]() {
        // Cleared before the early return, so a pass that finds the grid hidden does not block
        // later ones.
        m_coversScheduled = false;
        if (!m_grid || !m_scroll->isVisible())
            return;
        // The rows in view, from the scroll offset and the fixed row pitch.
        const int pitch = kTileHeight + 11;
        const int top = m_scroll->verticalScrollBar()->value();
        const int bottom = top + m_scroll->viewport()->height();
        // With a pitch of 146, an offset of 300 and a viewport of 330, the rows run from 300 / 146
        // = 2 to 629 / 146 = 4, which are tiles 6 to 14. Rows partly in view count, and the
        // maximum keeps at least one row when the viewport has no height.
        const int firstRow = top / pitch;
        const int lastRow = std::max(firstRow, (bottom - 1) / pitch);
        // Limited to the tiles made so far, as later batches may still be queued; appendTiles()
        // schedules a new pass after each batch.
        for (int index = firstRow * 3; index < (lastRow + 1) * 3 && index < m_tiles.size(); ++index) {
            // The cast holds because appendTiles() is the one place that fills m_tiles, and it
            // adds AvatarTile objects only.
            if (QAbstractButton *tile = m_tiles.at(index))
                static_cast<AvatarTile *>(tile)->makeCover();
        }
    });
}

void AvatarVoiceSheet::openRecorder()
{
    const quint64 avatarId = m_model->picked();
    // Without a pick there is nothing to record for, and a materials dialog that is already open
    // is not opened twice.
    if (avatarId == 0 || m_materials)
        return;
    // The callback holds a guarded pointer, so it does nothing if the model is gone by the time it
    // runs. The reload picks up changes made in the materials sheet and keeps the current pick.
    QPointer<AvatarPickerModel> model(m_model);
    m_materials = openMaterialsForPicker(this, m_openMaterials, m_assets, m_makeAssets, avatarId, m_model, [model]() {
        if (model)
            model->reload();
    });
}
