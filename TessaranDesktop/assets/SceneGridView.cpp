/*
 * Runs the scene gallery around the card grid: the action bars, the default-account picker, the
 * rename panel, uploads and the footer. Four optional scene ids (hovered, armed for deletion,
 * picking a default, renaming) decide which cards carry a bar, and refreshBars turns them into
 * bars taken from a reused pool and laid over the painted cards. A button press changes these ids,
 * then opens or closes a popover or starts a store request; store signals come back through
 * scenesChanged and refreshChrome. Code that closes a popover clears its card id before hiding it,
 * so that dismissed reports only closings that came from elsewhere.
 */
#include "assets/SceneGridView.h"

#include "assets/AssetTexts.h"
#include "assets/AssetUploadChecks.h"
#include "assets/AssetsStore.h"
#include "assets/AssetsWidgets.h"
#include "assets/SceneCardGrid.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "client/Graphemes.h"
#include "ui/BareLayout.h"
#include "ui/PlainLabel.h"
#include "client/Spawn.h"
#include "client/Texts.h"
#include "ui/Buttons.h"
#include "ui/KitButton.h"
#include "ui/WidgetPaint.h"
#include "ui/WrappedLabel.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Used for the counter under the rename field. Whether a name passes is decided by
// validateSceneName, so changing this number alone changes what is shown and not what is accepted.
constexpr int kRenameLimit = 32;

// A flat button: its text centred in one colour on a rounded fill.
class FillButton final : public KitButton
{
public:
    FillButton(const QString &text, QColor fg, QColor bg, qreal radius, int height, QWidget *parent)
        : KitButton(parent)
        , m_fg(std::move(fg))
        , m_bg(std::move(bg))
        , m_radius(radius)
        , m_height(height)
    {
        setText(text);
        setFont(designFont(10, QFont::DemiBold));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    void setColors(QColor fg, QColor bg)
    {
        m_fg = std::move(fg);
        m_bg = std::move(bg);
        update();
    }
    QColor fg() const { return m_fg; }
    QColor bg() const { return m_bg; }

    QSize sizeHint() const override
    {
        return QSize(fontMetrics().horizontalAdvance(text()) + 12, m_height);
    }
    // Without setKeepsText a layout may squeeze the button to 24 and the text is elided. With it
    // the minimum is the text plus 6, which leaves room for the text in the width minus 4 that
    // paintEvent elides to.
    QSize minimumSizeHint() const override
    {
        return QSize(m_keepsText ? fontMetrics().horizontalAdvance(text()) + 6 : 24, m_height);
    }
    // Never narrower than its whole text.
    void setKeepsText(bool keeps)
    {
        m_keepsText = keeps;
        updateGeometry();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled())
            painter.setOpacity(DSColor::Opacity::unavailable);
        WidgetPaint::paintCard(painter, rect(), m_radius, m_bg);
        painter.setPen(m_fg);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, fontMetrics().elidedText(text(), Qt::ElideRight, width() - 4));
    }

private:
    QColor m_fg;
    QColor m_bg;
    qreal m_radius;
    int m_height;
    bool m_keepsText = false;
};

// The format is read from the file's content and not from its suffix, so a PNG named "a.txt"
// passes and a text file named "a.png" does not. Directories and missing paths are turned away
// before anything is read.
bool isImageFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    const QByteArray format = QImageReader::imageFormat(path);
    return format == "png" || format == "jpeg";
}

} // namespace

// Gives the argument that follows "-uiTestSceneRenameText", and only when "-uiTestMockLogin" is
// present as well. The flag as the last argument gives none, while an empty argument after it
// gives an empty preset, which is not the same as none.
std::optional<QString> sceneRenamePresetFrom(const QStringList &arguments)
{
    if (!arguments.contains(QStringLiteral("-uiTestMockLogin")))
        return std::nullopt;
    const qsizetype at = arguments.indexOf(QStringLiteral("-uiTestSceneRenameText"));
    if (at < 0 || at + 1 >= arguments.size())
        return std::nullopt;
    return arguments.at(at + 1);
}

std::optional<QString> sceneRenamePreset()
{
    // Worked out on the first call and kept for the life of the process.
    static const std::optional<QString> preset = sceneRenamePresetFrom(processArguments());
    return preset;
}

// ---- Popover ---------------------------------------------------------------

ScenePopover::ScenePopover(QWidget *parent)
    : QFrame(parent, Qt::Popup)
{
    // The mouse press that closes a popup is otherwise replayed to the widget under it. A press on
    // the button that opened the popover would then close it and count as a new press on that
    // button.
    setAttribute(Qt::WA_NoMouseReplay);
    setFrameShape(QFrame::StyledPanel);
    fillWidgetBackground(this, DSColor::white());
}

// Centres the popover below the anchor. The size must be settled first because half the width is
// subtracted: an anchor 60 wide at global x 300 and a popover 210 wide give x = 300 + 30 - 105 =
// 225.
void ScenePopover::popUpUnder(QWidget *anchor)
{
    adjustSize();
    QPoint at = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height()));
    at.rx() -= width() / 2;
    move(at);
    show();
}

void ScenePopover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    const std::optional<quint64> id = m_cardId;
    // Cleared before the signal goes out, so a handler that hides the popover again does not cause
    // a second report. A popover without an id, as when the gallery closes it itself, hides
    // silently.
    m_cardId.reset();
    if (id)
        Q_EMIT dismissed(*id);
}

// ---- Action bar ------------------------------------------------------------

// The bar over the foot of a card's thumbnail: default, rename and delete,
// sharing its width. It floats over the painted card and takes the card's
// identifiers while it serves it; the card's outline is drawn over it as
// over the card's other parts.
class SceneActionBar final : public QWidget
{
public:
    // The buttons do nothing while no card is bound. The id is handed over by value, because a
    // press leads to refreshBars, which may bind this same bar to another card or unbind it before
    // the press has been dealt with.
    SceneActionBar(SceneGridView *gallery, QWidget *parent)
        : QWidget(parent)
        , m_gallery(gallery)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(6, 5, 6, 5);
        row->setSpacing(5);
        m_default = new FillButton(QStringLiteral("设为账号默认"), DSColor::brandDeep(), DSColor::brandTint(), 6, 22, this);
        // The default and rename buttons hold their whole text. On a narrow card the delete button
        // is the one that gives way and elides.
        m_default->setKeepsText(true);
        m_rename = new FillButton(QStringLiteral("重命名"), DSColor::inkTertiary(), DSColor::control(), 6, 22, this);
        m_rename->setKeepsText(true);
        m_delete = new FillButton(QStringLiteral("删除"), DSColor::inkTertiary(), DSColor::control(), 6, 22, this);
        for (QAbstractButton *button : {m_default, m_rename, m_delete})
            row->addWidget(button, 1);
        connect(m_default, &QAbstractButton::clicked, this, [this] {
            if (m_id)
                m_gallery->pressDefault(*m_id);
        });
        connect(m_rename, &QAbstractButton::clicked, this, [this] {
            if (m_id)
                m_gallery->pressRename(*m_id);
        });
        connect(m_delete, &QAbstractButton::clicked, this, [this] {
            if (m_id)
                m_gallery->pressDelete(*m_id);
        });
        hide();
    }

    std::optional<quint64> sceneId() const { return m_id; }
    FillButton *defaultButton() const { return m_default; }
    FillButton *renameButton() const { return m_rename; }
    FillButton *deleteButton() const { return m_delete; }

    // Serves the card at position: its identifiers, texts and states.
    void bind(int position, const SceneCard &card, bool hasAccounts, bool deletable, bool confirming)
    {
        m_id = card.id;
        const QString prefix = QStringLiteral("scene.card.") + QString::number(position);
        setObjectName(prefix + QStringLiteral(".bar"));
        m_default->setObjectName(prefix + QStringLiteral(".default"));
        m_rename->setObjectName(prefix + QStringLiteral(".rename"));
        m_delete->setObjectName(prefix + QStringLiteral(".delete"));
        m_default->setEnabled(hasAccounts);
        m_default->setAccessibleDescription(card.defaultForTpaIds.isEmpty()
                                                ? QStringLiteral("未被任何账号选为默认")
                                                : QString::number(card.defaultForTpaIds.size())
                                                      + QStringLiteral(" 个账号默认"));
        m_rename->setAccessibleDescription(card.name);
        m_delete->setText(confirming ? QStringLiteral("确认删除") : QStringLiteral("删除"));
        if (confirming)
            m_delete->setColors(DSColor::white(), DSColor::danger());
        else
            m_delete->setColors(DSColor::inkTertiary(), DSColor::control());
        m_delete->setEnabled(deletable);
        m_delete->setToolTip(deletable ? QString() : QStringLiteral("只剩一张场景时删不动(后端 scene/:id 会拒)"));
        m_delete->setAccessibleDescription(!deletable   ? QStringLiteral("不可删除")
                                           : confirming ? QStringLiteral("待确认")
                                                        : QStringLiteral("未确认"));
        m_outline = SceneCardDelegate::outlineColor(card);
        m_outlineWidth = SceneCardDelegate::outlineWidth(card);
    }

    // Serves no card: hidden, without identifiers.
    void unbind()
    {
        // The object names go as well, so that a hidden bar from the pool is not found under the
        // name of a card that another bar may now serve.
        m_id.reset();
        hide();
        for (QWidget *part : {static_cast<QWidget *>(this), static_cast<QWidget *>(m_default),
                              static_cast<QWidget *>(m_rename), static_cast<QWidget *>(m_delete)})
            part->setObjectName(QString());
    }

    // Over the foot of the thumbnail of the card at card (in its parent's
    // coordinates), as wide as the card.
    void place(const QRect &card)
    {
        // Buttons 22 high with margins of 5 above and below make the bar 32 high, so it starts at
        // 156 - 32 = 124 and ends level with the thumbnail's lower edge.
        const int height = sizeHint().height();
        const int top = SceneCardDelegate::kThumbHeight - height;
        setGeometry(card.left(), card.top() + top, card.width(), height);
        // The whole card's rectangle in the bar's own coordinates, starting at -124 in that
        // example. Scrolling moves the bar but leaves this frame as it is, so no repaint is asked
        // for then.
        const QRect frame(0, -top, card.width(), card.height());
        if (frame != m_cardFrame) {
            m_cardFrame = frame;
            update();
        }
        show();
        raise();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), DSColor::frostedBar());
        // The frame is that of the entire card and reaches beyond the bar. The widget clips it,
        // which leaves the pieces of the side edges that run through the bar, in line with the
        // outline painted on the card.
        WidgetPaint::strokeRoundedRect(painter, QRectF(m_cardFrame), SceneCardDelegate::kCornerRadius, m_outline,
                                       m_outlineWidth);
    }

private:
    SceneGridView *m_gallery;
    std::optional<quint64> m_id;
    FillButton *m_default;
    FillButton *m_rename;
    FillButton *m_delete;
    QRect m_cardFrame;
    QColor m_outline;
    qreal m_outlineWidth = 0.5;
};

// ---- Gallery ---------------------------------------------------------------

SceneGridView::SceneGridView(AssetsStore *store, PickSceneFile pickFile, bool scriptedMode, QWidget *parent,
                             std::optional<QString> renamePreset)
    : QWidget(parent)
    , m_store(store)
    , m_pickFile(std::move(pickFile))
    , m_renamePreset(std::move(renamePreset))
{
    setObjectName(QStringLiteral("scene.gallery"));
    auto *column = bareColumn(this, 0);

    const AssetsErrorLine error = makeAssetsErrorLine(QStringLiteral("scene.error"), this);
    m_error = error.row;
    m_errorText = error.text;
    column->addWidget(m_error);

    // The grid is built before this view connects to the store. Qt calls slots in the order they
    // were connected, so whatever the grid connects while it is built runs before scenesChanged
    // below, which asks the grid for card rectangles.
    m_grid = new SceneCardGrid(store, scriptedMode, this);
    column->addWidget(m_grid, 1);
    m_tile = new SceneUploadTile(this);
    m_grid->setLeadingCell(m_tile);
    m_footer = new WrappedLabel(this);
    m_footer->setObjectName(QStringLiteral("scene.footer"));
    m_footer->setTextFormat(Qt::RichText); // two coloured runs of escaped text
    m_footer->setFont(designFont(11.5));
    m_grid->setFooter(m_footer);
    connect(m_grid, &SceneCardGrid::cardEntered, this, &SceneGridView::cardEntered);
    connect(m_grid, &SceneCardGrid::cardLeft, this, &SceneGridView::cardLeft);
    connect(m_grid, &SceneCardGrid::cardsPlaced, this, &SceneGridView::refreshBars);

    m_picker = new ScenePopover(this);
    m_picker->setObjectName(QStringLiteral("scene.default.picker"));
    // The id is compared because the gallery may already be picking for another card when a
    // dismissal arrives; the newer state is then left alone.
    connect(m_picker, &ScenePopover::dismissed, this, [this](quint64 id) {
        if (m_pickingDefaultFor == id) {
            m_pickingDefaultFor.reset();
            refreshBars();
        }
    });
    m_renamePanel = new ScenePopover(this);
    m_renamePanel->setObjectName(QStringLiteral("scene.rename.panel"));
    connect(m_renamePanel, &ScenePopover::dismissed, this, [this](quint64 id) {
        if (m_renamingCard == id) {
            m_renamingCard.reset();
            refreshBars();
        }
    });
    {
        auto *stack = new QVBoxLayout(m_renamePanel);
        stack->setContentsMargins(12, 12, 12, 12);
        stack->setSpacing(8);
        stack->addWidget(
            makePlainLabel(QStringLiteral("重命名场景"), designFont(11, QFont::DemiBold), DSColor::inkTertiary(), m_renamePanel));
        m_renameField = new QLineEdit(m_renamePanel);
        m_renameField->setObjectName(QStringLiteral("scene.rename.field"));
        m_renameField->setFont(designFont(12));
        m_renameField->setFixedWidth(220);
        // textEdited comes from typing and not from setText, so setRenameDraft can write to the
        // field without being called back.
        connect(m_renameField, &QLineEdit::textEdited, this, &SceneGridView::setRenameDraft);
        stack->addWidget(m_renameField);
        m_renameHint = makeWrappedLabel(QString(), 10, QFont::Normal, DSColor::inkFaint(), m_renamePanel,
                                        QStringLiteral("scene.rename.hint"));
        m_renameHint->setFixedWidth(220);
        stack->addWidget(m_renameHint);
        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(6);
        buttons->addStretch(1);
        auto *cancel = new FillButton(QStringLiteral("取消"), DSColor::inkTertiary(), DSColor::control(), 6, 22, m_renamePanel);
        cancel->setObjectName(QStringLiteral("scene.rename.cancel"));
        cancel->setFixedWidth(56);
        auto *save = new FillButton(QStringLiteral("保存"), DSColor::white(), DSColor::brand(), 6, 22, m_renamePanel);
        save->setObjectName(QStringLiteral("scene.rename.save"));
        save->setFixedWidth(56);
        connect(cancel, &QAbstractButton::clicked, this, &SceneGridView::cancelRename);
        connect(save, &QAbstractButton::clicked, this, &SceneGridView::saveRename);
        buttons->addWidget(cancel);
        buttons->addWidget(save);
        m_renameSave = save;
        stack->addLayout(buttons);
    }

    // Without a store the view still builds: the footer shows "—" for the count and refreshBars
    // returns at once.
    if (store) {
        connect(store, &AssetsStore::scenesChanged, this, &SceneGridView::scenesChanged);
        connect(store, &AssetsStore::accountsChanged, this, &SceneGridView::scenesChanged);
        // These signals touch the error line, the tile and the footer, not the cards, so the bars
        // are left alone.
        for (auto signal : {&AssetsStore::uploadChanged, &AssetsStore::loadedTabsChanged, &AssetsStore::errorMsgChanged})
            connect(store, signal, this, &SceneGridView::refreshChrome);
    }
    refreshChrome();
}

SceneGridView::~SceneGridView()
{
    // The popovers are children and are deleted by the base class destructor, when this class's
    // members no longer exist. Hiding them there could emit dismissed, hence the disconnects.
    // Ending the lifetime first tells a pickAndUpload still waiting for its file that the view is
    // gone.
    m_lifetime.end();
    // The popovers' dismissal must not reach a gallery that is going.
    disconnect(m_picker, nullptr, this, nullptr);
    disconnect(m_renamePanel, nullptr, this, nullptr);
}

void SceneGridView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as a restored window, and do not load
    // again. A show caused by the application does.
    if (!event->spontaneous() && m_store)
        spawn(m_store->load(AssetsTab::scene), "SceneGridView.load");
}

// Twelve loaded scenes give "共 12 张", and "共 — 张" before the tab has loaded. A count at the limit
// takes the first branch whether or not the tab has loaded.
QString SceneGridView::footerCountText(qsizetype count, bool loaded)
{
    if (count >= kSceneLimit)
        return QString::number(count) + QStringLiteral("/") + QString::number(kSceneLimit)
               + QStringLiteral(" 张已满,先删一张再传");
    return QStringLiteral("共 ") + (loaded ? QString::number(count) : QStringLiteral("—")) + QStringLiteral(" 张");
}

QString SceneGridView::footerHint()
{
    return QStringLiteral(" · 悬停可 设为账号默认 / 重命名 / 删除 · 生成偏好和视频发起里的「参考场景」都从这里取");
}

// No scene upload counts as idle. The limit is looked at in that phase alone, so an upload that
// has just filled the gallery still reads as finished and not as "已达上限".
QString SceneGridView::tileStateWord(const std::optional<UploadFlow> &sceneFlow, qsizetype count)
{
    const UploadPhase::Kind phase = sceneFlow ? sceneFlow->phase.kind : UploadPhase::Kind::idle;
    switch (phase) {
    case UploadPhase::Kind::idle:
        return count >= kSceneLimit ? QStringLiteral("已达上限") : QStringLiteral("可上传");
    case UploadPhase::Kind::picked:
        return QStringLiteral("已选文件");
    case UploadPhase::Kind::uploading:
        return QStringLiteral("上传中");
    case UploadPhase::Kind::processing:
        return QStringLiteral("标准化中");
    case UploadPhase::Kind::ready:
        return QStringLiteral("已完成");
    case UploadPhase::Kind::failed:
        return QStringLiteral("上传失败");
    }
    return QString();
}

// Cuts at the last dot only: "room.v2.png" gives "room.v2" and "room" stays whole. ".png" leaves
// nothing before the dot and gets the default name.
QString SceneGridView::uploadName(const QString &path)
{
    const QString fileName = QFileInfo(path).fileName();
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? fileName : fileName.left(dot);
    return base.isEmpty() ? QStringLiteral("场景图") : base;
}

// The store holds one upload that may be of another kind; such an upload reads as none here, so it
// affects neither the tile's word nor isBusy.
std::optional<UploadFlow> SceneGridView::sceneFlow() const
{
    if (!m_store || m_store->upload().kind != UploadKind::scene)
        return std::nullopt;
    return m_store->upload();
}

bool SceneGridView::isFull() const
{
    return m_store && m_store->scenes().size() >= kSceneLimit;
}

// A file merely picked, a finished upload and a failed one do not count, so a new file can follow
// them.
bool SceneGridView::isBusy() const
{
    const std::optional<UploadFlow> flow = sceneFlow();
    return flow
           && (flow->phase.kind == UploadPhase::Kind::uploading || flow->phase.kind == UploadPhase::Kind::processing);
}

// True means that the store took the file and the upload was started, not that it succeeded.
bool SceneGridView::acceptFile(const QString &path)
{
    if (!m_store || !m_store->pickScene(path))
        return false;
    // The upload belongs to the store: it runs on when this view goes.
    auto upload = [](QPointer<AssetsStore> store, QString name) -> QCoro::Task<void> {
        if (!store)
            co_return;
        co_await store->uploadScene(0, std::move(name));
    };
    spawn(upload(m_store, uploadName(path)), "SceneGridView.upload");
    return true;
}

// Only the first of several dropped files counts. The checks that need no disk access come first,
// because isImageFile opens the file.
bool SceneGridView::canAcceptDrop(const QMimeData *mime) const
{
    if (!mime || !mime->hasUrls() || isFull() || isBusy())
        return false;
    const QList<QUrl> urls = mime->urls();
    if (urls.isEmpty() || !urls.constFirst().isLocalFile())
        return false;
    return isImageFile(urls.constFirst().toLocalFile());
}

void SceneGridView::pickAndUpload()
{
    if (isFull() || isBusy() || !m_pickFile)
        return;
    // The picker may run an event loop of its own in which this view is destroyed. The guard is a
    // local, so it can be tested afterwards, and it must be tested before any member is used.
    const auto alive = m_lifetime.guard();
    const std::optional<QString> file = m_pickFile();
    if (!alive || !file)
        return;
    acceptFile(*file);
}

// A second press for the same card closes the picker; a press for another card moves it there.
// Either way a pending deletion is called off.
void SceneGridView::pressDefault(quint64 id)
{
    m_pendingDelete.reset();
    if (m_pickingDefaultFor == id) {
        m_pickingDefaultFor.reset();
        m_picker->setCardId(std::nullopt);
        m_picker->hide();
    } else {
        // Set before openPicker, whose refreshBars gives a bar to cards named by these ids.
        // Without it a card that is not hovered would have no bar to hang the picker on.
        m_pickingDefaultFor = id;
        openPicker(id);
    }
    refreshBars();
}

// Works as a toggle like pressDefault. On opening, the draft starts from the preset if there is
// one, otherwise from the scene's current name, and stays empty when the scene is not in the list.
void SceneGridView::pressRename(quint64 id)
{
    m_pendingDelete.reset();
    if (m_pickingDefaultFor) {
        m_pickingDefaultFor.reset();
        m_picker->setCardId(std::nullopt);
        m_picker->hide();
    }
    if (m_renamingCard == id) {
        m_renamingCard.reset();
        m_renamePanel->setCardId(std::nullopt);
        m_renamePanel->hide();
        refreshBars();
        return;
    }
    QString seed;
    if (m_renamePreset) {
        seed = *m_renamePreset;
    } else if (const std::optional<int> position = positionOf(id)) {
        seed = m_store->scenes().at(*position).name;
    }
    m_renameDraft = seed;
    m_renamingCard = id;
    openRenamePanel(id);
    refreshBars();
}

// Deletion takes two presses: the first arms the card, whose button then reads "确认删除", and the
// second deletes. Arming another card disarms the first. Moving the pointer away does not disarm,
// so the armed card keeps its bar.
void SceneGridView::pressDelete(quint64 id)
{
    if (m_pendingDelete == id) {
        // Disarmed before the request starts, so the bar is back to its normal look while the
        // store works.
        m_pendingDelete.reset();
        refreshBars();
        if (m_store)
            spawn(m_store->deleteScene(id), "SceneGridView.delete");
        return;
    }
    if (m_pickingDefaultFor) {
        m_pickingDefaultFor.reset();
        m_picker->setCardId(std::nullopt);
        m_picker->hide();
    }
    m_pendingDelete = id;
    refreshBars();
}

void SceneGridView::chooseDefaultAccount(quint64 sceneId, quint64 tpaId)
{
    // The picker is closed before the store is asked, so a scenesChanged that follows finds no
    // picking card and does not rebuild the picker.
    m_pickingDefaultFor.reset();
    m_picker->setCardId(std::nullopt);
    m_picker->hide();
    refreshBars();
    if (m_store)
        spawn(m_store->setAccountDefaultScene(sceneId, tpaId), "SceneGridView.setDefault");
}

void SceneGridView::setRenameDraft(const QString &text)
{
    m_renameDraft = text;
    // While the user types, the field already holds this text. Setting it again would throw the
    // cursor to the end, so only a draft from elsewhere is written.
    if (m_renameField->text() != text)
        m_renameField->setText(text);
    refreshRenameHint();
}

void SceneGridView::cancelRename()
{
    m_renamingCard.reset();
    m_renamePanel->setCardId(std::nullopt);
    m_renamePanel->hide();
    refreshBars();
}

void SceneGridView::saveRename()
{
    // The save button is disabled for an invalid draft; the check here also holds for a direct
    // call.
    if (!m_renamingCard || validateSceneName(m_renameDraft))
        return;
    // Copied first, since cancelRename clears the id.
    const quint64 id = *m_renamingCard;
    const QString name = m_renameDraft; // as typed: the store trims
    cancelRename();
    if (m_store)
        spawn(m_store->renameScene(id, name), "SceneGridView.rename");
}

void SceneGridView::cardEntered(quint64 id)
{
    m_hoveredCard = id;
    refreshBars();
}

void SceneGridView::cardLeft(quint64 id)
{
    // When the pointer goes from one card to the next, the leave of the old card may come after
    // the enter of the new one. It must not clear the newer hover.
    if (m_hoveredCard != id)
        return;
    m_hoveredCard.reset();
    refreshBars();
}

int SceneGridView::columnCount() const
{
    return m_grid->columnCount();
}

// Pooled bars without a card hold no id and so match none.
SceneActionBar *SceneGridView::barFor(quint64 id) const
{
    for (SceneActionBar *bar : m_bars) {
        if (bar->sceneId() == id)
            return bar;
    }
    return nullptr;
}

QWidget *SceneGridView::actionBar(quint64 id) const
{
    return barFor(id);
}

std::optional<int> SceneGridView::positionOf(quint64 id) const
{
    if (!m_store)
        return std::nullopt;
    const QList<SceneCard> &scenes = m_store->scenes();
    for (int i = 0; i < scenes.size(); ++i) {
        if (scenes.at(i).id == id)
            return i;
    }
    return std::nullopt;
}

void SceneGridView::scenesChanged()
{
    // A panel goes with its card when a re-read leaves the card out, and
    // the user hears that nothing was saved.
    if (m_renamingCard && !positionOf(*m_renamingCard)) {
        // The draft is taken and the panel closed before the report, so a store signal arriving
        // during it finds no rename in progress and the scene is reported once.
        const QString unsaved = m_renameDraft;
        cancelRename();
        if (m_store)
            m_store->reportSceneGone(SceneGoneAction::rename, unsaved);
    }
    if (m_pickingDefaultFor && !positionOf(*m_pickingDefaultFor)) {
        m_pickingDefaultFor.reset();
        m_picker->setCardId(std::nullopt);
        m_picker->hide();
        if (m_store)
            m_store->reportSceneGone(SceneGoneAction::setDefault);
    }
    refreshBars();
    refreshChrome();
    // An open picker follows the new check marks.
    if (m_pickingDefaultFor && m_picker->isVisible())
        openPicker(*m_pickingDefaultFor);
}

void SceneGridView::refreshChrome()
{
    const std::optional<QString> error = m_store ? m_store->errorMsg() : std::nullopt;
    m_error->setVisible(error.has_value());
    m_errorText->setText(error.value_or(QString()));
    m_tile->refresh();
    const qsizetype count = m_store ? m_store->scenes().size() : 0;
    const bool loaded = m_store && m_store->loadedTabs().contains(AssetsTab::scene);
    const QString countText = footerCountText(count, loaded);
    const QColor countColor = count > 49 ? DSColor::warningDeep() : DSColor::inkMuted();
    // All four values go into a single arg call. Chained calls would look for placeholders again
    // in text already inserted. The texts are escaped because the label reads them as rich text.
    m_footer->setText(QStringLiteral("<span style=\"color:%1\">%2</span><span style=\"color:%3\">%4</span>")
                          .arg(countColor.name(), countText.toHtmlEscaped(), DSColor::inkMuted().name(),
                               footerHint().toHtmlEscaped()));
    m_footer->setAccessibleDescription(countText + footerHint());
    m_footer->setProperty("countColor", countColor);
}

// Brings the bars in line with the four ids. It runs after each change of them and whenever the
// grid reports that cards have moved, so it must give the same result when nothing has changed. An
// id whose scene has left the list gets no bar.
void SceneGridView::refreshBars()
{
    if (!m_store)
        return;
    // The cards that show a bar, in this order: hovered, armed, picking,
    // renaming (usually one card, the hovered one).
    QList<quint64> shown;
    for (const std::optional<quint64> &id : {m_hoveredCard, m_pendingDelete, m_pickingDefaultFor, m_renamingCard}) {
        if (id && !shown.contains(*id) && positionOf(*id))
            shown.append(*id);
    }
    // A bar keeps serving its card while that card shows one.
    QList<SceneActionBar *> spare;
    for (SceneActionBar *bar : std::as_const(m_bars)) {
        if (!bar->sceneId() || !shown.contains(*bar->sceneId()))
            spare.append(bar);
    }
    const QList<SceneCard> &scenes = m_store->scenes();
    const bool hasAccounts = !m_store->accountOptions().isEmpty();
    // With bars on A and B and only C to be shown, both are spare: C takes A's bar and B's is
    // unbound. A new bar is made only when every existing one serves a shown card, so there are at
    // most four, one for each id.
    for (quint64 id : std::as_const(shown)) {
        SceneActionBar *bar = barFor(id);
        if (!bar && !spare.isEmpty())
            bar = spare.takeFirst();
        if (!bar) {
            // A child of the viewport, so that the bar is cut off at the edge of the scrolled area
            // like the cards and can be placed directly by the grid's card rectangle.
            bar = new SceneActionBar(this, m_grid->viewport());
            m_bars.append(bar);
        }
        // Present for each id in the list, since ids without a position were left out above.
        const int position = *positionOf(id);
        bar->bind(position, scenes.at(position), hasAccounts, scenes.size() >= 2, m_pendingDelete == id);
        bar->place(m_grid->cardRect(position));
    }
    for (SceneActionBar *bar : std::as_const(spare))
        bar->unbind();
}

void SceneGridView::openPicker(quint64 id)
{
    const std::optional<int> position = positionOf(id);
    if (!position)
        return;
    const SceneCard scene = m_store->scenes().at(*position);
    // Rebuilt on each opening.
    for (QObject *child : m_picker->children()) {
        if (child->isWidgetType()) {
            static_cast<QWidget *>(child)->hide();
            static_cast<QWidget *>(child)->deleteLater();
        }
    }
    // A widget takes a new layout only when it has none, so the old one has to go right away.
    delete m_picker->layout();
    auto *stack = bareColumn(m_picker, 2);
    QLabel *title = makePlainLabel(QStringLiteral("设为哪个账号的默认场景"), designFont(11, QFont::DemiBold),
                                   DSColor::inkTertiary(), m_picker);
    title->setContentsMargins(10, 9, 10, 4);
    stack->addWidget(title);
    auto *scroll = new QScrollArea(m_picker);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(260);
    auto *rows = new QWidget(scroll);
    auto *rowStack = bareColumn(rows, 2);
    const QList<AssetAccountOption> options = m_store->accountOptions();
    for (int i = 0; i < options.size(); ++i) {
        const AssetAccountOption option = options.at(i);
        const bool isDefault = scene.defaultForTpaIds.contains(option.id);
        LabelButton::Look rowLook = Buttons::text(DSColor::inkSecondary(), 12);
        rowLook.hPadding = 10;
        rowLook.textAlignment = Qt::AlignLeft;
        LabelButton *row = Buttons::make((isDefault ? QStringLiteral("✓  ") : QStringLiteral("○  "))
                                             + (option.name.isEmpty() ? QStringLiteral("未命名账号") : option.name),
                                         rowLook, QStringLiteral("scene.default.acct.") + QString::number(i), rows);
        row->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        row->setFixedHeight(28);
        row->setMinimumWidth(190);
        row->setAccessibleDescription(isDefault ? QStringLiteral("已是默认") : QStringLiteral("未选中"));
        const quint64 sceneId = scene.id;
        // Both ids are captured by value because the row is clicked long after this loop has
        // ended.
        connect(row, &LabelButton::clicked, this, [this, sceneId, id = option.id]() { chooseDefaultAccount(sceneId, id); });
        rowStack->addWidget(row);
    }
    scroll->setWidget(rows);
    stack->addWidget(scroll);
    QLabel *note = makePlainLabel(QStringLiteral("默认场景按账号存(生成偏好),各个号可以各设各的"), designFont(10),
                                  DSColor::inkFaint(), m_picker);
    note->setContentsMargins(10, 4, 10, 9);
    stack->addWidget(note);
    m_picker->setMinimumWidth(210);
    if (m_renamePanel->isVisible()) {
        m_renamePanel->setCardId(std::nullopt);
        m_renamePanel->hide();
    }
    // The id must be in place before the popover shows, or a dismissal by the user would go
    // unreported and the card would stay marked as picking.
    m_picker->setCardId(id);
    refreshBars();
    if (SceneActionBar *bar = barFor(id))
        m_picker->popUpUnder(bar->defaultButton());
}

void SceneGridView::openRenamePanel(quint64 id)
{
    const std::optional<int> position = positionOf(id);
    if (!position)
        return;
    // Setting the field this way does not go through setRenameDraft, so the hint and the save
    // button are refreshed explicitly; they would otherwise still reflect the previous scene's
    // name.
    m_renameField->setText(m_renameDraft);
    refreshRenameHint();
    m_renamePanel->setCardId(id);
    refreshBars();
    if (SceneActionBar *bar = barFor(id))
        m_renamePanel->popUpUnder(bar->renameButton());
    // Comes after the panel is shown, so that typing goes straight into the field.
    m_renameField->setFocus();
}

// One validation drives both the hint and the save button: an error replaces the counter and
// blocks saving. The counter measures the trimmed text because the store trims the name, so "客厅"
// with spaces around it reads "2/32 个字".
void SceneGridView::refreshRenameHint()
{
    const std::optional<QString> message = validateSceneName(m_renameDraft);
    if (message) {
        m_renameHint->setText(*message);
        setTextColor(m_renameHint, DSColor::danger());
    } else {
        m_renameHint->setText(QString::number(scalarCount(m_renameDraft.trimmed())) + QStringLiteral("/")
                              + QString::number(kRenameLimit) + QStringLiteral(" 个字"));
        setTextColor(m_renameHint, DSColor::inkFaint());
    }
    m_renameSave->setEnabled(!message);
}
