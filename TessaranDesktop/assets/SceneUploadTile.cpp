/*
 * Shows a gallery's scene upload in one cell and passes clicks and dropped files back to that
 * gallery. refresh() copies the gallery's upload flow and fullness into the labels, the spinner
 * and a few members, and painting works from those members alone. A click runs the gallery's pick,
 * while a drop hands it a file path, so the upload itself stays with the gallery. The drag
 * handlers ask the gallery anew on each event and keep the highlight that borderColor() and
 * paintEvent() show. Until refresh() runs after a gallery change, the tile goes on showing the old
 * state.
 */
#include "assets/SceneUploadTile.h"

#include "assets/AssetUploadChecks.h"
#include "assets/SceneCardGrid.h"
#include "assets/SceneGridView.h"
#include "ui/ActivityIndicator.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/PlainLabel.h"
#include "ui/WrappedLabel.h"

#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

SceneUploadTile::SceneUploadTile(SceneGridView *gallery)
    : KitButton(gallery)
    , m_gallery(gallery)
{
    setObjectName(QStringLiteral("scene.upload"));
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The equal stretches above and below keep the content centred vertically, whichever of title
    // and spinner is hidden. Both labels start empty and get their text from refresh().
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(6, 12, 6, 12);
    stack->setSpacing(7);
    stack->addStretch(1);
    m_title = makePlainLabel(QString(), designFont(20, QFont::Bold), DSColor::brand(), this);
    m_title->setObjectName(QStringLiteral("scene.upload.title"));
    m_title->setAlignment(Qt::AlignCenter);
    m_spinner = new ActivityIndicator(14, this);
    m_caption = makeWrappedLabel(QString(), 11.5, QFont::DemiBold, DSColor::brandDeep(), this,
                                 QStringLiteral("scene.upload.caption"));
    m_caption->setAlignment(Qt::AlignCenter);
    stack->addWidget(m_title, 0, Qt::AlignHCenter);
    stack->addWidget(m_spinner, 0, Qt::AlignHCenter);
    stack->addWidget(m_caption);
    stack->addStretch(1);
    // The children cover much of the button; letting mouse events through makes a press on the
    // text or the spinner count as a press on the tile.
    for (QWidget *child : {static_cast<QWidget *>(m_title), m_spinner, static_cast<QWidget *>(m_caption)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A label inside a button draws in the button's text role unless told
    // otherwise: these draw in the colours they are given.
    for (QLabel *label : {m_title, m_caption})
        label->setForegroundRole(QPalette::WindowText);
    connect(this, &QAbstractButton::clicked, gallery, &SceneGridView::pickAndUpload);
}

QSize SceneUploadTile::sizeHint() const
{
    // The height is the larger of 196 and the thumbnail height plus 48: a thumbnail of 120 gives
    // 196, one of 160 gives 208.
    return QSize(SceneCardGrid::kMinColumnWidth, qMax(196, SceneCardDelegate::kThumbHeight + 48));
}

QSize SceneUploadTile::minimumSizeHint() const
{
    return sizeHint();
}

QColor SceneUploadTile::borderColor() const
{
    // A drag over the tile outranks the full state. m_full dates from the last refresh(), so
    // border and labels change together.
    if (m_dropHover)
        return DSColor::brand();
    return m_full ? DSColor::stroke() : DSColor::brandOutline();
}

void SceneUploadTile::refresh()
{
    const std::optional<UploadFlow> flow = m_gallery->sceneFlow();
    m_full = m_gallery->isFull();
    // No flow counts as idle. The busy and failed branches can therefore dereference flow, since
    // their phases come only from a flow that exists.
    const UploadPhase::Kind phase = flow ? flow->phase.kind : UploadPhase::Kind::idle;
    const QString limit = QString::number(kSceneLimit);
    if (phase == UploadPhase::Kind::uploading || phase == UploadPhase::Kind::processing) {
        m_face = Face::Busy;
        m_title->hide();
        m_spinner->show();
        m_caption->setText(flow->hint.isEmpty() ? QStringLiteral("上传中") : flow->hint);
        // Each branch sets font and colour again because the labels are shared between faces: the
        // title goes from the large "+" to the small failure text and back.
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
        // Each remaining phase lands here, so a finished upload shows the "+" again.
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
    // A failed tile stays enabled unless the gallery is full or busy, which lets a click start a
    // new pick as the retry.
    setEnabled(!m_gallery->isFull() && !m_gallery->isBusy());
    setAccessibleName(QStringLiteral("上传场景图"));
    setAccessibleDescription(SceneGridView::tileStateWord(flow, m_gallery->isFull() ? kSceneLimit : 0));
    // Ends the highlight when the tile turns busy or full in the middle of a drag.
    if (!isEnabled())
        m_dropHover = false;
    update();
}

void SceneUploadTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset is half the 1.5 pen width, which keeps the outer half of the stroke inside the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    QPainterPath shape;
    shape.addRoundedRect(box, 11, 11);
    painter.fillPath(shape, m_dropHover ? DSColor::brandTint() : DSColor::sceneTileFill());
    QPen pen(borderColor(), 1.5);
    // Qt measures dashes in pen widths; dividing by 1.5 gives dashes of 5 and gaps of 4 pixels.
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
    // Asked again on each move, as the gallery may have become busy or full since the drag came
    // in.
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
    // Qt sends no leave event after a drop, so the highlight has to be cleared here, on the
    // refused path too.
    m_dropHover = false;
    update();
    if (!m_gallery->canAcceptDrop(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // constFirst() needs at least one URL; this line relies on the canAcceptDrop() check above for
    // that.
    m_gallery->acceptFile(event->mimeData()->urls().constFirst().toLocalFile());
}
