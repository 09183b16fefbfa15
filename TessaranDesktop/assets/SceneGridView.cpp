#include "assets/SceneGridView.h"

#include "assets/AssetTexts.h"
#include "assets/AssetUploadChecks.h"
#include "assets/AssetsStore.h"
#include "assets/AssetsWidgets.h"
#include "assets/SceneThumb.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "client/Graphemes.h"
#include "client/PlainLabel.h"
#include "client/Spawn.h"
#include "client/Texts.h"
#include "client/RoundedOutline.h"
#include "client/WidgetPaint.h"
#include "credits/ActivityIndicator.h"

#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

namespace {

const QColor kNeutralFill(242, 242, 247);
constexpr int kThumbHeight = 156;
constexpr qreal kCardRadius = 11;
constexpr int kRenameLimit = 32;
// A turn of the event loop makes at least this many cards, and more while
// its share of time for them is not spent. The cards made are laid out and
// painted in the same turn, and their thumbnails' replies share it: making
// them takes only a small part of the turn.
constexpr int kCardsPerTurn = 1;
constexpr qint64 kCardTimePerTurnNs = 500000;

// A flat button: its text centred in one colour on a rounded fill.
class FillButton final : public QAbstractButton
{
public:
    FillButton(const QString &text, QColor fg, QColor bg, qreal radius, int height, QWidget *parent)
        : QAbstractButton(parent)
        , m_fg(std::move(fg))
        , m_bg(std::move(bg))
        , m_radius(radius)
        , m_height(height)
    {
        setText(text);
        setFont(designFont(10, QFont::DemiBold));
        setCursor(Qt::PointingHandCursor);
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
            painter.setOpacity(0.45);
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

// A one-line capsule label on the brand colour (the card's default badge).
class BadgeLabel final : public QLabel
{
public:
    BadgeLabel(const QString &text, QWidget *parent)
        : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setText(text);
        setFont(designFont(9.5, QFont::Bold));
        setTextColor(this, DSColor::white());
        setContentsMargins(7, 1, 7, 1);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            WidgetPaint::paintCard(painter, QRectF(rect()), 8, DSColor::brand());
        }
        QLabel::paintEvent(event);
    }
};

bool isImageFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    const QByteArray format = QImageReader::imageFormat(path);
    return format == "png" || format == "jpeg";
}

} // namespace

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
    static const std::optional<QString> preset = sceneRenamePresetFrom(processArguments());
    return preset;
}

// ---- Popover ---------------------------------------------------------------

ScenePopover::ScenePopover(QWidget *parent)
    : QFrame(parent, Qt::Popup)
{
    setAttribute(Qt::WA_NoMouseReplay);
    setFrameShape(QFrame::StyledPanel);
    fillWidgetBackground(this, DSColor::white());
}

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
    m_cardId.reset();
    if (id && onDismissed)
        onDismissed(*id);
}

// ---- Upload tile -----------------------------------------------------------

SceneUploadTile::SceneUploadTile(SceneGridView *gallery)
    : QAbstractButton(gallery)
    , m_gallery(gallery)
{
    setObjectName(QStringLiteral("scene.upload"));
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(6, 12, 6, 12);
    stack->setSpacing(7);
    stack->addStretch(1);
    m_title = makePlainLabel(QString(), designFont(20, QFont::Bold), DSColor::brand(), this);
    m_title->setObjectName(QStringLiteral("scene.upload.title"));
    m_title->setAlignment(Qt::AlignCenter);
    m_spinner = new ActivityIndicator(14, this);
    m_caption = makePlainLabel(QString(), designFont(11.5, QFont::DemiBold), DSColor::brandDeep(), this);
    m_caption->setObjectName(QStringLiteral("scene.upload.caption"));
    m_caption->setAlignment(Qt::AlignCenter);
    m_caption->setWordWrap(true);
    stack->addWidget(m_title, 0, Qt::AlignHCenter);
    stack->addWidget(m_spinner, 0, Qt::AlignHCenter);
    stack->addWidget(m_caption);
    stack->addStretch(1);
    for (QWidget *child : {static_cast<QWidget *>(m_title), m_spinner, static_cast<QWidget *>(m_caption)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(this, &QAbstractButton::clicked, gallery, &SceneGridView::pickAndUpload);
}

QSize SceneUploadTile::sizeHint() const
{
    return QSize(SceneGridView::kMinColumnWidth, qMax(196, kThumbHeight + 48));
}

QSize SceneUploadTile::minimumSizeHint() const
{
    return sizeHint();
}

QColor SceneUploadTile::borderColor() const
{
    if (m_dropHover)
        return DSColor::brand();
    return m_full ? QColor(0xE5, 0xE5, 0xEA) : QColor(0xD9, 0xCE, 0xFF);
}

void SceneUploadTile::refresh()
{
    const std::optional<UploadFlow> flow = m_gallery->sceneFlow();
    m_full = m_gallery->isFull();
    const UploadPhase::Kind phase = flow ? flow->phase.kind : UploadPhase::Kind::idle;
    const QString limit = QString::number(kSceneLimit);
    if (phase == UploadPhase::Kind::uploading || phase == UploadPhase::Kind::processing) {
        m_face = Face::Busy;
        m_title->hide();
        m_spinner->show();
        m_caption->setText(flow->hint.isEmpty() ? QStringLiteral("上传中") : flow->hint);
        m_caption->setFont(designFont(11.5, QFont::DemiBold));
        setTextColor(m_caption, DSColor::brandDeep());
    } else if (phase == UploadPhase::Kind::failed) {
        m_face = Face::Failed;
        m_spinner->hide();
        m_title->show();
        m_title->setText(QStringLiteral("上传失败"));
        m_title->setFont(designFont(11.5, QFont::DemiBold));
        setTextColor(m_title, DSColor::danger());
        const QString message = flow->phase.message;
        m_caption->setText(message.isEmpty() ? QStringLiteral("点一下重试") : message);
        m_caption->setFont(designFont(10.5));
        setTextColor(m_caption, DSColor::inkMuted());
    } else {
        m_face = Face::Idle;
        m_spinner->hide();
        m_title->show();
        m_title->setText(QStringLiteral("+"));
        m_title->setFont(designFont(20, QFont::Bold));
        setTextColor(m_title, m_full ? DSColor::inkFaint() : DSColor::brand());
        m_caption->setText(m_full ? QStringLiteral("已达 ") + limit + QStringLiteral(" 张上限\n先删一张")
                                  : QStringLiteral("上传场景图,或直接拖进来\n单张 ≤ ") + limit + QStringLiteral("MB"));
        m_caption->setFont(designFont(11.5, QFont::DemiBold));
        setTextColor(m_caption, m_full ? DSColor::inkFaint() : DSColor::brandDeep());
    }
    setEnabled(!m_gallery->isFull() && !m_gallery->isBusy());
    setAccessibleDescription(SceneGridView::tileStateWord(flow, m_gallery->isFull() ? kSceneLimit : 0));
    if (!isEnabled())
        m_dropHover = false;
    update();
}

void SceneUploadTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    QPainterPath shape;
    shape.addRoundedRect(box, 11, 11);
    painter.fillPath(shape, m_dropHover ? DSColor::brandTint() : QColor(253, 252, 255));
    QPen pen(borderColor(), 1.5);
    pen.setDashPattern({5 / 1.5, 4 / 1.5});
    painter.setPen(pen);
    painter.drawPath(shape);
}

void SceneUploadTile::dragEnterEvent(QDragEnterEvent *event)
{
    if (!m_gallery->canAcceptDrop(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    m_dropHover = true;
    update();
}

void SceneUploadTile::dragMoveEvent(QDragMoveEvent *event)
{
    if (m_gallery->canAcceptDrop(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void SceneUploadTile::dragLeaveEvent(QDragLeaveEvent *)
{
    m_dropHover = false;
    update();
}

void SceneUploadTile::dropEvent(QDropEvent *event)
{
    m_dropHover = false;
    update();
    if (!m_gallery->canAcceptDrop(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    m_gallery->acceptFile(event->mimeData()->urls().constFirst().toLocalFile());
}

// ---- Scene card ------------------------------------------------------------

SceneCardView::SceneCardView(SceneGridView *gallery, QWidget *parent, const SceneCard &card, int position,
                             const QList<AssetAccountOption> &options, qsizetype sceneCount, bool scriptedMode)
    : QWidget(parent)
    , m_gallery(gallery)
    , m_card(card)
    , m_position(position)
    , m_sceneCount(sceneCount)
    , m_options(options)
{
    // The card's parts are placed by resizeEvent, not by layouts: the card
    // is as tall as its thumbnail and two lines of text whatever its width,
    // and a gallery of many cards would otherwise lay out each one's nested
    // layouts (and measure its texts) as it appears.
    const QString prefix = QStringLiteral("scene.card.") + QString::number(position);
    setObjectName(prefix);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    m_thumbArea = new QWidget(this);
    m_thumb = new SceneThumb(card.url, position, m_thumbArea, scriptedMode);
    if (card.standardizeStatus == 1) {
        m_cover = new QWidget(m_thumbArea);
        m_cover->setObjectName(prefix + QStringLiteral(".cover"));
        fillWidgetBackground(m_cover, kNeutralFill);
        auto *stack = new QVBoxLayout(m_cover);
        stack->setSpacing(7);
        stack->addStretch(1);
        stack->addWidget(new ActivityIndicator(14, m_cover), 0, Qt::AlignHCenter);
        stack->addWidget(makePlainLabel(QStringLiteral("标准化处理中"), designFont(10), DSColor::inkMuted(), m_cover), 0,
                         Qt::AlignHCenter);
        stack->addStretch(1);
        // The cover stands in the thumbnail's place until the scene is
        // standardized (the card is made again then).
        m_thumb->hide();
    }
    if (!card.defaultForTpaIds.isEmpty()) {
        QLabel *badge = new BadgeLabel(SceneGridView::badgeText(card, options), m_thumbArea);
        badge->setObjectName(prefix + QStringLiteral(".badge"));
        badge->adjustSize();
        badge->move(6, 6);
        m_badge = badge;
    }

    m_text = new QWidget(this);
    fillWidgetBackground(m_text, DSColor::white());
    m_name = makePlainLabel(card.name.isEmpty() ? QStringLiteral("未命名场景") : card.name, nameFont(), DSColor::ink(),
                            m_text);
    m_name->setObjectName(prefix + QStringLiteral(".name"));
    m_name->setAccessibleDescription(card.name);
    m_name->setMinimumWidth(1);
    m_state = makePlainLabel(standardizeStatusText(card.standardizeStatus), stateFont(),
                             card.standardizeStatus == 1 ? DSColor::warning() : DSColor::inkMuted(), m_text);
    m_state->setObjectName(prefix + QStringLiteral(".state"));
    m_state->setAccessibleDescription(SceneGridView::stateSummary(card));
    m_state->setMinimumWidth(1);
    // The picture and the text area reach the card's edge: they are cut to
    // its corners and the outline is drawn over them.
    m_outline = new RoundedOutline(kCardRadius, outlineColor(), outlineWidth(), this);
}

QFont SceneCardView::nameFont()
{
    static const QFont font = designFont(11, QFont::DemiBold);
    return font;
}

QFont SceneCardView::stateFont()
{
    static const QFont font = designFont(9.5);
    return font;
}

int SceneCardView::lineHeight(const QFont &font)
{
    // A line of Latin and Chinese text: the fallback font of the Chinese
    // characters may stand taller than the font itself.
    const QFontMetrics metrics(font);
    const QRect line = metrics.boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft | Qt::TextSingleLine,
                                            QStringLiteral("Ag场景标准化"));
    return qMax(metrics.height(), line.height());
}

int SceneCardView::textHeight()
{
    static const int height =
        kTextMargin + lineHeight(nameFont()) + kLineSpacing + lineHeight(stateFont()) + kTextMargin;
    return height;
}

int SceneCardView::cardHeight()
{
    return kThumbHeight + textHeight();
}

QSize SceneCardView::sizeHint() const
{
    return QSize(SceneGridView::kMinColumnWidth, cardHeight());
}

QSize SceneCardView::minimumSizeHint() const
{
    // The text lines' own minimum (one pixel each) inside the side margins.
    return QSize(2 * kTextSideMargin + 1, cardHeight());
}

void SceneCardView::ensureBar()
{
    if (m_bar)
        return;
    // The bar shows only while the card is hovered or busy: most cards
    // never need it, so it is made on first use.
    const QString prefix = objectName();
    m_bar = new QWidget(m_thumbArea);
    m_bar->setObjectName(prefix + QStringLiteral(".bar"));
    QColor barFill = DSColor::white();
    barFill.setAlphaF(0.94);
    fillWidgetBackground(m_bar, barFill);
    auto *barRow = new QHBoxLayout(m_bar);
    barRow->setContentsMargins(6, 5, 6, 5);
    barRow->setSpacing(5);
    auto *defaultButton = new FillButton(QStringLiteral("设为账号默认"), DSColor::brandDeep(), DSColor::brandTint(), 6,
                                         22, m_bar);
    defaultButton->setObjectName(prefix + QStringLiteral(".default"));
    defaultButton->setKeepsText(true);
    defaultButton->setEnabled(!m_options.isEmpty());
    defaultButton->setAccessibleDescription(m_card.defaultForTpaIds.isEmpty()
                                                ? QStringLiteral("未被任何账号选为默认")
                                                : QString::number(m_card.defaultForTpaIds.size())
                                                      + QStringLiteral(" 个账号默认"));
    auto *renameButton = new FillButton(QStringLiteral("重命名"), DSColor::inkTertiary(), kNeutralFill, 6, 22, m_bar);
    renameButton->setObjectName(prefix + QStringLiteral(".rename"));
    renameButton->setKeepsText(true);
    renameButton->setAccessibleDescription(m_card.name);
    auto *deleteButton = new FillButton(QStringLiteral("删除"), DSColor::inkTertiary(), kNeutralFill, 6, 22, m_bar);
    deleteButton->setObjectName(prefix + QStringLiteral(".delete"));
    m_default = defaultButton;
    m_rename = renameButton;
    m_delete = deleteButton;
    for (QAbstractButton *button : {m_default, m_rename, m_delete})
        barRow->addWidget(button, 1);
    SceneGridView *gallery = m_gallery;
    const quint64 id = m_card.id;
    connect(m_default, &QAbstractButton::clicked, gallery, [gallery, id]() { gallery->pressDefault(id); });
    connect(m_rename, &QAbstractButton::clicked, gallery, [gallery, id]() { gallery->pressRename(id); });
    connect(m_delete, &QAbstractButton::clicked, gallery, [gallery, id]() { gallery->pressDelete(id); });
    m_bar->hide();
    placeBar();
    applyBarFace();
}

QWidget *SceneCardView::bar()
{
    ensureBar();
    return m_bar;
}

QAbstractButton *SceneCardView::defaultButton()
{
    ensureBar();
    return m_default;
}

QAbstractButton *SceneCardView::renameButton()
{
    ensureBar();
    return m_rename;
}

QAbstractButton *SceneCardView::deleteButton()
{
    ensureBar();
    return m_delete;
}

QColor SceneCardView::outlineColor() const
{
    if (!m_card.defaultForTpaIds.isEmpty())
        return DSColor::brand();
    return QColor(0, 0, 0, 26);
}

qreal SceneCardView::outlineWidth() const
{
    return m_card.defaultForTpaIds.isEmpty() ? 0.5 : 2.0;
}

void SceneCardView::refreshBar(bool visible, bool confirming)
{
    const bool deletable = m_sceneCount >= 2;
    // The gallery asks every card after each change: one that shows the same
    // already is left alone.
    const std::tuple<bool, bool, bool> face{visible, confirming, deletable};
    if (m_barFace == face)
        return;
    m_barFace = face;
    // A bar not made yet takes the face when it is.
    if (visible)
        ensureBar();
    applyBarFace();
}

void SceneCardView::applyBarFace()
{
    if (!m_bar || !m_barFace)
        return;
    const auto [visible, confirming, deletable] = *m_barFace;
    auto *button = static_cast<FillButton *>(m_delete);
    button->setText(confirming ? QStringLiteral("确认删除") : QStringLiteral("删除"));
    if (confirming)
        button->setColors(DSColor::white(), DSColor::danger());
    else
        button->setColors(DSColor::inkTertiary(), kNeutralFill);
    button->setEnabled(deletable);
    button->setToolTip(deletable ? QString() : QStringLiteral("只剩一张场景时删不动(后端 scene/:id 会拒)"));
    button->setAccessibleDescription(!deletable   ? QStringLiteral("不可删除")
                                     : confirming ? QStringLiteral("待确认")
                                                  : QStringLiteral("未确认"));
    m_bar->setVisible(visible);
    if (visible)
        m_bar->raise();
}

void SceneCardView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    WidgetPaint::paintCard(painter, QRectF(rect()), kCardRadius, DSColor::white());
}

void SceneCardView::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_gallery->cardEntered(m_card.id);
}

void SceneCardView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_gallery->cardLeft(m_card.id);
}

void SceneCardView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    m_thumbArea->setGeometry(0, 0, w, kThumbHeight);
    const QRect area(0, 0, w, kThumbHeight);
    m_thumb->setGeometry(area);
    if (m_cover)
        m_cover->setGeometry(area);
    m_text->setGeometry(0, kThumbHeight, w, qMax(0, height() - kThumbHeight));
    const int lineWidth = qMax(0, w - 2 * kTextSideMargin);
    static const int nameHeight = lineHeight(nameFont());
    static const int stateHeight = lineHeight(stateFont());
    m_name->setGeometry(kTextSideMargin, kTextMargin, lineWidth, nameHeight);
    m_state->setGeometry(kTextSideMargin, kTextMargin + nameHeight + kLineSpacing, lineWidth, stateHeight);
    m_outline->clipToShape(m_thumbArea);
    m_outline->clipToShape(m_text);
    m_outline->fitParent();
    placeBar();
}

void SceneCardView::placeBar()
{
    if (!m_bar)
        return;
    const int barHeight = m_bar->sizeHint().height();
    m_bar->setGeometry(0, kThumbHeight - barHeight, m_thumbArea->width(), barHeight);
}

// ---- Gallery ---------------------------------------------------------------

SceneGridView::SceneGridView(AssetsStore *store, PickSceneFile pickFile, QWidget *parent,
                             std::optional<QString> renamePreset, bool scriptedMode)
    : QWidget(parent)
    , m_store(store)
    , m_pickFile(std::move(pickFile))
    , m_renamePreset(std::move(renamePreset))
    , m_scriptedMode(scriptedMode)
{
    setObjectName(QStringLiteral("scene.gallery"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    const AssetsErrorLine error = makeAssetsErrorLine(QStringLiteral("scene.error"), this);
    m_error = error.row;
    m_errorText = error.text;
    column->addWidget(m_error);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->installEventFilter(this);
    auto *content = new QWidget(m_scroll);
    auto *contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(24, 16, 24, 16);
    contentColumn->setSpacing(12);
    // Growing as the cards arrive, the content repaints only what it gains:
    // the cards in place are not painted again for each new row.
    content->setAttribute(Qt::WA_StaticContents);
    m_gridHost = new QWidget(content);
    m_gridHost->setAttribute(Qt::WA_StaticContents);
    m_grid = new QGridLayout(m_gridHost);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(kColumnSpacing);
    m_grid->setVerticalSpacing(12);
    m_grid->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    contentColumn->addWidget(m_gridHost);
    m_footer = new QLabel(content);
    m_footer->setObjectName(QStringLiteral("scene.footer"));
    m_footer->setTextFormat(Qt::RichText); // two coloured runs of escaped text
    m_footer->setWordWrap(true);
    m_footer->setFont(designFont(11.5));
    contentColumn->addWidget(m_footer);
    contentColumn->addStretch(1);
    m_scroll->setWidget(content);
    column->addWidget(m_scroll, 1);

    m_tile = new SceneUploadTile(this);

    m_picker = new ScenePopover(this);
    m_picker->setObjectName(QStringLiteral("scene.default.picker"));
    m_picker->onDismissed = [this](quint64 id) {
        if (m_pickingDefaultFor == id) {
            m_pickingDefaultFor.reset();
            refreshBars();
        }
    };
    m_renamePanel = new ScenePopover(this);
    m_renamePanel->setObjectName(QStringLiteral("scene.rename.panel"));
    m_renamePanel->onDismissed = [this](quint64 id) {
        if (m_renamingCard == id) {
            m_renamingCard.reset();
            refreshBars();
        }
    };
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
        connect(m_renameField, &QLineEdit::textEdited, this, &SceneGridView::setRenameDraft);
        stack->addWidget(m_renameField);
        m_renameHint = makePlainLabel(QString(), designFont(10), DSColor::inkFaint(), m_renamePanel);
        m_renameHint->setObjectName(QStringLiteral("scene.rename.hint"));
        m_renameHint->setWordWrap(true);
        m_renameHint->setFixedWidth(220);
        stack->addWidget(m_renameHint);
        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(6);
        buttons->addStretch(1);
        auto *cancel = new FillButton(QStringLiteral("取消"), DSColor::inkTertiary(), kNeutralFill, 6, 22, m_renamePanel);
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

    // The next few cards of a long list come on a timer rather than a posted
    // call: the input, timers and replies that arrived while cards were made
    // are handled before more are.
    m_moreCards = new QTimer(this);
    m_moreCards->setSingleShot(true);
    m_moreCards->setInterval(1);
    m_moreCards->setTimerType(Qt::PreciseTimer);
    connect(m_moreCards, &QTimer::timeout, this, &SceneGridView::rebuildCards);
    if (store) {
        connect(store, &AssetsStore::scenesChanged, this, &SceneGridView::rebuildCards);
        connect(store, &AssetsStore::accountsChanged, this, &SceneGridView::rebuildCards);
        for (auto signal : {&AssetsStore::uploadChanged, &AssetsStore::loadedTabsChanged, &AssetsStore::errorMsgChanged})
            connect(store, signal, this, &SceneGridView::refreshChrome);
    }
    rebuildCards();
}

SceneGridView::~SceneGridView()
{
    m_lifetime.end();
    // The popovers' dismissal must not reach a gallery that is going.
    m_picker->onDismissed = nullptr;
    m_renamePanel->onDismissed = nullptr;
}

void SceneGridView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous() && m_store)
        spawn(m_store->load(AssetsTab::scene), "SceneGridView.load");
}

bool SceneGridView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        placeCells();
    return QWidget::eventFilter(watched, event);
}

QString SceneGridView::accountLabel(const QList<AssetAccountOption> &options, quint64 tpaId)
{
    for (const AssetAccountOption &option : options) {
        if (option.id == tpaId)
            return option.name.isEmpty() ? QStringLiteral("未命名账号") : option.name;
    }
    return QStringLiteral("账号") + QString::number(tpaId);
}

QString SceneGridView::badgeText(const SceneCard &card, const QList<AssetAccountOption> &options)
{
    if (card.defaultForTpaIds.isEmpty())
        return QString();
    const QString label = accountLabel(options, card.defaultForTpaIds.constFirst());
    if (card.defaultForTpaIds.size() == 1)
        return label + QStringLiteral("默认");
    return label + QStringLiteral("默认 +") + QString::number(card.defaultForTpaIds.size() - 1);
}

QString SceneGridView::stateSummary(const SceneCard &card)
{
    QStringList parts;
    if (!card.defaultForTpaIds.isEmpty())
        parts << QString::number(card.defaultForTpaIds.size()) + QStringLiteral(" 个账号默认");
    parts << (card.standardizeStatus == 1 ? QStringLiteral("标准化中") : QStringLiteral("已标准化"));
    return parts.join(QStringLiteral(" · "));
}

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

QString SceneGridView::uploadName(const QString &path)
{
    const QString fileName = QFileInfo(path).fileName();
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? fileName : fileName.left(dot);
    return base.isEmpty() ? QStringLiteral("场景图") : base;
}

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

bool SceneGridView::isBusy() const
{
    const std::optional<UploadFlow> flow = sceneFlow();
    return flow
           && (flow->phase.kind == UploadPhase::Kind::uploading || flow->phase.kind == UploadPhase::Kind::processing);
}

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
    const auto alive = m_lifetime.guard();
    const std::optional<QString> file = m_pickFile();
    if (!alive || !file)
        return;
    acceptFile(*file);
}

void SceneGridView::pressDefault(quint64 id)
{
    m_pendingDelete.reset();
    if (m_pickingDefaultFor == id) {
        m_pickingDefaultFor.reset();
        m_picker->setCardId(std::nullopt);
        m_picker->hide();
    } else {
        m_pickingDefaultFor = id;
        openPicker(id);
    }
    refreshBars();
}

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

void SceneGridView::pressDelete(quint64 id)
{
    if (m_pendingDelete == id) {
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
    if (!m_renamingCard || validateSceneName(m_renameDraft))
        return;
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
    if (m_hoveredCard != id)
        return;
    m_hoveredCard.reset();
    refreshBars();
}

bool SceneGridView::makingCards() const
{
    return m_moreCards->isActive();
}

SceneCardView *SceneGridView::card(int position) const
{
    return position >= 0 && position < m_cards.size() ? m_cards.at(position) : nullptr;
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

void SceneGridView::rebuildCards()
{
    // A card that shows exactly its scene again (a poll while another scene
    // standardizes) is kept untouched; only the others are made anew.
    // A few cards are made per turn of the event loop (more while the turn's
    // share of time lasts), so that a long list arriving at once does not
    // stall the window; the rest follow on the next turns.
    m_moreCards->stop();
    QList<SceneCardView *> cards;
    bool changed = false;
    bool more = false;
    if (m_store) {
        const QList<SceneCard> &scenes = m_store->scenes();
        const QList<AssetAccountOption> options = m_store->accountOptions();
        cards.reserve(scenes.size());
        // A few cards, and more until the turn's share of time is spent: how
        // many fit depends on the machine and its load.
        QElapsedTimer spent;
        spent.start();
        int made = 0;
        for (int i = 0; i < scenes.size(); ++i) {
            SceneCardView *kept = i < m_cards.size() ? m_cards.at(i) : nullptr;
            if (kept && kept->shows(scenes.at(i), i, options)) {
                kept->setSceneCount(scenes.size());
                cards.append(kept);
                continue;
            }
            if (made >= kCardsPerTurn && spent.nsecsElapsed() >= kCardTimePerTurnNs) {
                more = true;
                break;
            }
            ++made;
            cards.append(new SceneCardView(this, m_gridHost, scenes.at(i), i, options, scenes.size(), m_scriptedMode));
            changed = true;
        }
    }
    if (more)
        m_moreCards->start();
    // The same number of cards, each kept or made again in its place (a poll
    // that finds a scene changed): a new card takes the cell of the one it
    // replaces, and the others are neither moved nor painted again.
    bool inPlace = changed && m_columns > 0 && cards.size() == m_cards.size();
    for (qsizetype i = 0; inPlace && i < cards.size(); ++i)
        inPlace = cards.at(i) == m_cards.at(i) || !cards.contains(m_cards.at(i));
    if (inPlace) {
        for (qsizetype i = 0; i < cards.size(); ++i) {
            if (cards.at(i) == m_cards.at(i))
                continue;
            delete m_grid->replaceWidget(m_cards.at(i), cards.at(i));
            cards.at(i)->show();
        }
    }
    bool removed = false;
    for (SceneCardView *card : std::as_const(m_cards)) {
        if (cards.contains(card))
            continue;
        m_grid->removeWidget(card);
        card->hide();
        card->deleteLater();
        removed = true;
    }
    // Cards only added after the ones in place (the next few of a long
    // list) take the cells after them; anything else places every cell.
    const bool appended = !removed && m_columns > 0 && cards.size() >= m_cards.size()
        && std::equal(m_cards.cbegin(), m_cards.cend(), cards.cbegin());
    const qsizetype placed = m_cards.size();
    m_cards = std::move(cards);
    if (appended && changed)
        appendCells(placed);
    else if (inPlace)
        m_grid->invalidate();
    else if (changed || removed) {
        m_columns = 0;
        placeCells();
    }
    reserveRows();
    refreshBars();
    refreshChrome();
    // An open picker follows the new check marks.
    if (m_pickingDefaultFor && m_picker->isVisible())
        openPicker(*m_pickingDefaultFor);
}

void SceneGridView::appendCells(qsizetype from)
{
    // Cell 0 is the upload tile. The layout is off while the new cards are
    // added and shown (each would lay the grid out again), and laid out
    // once after; the cards in place are left as they are.
    m_grid->setEnabled(false);
    for (qsizetype i = from; i < m_cards.size(); ++i) {
        SceneCardView *card = m_cards.at(i);
        m_grid->addWidget(card, int((i + 1) / m_columns), int((i + 1) % m_columns), Qt::AlignTop);
        card->show();
    }
    m_grid->setEnabled(true);
    m_grid->invalidate();
}

void SceneGridView::placeCells()
{
    const int available = qMax(0, m_scroll->viewport()->width() - 48);
    const int columns = qMax(1, (available + kColumnSpacing) / (kMinColumnWidth + kColumnSpacing));
    if (columns == m_columns)
        return;
    m_columns = columns;
    QList<QWidget *> cells{m_tile};
    for (SceneCardView *card : std::as_const(m_cards))
        cells.append(card);
    for (QWidget *cell : std::as_const(cells))
        m_grid->removeWidget(cell);
    for (int c = 0; c < m_grid->columnCount(); ++c)
        m_grid->setColumnStretch(c, 0);
    // Showing a cell of a visible grid lays the grid out again: the grid is
    // hidden while its cells are placed and shown, so it is laid out once.
    const bool hostShown = m_gridHost->isVisible();
    if (hostShown)
        m_gridHost->hide();
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (cells.at(i)->parentWidget() != m_gridHost)
            cells.at(i)->setParent(m_gridHost);
        m_grid->addWidget(cells.at(i), int(i / columns), int(i % columns), Qt::AlignTop);
        cells.at(i)->show();
    }
    for (int c = 0; c < columns; ++c)
        m_grid->setColumnStretch(c, 1);
    reserveRows();
    if (hostShown)
        m_gridHost->show();
}

void SceneGridView::reserveRows()
{
    // The grid takes the height of all its rows from the start: while the
    // cards of a long list are still being made, the content and its scroll
    // bar keep their size instead of growing (and being laid out and
    // painted again) with each few.
    if (m_columns <= 0)
        return;
    const qsizetype cells = 1 + (m_store ? m_store->scenes().size() : 0);
    const int rows = int((cells + m_columns - 1) / m_columns);
    const int cardHeight = SceneCardView::cardHeight();
    const int height = qMax(m_tile->sizeHint().height(), cardHeight) + (rows - 1) * (cardHeight + m_grid->verticalSpacing());
    m_gridHost->setMinimumHeight(height);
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
    m_footer->setText(QStringLiteral("<span style=\"color:%1\">%2</span><span style=\"color:%3\">%4</span>")
                          .arg(countColor.name(), countText.toHtmlEscaped(), DSColor::inkMuted().name(),
                               footerHint().toHtmlEscaped()));
    m_footer->setAccessibleDescription(countText + footerHint());
    m_footer->setProperty("countColor", countColor);
}

void SceneGridView::refreshBars()
{
    for (SceneCardView *card : std::as_const(m_cards)) {
        const quint64 id = card->scene().id;
        const bool visible = m_hoveredCard == id || m_pendingDelete == id || m_pickingDefaultFor == id
                             || m_renamingCard == id;
        card->refreshBar(visible, m_pendingDelete == id);
    }
}

void SceneGridView::openPicker(quint64 id)
{
    const std::optional<int> position = positionOf(id);
    if (!position)
        return;
    SceneCardView *anchorCard = card(*position);
    const SceneCard scene = m_store->scenes().at(*position);
    // Rebuilt on each opening.
    for (QObject *child : m_picker->children()) {
        if (child->isWidgetType()) {
            static_cast<QWidget *>(child)->hide();
            static_cast<QWidget *>(child)->deleteLater();
        }
    }
    delete m_picker->layout();
    auto *stack = new QVBoxLayout(m_picker);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    QLabel *title = makePlainLabel(QStringLiteral("设为哪个账号的默认场景"), designFont(11, QFont::DemiBold),
                                   DSColor::inkTertiary(), m_picker);
    title->setContentsMargins(10, 9, 10, 4);
    stack->addWidget(title);
    auto *scroll = new QScrollArea(m_picker);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(260);
    auto *rows = new QWidget(scroll);
    auto *rowStack = new QVBoxLayout(rows);
    rowStack->setContentsMargins(0, 0, 0, 0);
    rowStack->setSpacing(2);
    const QList<AssetAccountOption> options = m_store->accountOptions();
    for (int i = 0; i < options.size(); ++i) {
        const AssetAccountOption option = options.at(i);
        const bool isDefault = scene.defaultForTpaIds.contains(option.id);
        auto *row = new QPushButton(rows);
        row->setFlat(true);
        row->setObjectName(QStringLiteral("scene.default.acct.") + QString::number(i));
        row->setText((isDefault ? QStringLiteral("✓  ") : QStringLiteral("○  "))
                     + (option.name.isEmpty() ? QStringLiteral("未命名账号") : mnemonicSafe(option.name)));
        row->setFont(designFont(12));
        row->setStyleSheet(QStringLiteral("text-align:left;padding:0 10px;color:%1;").arg(DSColor::inkSecondary().name()));
        row->setFixedHeight(28);
        row->setMinimumWidth(190);
        row->setAccessibleDescription(isDefault ? QStringLiteral("已是默认") : QStringLiteral("未选中"));
        const quint64 sceneId = scene.id;
        connect(row, &QPushButton::clicked, this, [this, sceneId, id = option.id]() { chooseDefaultAccount(sceneId, id); });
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
    m_picker->setCardId(id);
    if (anchorCard)
        m_picker->popUpUnder(anchorCard->defaultButton());
}

void SceneGridView::openRenamePanel(quint64 id)
{
    const std::optional<int> position = positionOf(id);
    if (!position)
        return;
    m_renameField->setText(m_renameDraft);
    refreshRenameHint();
    m_renamePanel->setCardId(id);
    if (SceneCardView *anchorCard = card(*position))
        m_renamePanel->popUpUnder(anchorCard->renameButton());
    m_renameField->setFocus();
}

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
