/*
 * Builds the preview dialog and keeps its widgets in step with the model's phase. The constructor
 * lays out the header and the video area, then creates the model, which starts the load, and
 * connects its signals. From then on each phaseChanged leads to applyPhase, which picks the
 * visible layer, while failed is passed on to the owner. Closing, hiding by the program and
 * destruction all end in the model's stop, which may be called repeatedly.
 */
#include "board/VideoPlayerSheet.h"

#include "board/PlayerSurface.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/ActivityIndicator.h"
#include "ui/BareLayout.h"
#include "ui/PlainLabel.h"
#include "ui/RoundCloseButton.h"
#include "ui/WrappedLabel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QAbstractButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Makes an opaque black layer that covers the player beneath it. A plain QWidget does not fill its
// own background, so auto-fill is switched on and the Window colour set for it to use.
QWidget *overlay(QWidget *parent, const QString &name)
{
    auto *layer = new QWidget(parent);
    layer->setObjectName(name);
    layer->setAutoFillBackground(true);
    QPalette pal = layer->palette();
    pal.setColor(QPalette::Window, DSColor::black());
    layer->setPalette(pal);
    return layer;
}

} // namespace

VideoPlayerSheet::VideoPlayerSheet(const VideoPlayTarget &target, Clock &clock, QWidget *parent,
                                   std::unique_ptr<PlaybackBackend> backend)
    : Sheet(parent)
    , m_target(target)
{
    setObjectName(QStringLiteral("player.sheet"));
    setModal(true);
    setFixedWidth(kWidth);
    QPalette sheetPal = palette();
    sheetPal.setColor(QPalette::Window, DSColor::white());
    setPalette(sheetPal);
    setAutoFillBackground(true);

    auto *column = bareColumn(this, 0);

    column->addLayout(buildHeader(target));

    // Video area: black, the player, and the loading or failure layer.
    auto *area = new QWidget(this);
    area->setObjectName(QStringLiteral("player.area"));
    // The size is fixed for all phases, so the dialog does not jump when a layer or the control
    // bar appears or goes.
    area->setFixedSize(kWidth, kVideoHeight);
    area->setAutoFillBackground(true);
    QPalette areaPal = area->palette();
    areaPal.setColor(QPalette::Window, DSColor::black());
    area->setPalette(areaPal);
    auto *stack = new QGridLayout(area);
    stack->setContentsMargins(0, 0, 0, 0);

    m_surface = new PlayerSurface(area);
    auto *playerColumn = new QWidget(area);
    auto *playerLayout = bareColumn(playerColumn, 0);
    playerLayout->addWidget(m_surface, 1);
    // The player and both layers share grid cell 0,0 and so lie on top of each other. Siblings
    // created later are stacked higher, which puts the loading and error layers above the player;
    // keep the creation order.
    stack->addWidget(playerColumn, 0, 0);

    buildLoadingLayer(area);
    stack->addWidget(m_loading, 0, 0);
    buildErrorLayer(area);
    stack->addWidget(m_error, 0, 0);
    column->addWidget(area);

    std::unique_ptr<PlaybackBackend> chosen = std::move(backend);
    // A non-owning pointer, kept because ownership of the backend moves into the model below while
    // the sink and the control bar still have to be set up. It stays null when the caller handed
    // in a backend.
    QtPlaybackBackend *qtBackend = nullptr;
    if (!chosen) {
        auto made = std::make_unique<QtPlaybackBackend>(m_surface);
        qtBackend = made.get();
        chosen = std::move(made);
    }
    m_model = std::make_unique<VideoPlayerModel>(target.url, std::move(chosen), clock);
    if (qtBackend) {
        VideoPlayerModel *model = m_model.get();
        // The sink needs the finished model, so it can only be set after the model has taken the
        // backend. Capturing the raw pointer fits this ownership: the model owns the backend that
        // holds the sink.
        qtBackend->setSink([model](VideoPlayerModel::ItemStatus status, std::optional<PlaybackFailure> failure) {
            model->applyItemStatus(status, failure);
        });
        if (qtBackend->player()) {
            // Created only for the sheet's own backend with a player; otherwise m_controls stays
            // null, which applyPhase allows for. The bar sits below the surface in the same column
            // and takes its height from it.
            m_controls = new PlayerControlBar(qtBackend->player(), playerColumn);
            playerLayout->addWidget(m_controls);
        }
    }
    connect(m_model.get(), &VideoPlayerModel::phaseChanged, this, &VideoPlayerSheet::applyPhase);
    // The owner may delete the sheet, and the model with it, while this signal is being delivered,
    // so nothing may be made to run after it that uses either.
    connect(m_model.get(), &VideoPlayerModel::failed, this, &VideoPlayerSheet::failed);
    // The connections above only tell of later changes, so the phase the model already has is
    // shown by hand.
    applyPhase();
}

// The header: title (and subtitle), close button at the top right.
QHBoxLayout *VideoPlayerSheet::buildHeader(const VideoPlayTarget &target)
{
    auto *header = new QHBoxLayout;
    header->setContentsMargins(18, 14, 18, 11);
    header->setSpacing(9);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    // Square titles, authors and references come from the server: plain text.
    QLabel *title = makePlainLabel(target.title, designFont(15, QFont::Bold), DSColor::ink(), this);
    title->setObjectName(QStringLiteral("player.title"));
    titles->addWidget(title);
    // Without a subtitle no label is added at all, so the title column has no empty line and no 2
    // pixel gap under the title.
    if (!target.subtitle.isEmpty()) {
        QLabel *subtitle = makePlainLabel(target.subtitle, designFont(11), DSColor::inkMuted(), this);
        subtitle->setObjectName(QStringLiteral("player.subtitle"));
        titles->addWidget(subtitle);
    }
    header->addLayout(titles);
    header->addStretch(1);
    QAbstractButton *close = roundCloseButton(QStringLiteral("player.close"), this);
    // QDialog::reject, which Escape triggers too, ends in done(), where the player is stopped.
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    header->addWidget(close, 0, Qt::AlignTop);
    return header;
}

// The layer over the video while it loads: a spinner and a line, centred.
void VideoPlayerSheet::buildLoadingLayer(QWidget *area)
{
    m_loading = overlay(area, QStringLiteral("player.loading"));
    auto *loadingColumn = new QVBoxLayout(m_loading);
    loadingColumn->setSpacing(9);
    loadingColumn->addStretch(1);
    auto *spinner = new ActivityIndicator(14, m_loading);
    loadingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    QLabel *loadingText = makePlainLabel(QStringLiteral("正在载入视频…"), designFont(12), DSColor::inkOnDark(), m_loading);
    loadingColumn->addWidget(loadingText, 0, Qt::AlignHCenter);
    loadingColumn->addStretch(1);
    m_loading->setAccessibleName(loadingText->text());
}

// The layer over the video when it fails: a symbol, the failure and the hint.
void VideoPlayerSheet::buildErrorLayer(QWidget *area)
{
    m_error = overlay(area, QStringLiteral("player.error"));
    auto *errorColumn = new QVBoxLayout(m_error);
    // With 30 pixels on each side, the wrapped texts get 360 of the sheet's 420 pixels.
    errorColumn->setContentsMargins(30, 0, 30, 0);
    errorColumn->setSpacing(9);
    errorColumn->addStretch(1);
    QLabel *symbol = makePlainLabel(QStringLiteral("⚠"), designFont(22), DSColor::warning(), m_error);
    errorColumn->addWidget(symbol, 0, Qt::AlignHCenter);
    // Starts empty; applyPhase fills in the text of the failed phase.
    m_errorText = makeWrappedLabel(QString(), 12, QFont::Normal, DSColor::white(), m_error,
                                   QStringLiteral("player.error.text"));
    m_errorText->setAlignment(Qt::AlignHCenter);
    errorColumn->addWidget(m_errorText);
    QLabel *hint = makeWrappedLabel(playbackFailureHint(), 11, QFont::Normal, DSColor::inkOnDarkMuted(), m_error,
                                    QStringLiteral("player.error.hint"));
    hint->setAlignment(Qt::AlignHCenter);
    errorColumn->addWidget(hint);
    errorColumn->addStretch(1);
}

VideoPlayerSheet::~VideoPlayerSheet()
{
    // Covers an owner that deletes the sheet without closing it. The hideEvent override can no
    // longer run once the base destructors are reached, so it cannot be relied on here.
    if (m_model)
        m_model->stop();
}

void VideoPlayerSheet::done(int result)
{
    // Stops playback before QDialog::done hides the sheet and tells the owner it has finished. The
    // hide event that follows calls stop again, which then changes nothing.
    m_model->stop();
    QDialog::done(result);
}

void VideoPlayerSheet::hideEvent(QHideEvent *event)
{
    // A minimised window hides its sheet too: only a real close stops it.
    if (!event->spontaneous())
        m_model->stop();
    QDialog::hideEvent(event);
}

void VideoPlayerSheet::applyPhase()
{
    const VideoPlayerModel::Phase &phase = m_model->phase();
    const bool ready = phase.kind == VideoPlayerModel::Phase::Kind::Ready;
    // Until the video is ready the surface lets mouse events pass through, so clicks cannot act on
    // a player that is still loading or has failed.
    m_surface->setAttribute(Qt::WA_TransparentForMouseEvents, !ready);
    if (m_controls)
        m_controls->setVisible(ready);
    m_loading->setVisible(phase.kind == VideoPlayerModel::Phase::Kind::Loading);
    m_error->setVisible(phase.kind == VideoPlayerModel::Phase::Kind::Failed);
    // The text is empty in every phase but Failed, so this also clears the label while its layer
    // is hidden.
    m_errorText->setText(phase.text);
    m_error->setAccessibleName(phase.text + QStringLiteral(" ") + playbackFailureHint());
}
