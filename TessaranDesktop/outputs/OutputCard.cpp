/*
 * Builds and updates one tile of the video grid: a clickable preview on the left, account, title,
 * meta line and download area on the right. setItem() is the way in for data; it compares the new
 * item with the previous one and refreshes texts, cover and avatar only when more than the
 * download state differs. The position in the grid drives the object names and the placeholder
 * colours. A tile can be handed to another item after prepareForReuse(), keeping its widgets.
 * Clicks on the preview leave as a signal carrying the current item.
 */
#include "outputs/OutputCard.h"

#include "ui/AccountAvatarView.h"
#include "ui/BareLayout.h"
#include "ui/DrawnOnce.h"
#include "client/AvatarPlaceholder.h"
#include "client/CoverSnapshot.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/ElidedLabel.h"
#include "ui/PlainLabel.h"
#include "ui/VideoCoverThumb.h"
#include "ui/WidgetPaint.h"
#include "outputs/OutputCardTexts.h"
#include "outputs/OutputDownloadArea.h"
#include "outputs/OutputStore.h"
#include "outputs/OutputTextLine.h"
#include "ui/KitButton.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>

namespace {

constexpr int kPreviewWidth = 70;
constexpr int kPreviewHeight = 112;
constexpr qreal kCoverRadius = 9;

// Position 3 gives "output.card.3"; rename() appends the parts' own suffixes to it.
QString cardPrefix(int index)
{
    return QStringLiteral("output.card.") + QString::number(index);
}

} // namespace

// The preview: cover, play badge and duration badge; disabled without a
// playable address.
class OutputCard::Preview final : public KitButton
{
public:
    // scriptedMode: the period's mode (no cover loads in the scripted one).
    Preview(bool scriptedMode, QWidget *parent)
        : KitButton(parent)
        , m_scriptedMode(scriptedMode)
    {
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(kPreviewWidth, kPreviewHeight);
        // The badges are a child covering the whole preview, so they can lie above the cover,
        // which is a child as well. They let the mouse through, so a click on them still reaches
        // the button.
        m_badges = new Badges(this);
        m_badges->setGeometry(rect());
    }

    // Brings the cover in line with the address: created when a snapshot address can be formed and
    // there is no cover yet, redirected when the address changed, deleted when no snapshot address
    // can be formed. Without a cover, paintEvent() draws the gradient for seed.
    void present(const QString &videoURL, qint64 seed, const QString &duration)
    {
        m_seed = seed;
        const bool snapshot = CoverSnapshot::ossSnapshotURL(videoURL, kPreviewWidth).has_value();
        if (snapshot && !m_cover) {
            m_cover = new VideoCoverThumb(m_scriptedMode, videoURL, kPreviewWidth, this);
            m_cover->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_cover->setGeometry(rect());
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()), kCoverRadius, kCoverRadius);
            // The mask cuts the cover's corners to the same radius as the placeholder's. It is
            // built from the current rect, which the fixed size of the preview keeps valid.
            m_cover->setMask(QRegion(path.toFillPolygon().toPolygon()));
            // A child added to a parent that is already visible stays hidden until it is shown.
            m_cover->show();
            // The new cover is stacked on top of its older siblings and would hide the badges.
            m_badges->raise();
        } else if (snapshot && m_cover->videoURL() != videoURL) {
            m_cover->setVideoURL(videoURL);
        } else if (!snapshot && m_cover) {
            delete m_cover;
            m_cover = nullptr;
        }
        m_badges->duration = duration;
        m_badges->update();
        update();
    }

    bool hasCover() const { return m_cover != nullptr; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The cover child fills the preview, so nothing needs painting beneath it.
        if (m_cover)
            return;
        QPainter painter(this);
        painter.drawPixmap(0, 0, m_placeholder.drawn(size(), devicePixelRatioF(), m_seed, [this](QPainter &p) {
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()), kCoverRadius, kCoverRadius);
            p.fillPath(path, QBrush(coverPlaceholderGradient(m_seed)));
        }));
    }

private:
    class Badges final : public QWidget
    {
    public:
        explicit Badges(QWidget *parent)
            : QWidget(parent)
        {
            setAttribute(Qt::WA_TransparentForMouseEvents);
        }

        QString duration;

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            const auto drawBadges = [this](QPainter &p) { draw(p); };
            painter.drawPixmap(0, 0, m_drawn.drawn(size(), devicePixelRatioF(), duration, drawBadges));
        }

    private:
        void draw(QPainter &painter) const
        {
            painter.setRenderHint(QPainter::Antialiasing);
            // Play badge.
            const QPointF centre = QRectF(rect()).center();
            painter.setPen(Qt::NoPen);
            painter.setBrush(DSColor::washOnDark());
            painter.drawEllipse(centre, 13, 13);
            painter.setBrush(DSColor::white());
            const qreal s = 5;
            // With s = 5 the triangle reaches from 3.5 left of the centre to 5.5 right of it and
            // is 10 high, so its box sits 1 to the right of the circle's centre.
            const QPointF triangle[3] = {centre + QPointF(-s * 0.7, -s), centre + QPointF(-s * 0.7, s),
                                         centre + QPointF(s * 1.1, 0)};
            painter.drawPolygon(triangle, 3);
            // Duration badge, 5 from the bottom-trailing corner.
            const QFont font = designFont(9);
            const QFontMetricsF metrics(font);
            const QSizeF size(metrics.horizontalAdvance(duration) + 10, metrics.height() + 2);
            // The text gets 5 of padding on either side. A duration 24 wide makes a badge of 34,
            // whose left edge in the 70 wide preview is at 70 - 5 - 34 = 31.
            const QRectF badge(width() - 5 - size.width(), height() - 5 - size.height(), size.width(), size.height());
            WidgetPaint::paintCard(painter, badge, 4, DSColor::pictureChip());
            painter.setFont(font);
            painter.setPen(DSColor::white());
            painter.drawText(badge, Qt::AlignCenter, duration);
        }

        // The drawing at the widget's size and pixel ratio, drawn again only
        // when those or the duration change: a scroll step paints every card
        // coming into view, and the badges' shapes and text cost more than
        // copying a picture.
        DrawnOnce<QString> m_drawn{1};
    };

    bool m_scriptedMode;
    VideoCoverThumb *m_cover = nullptr;
    Badges *m_badges = nullptr;
    qint64 m_seed = 0;
    // Likewise the placeholder, by position.
    DrawnOnce<qint64> m_placeholder{1};
};

// The avatar without a usable picture: the position's gradient and a letter.
class OutputCard::AvatarCircle final : public QWidget
{
public:
    AvatarCircle(qint64 seed, QString letter, QWidget *parent)
        : QWidget(parent)
        , m_seed(seed)
        , m_letter(std::move(letter))
    {
        setFixedSize(17, 17);
        setObjectName(QStringLiteral("output.avatar.circle"));
        setAccessibleName(m_letter);
    }

    // Updates the circle in place, so a card that moves or changes account without a picture needs
    // no new widget.
    void set(qint64 seed, const QString &letter)
    {
        m_seed = seed;
        m_letter = letter;
        setAccessibleName(letter);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QBrush(avatarPlaceholderGradient(m_seed)));
        painter.drawEllipse(QRectF(rect()));
        painter.setPen(DSColor::white());
        painter.setFont(designFont(8, QFont::Bold));
        painter.drawText(rect(), Qt::AlignCenter, m_letter);
    }

private:
    qint64 m_seed;
    QString m_letter;
};

OutputCard::OutputCard(OutputStore *store, bool scriptedMode, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_scriptedMode(scriptedMode)
{
    setMinimumHeight(minimumHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(11, 11, 11, 11);
    row->setSpacing(12);

    m_preview = new Preview(m_scriptedMode, this);
    // The item is read at the click, not captured here, so the signal carries whatever setItem()
    // stored last.
    connect(m_preview, &QAbstractButton::clicked, this, [this] { Q_EMIT playRequested(m_item); });
    row->addWidget(m_preview, 0, Qt::AlignTop);

    auto *info = bareColumn(nullptr, 0);
    auto *account = bareRow(nullptr, 6);
    // The slot keeps its place in the layout while applyAvatar() swaps the picture view and the
    // circle inside it; both are 17 wide, so the text beside them does not shift.
    m_avatarSlot = new QWidget(this);
    m_avatarSlot->setFixedSize(17, 17);
    account->addWidget(m_avatarSlot);
    m_name = new OutputTextLine(designFont(11), DSColor::inkTertiary(), 1, 0, this);
    m_name->setObjectName(QStringLiteral("output.account"));
    account->addWidget(m_name, 1);
    info->addLayout(account);
    info->addSpacing(5);
    m_title = new OutputTextLine(designFont(12.5, QFont::DemiBold), DSColor::ink(), 2, 3, this);
    m_title->setObjectName(QStringLiteral("output.title"));
    info->addWidget(m_title);
    info->addSpacing(4);
    m_meta = makeElidedLabel(QString(), designFont(10.5), DSColor::inkMuted(), this);
    // The Ignored policy leaves the label's width hint out of the layout, so a long meta line is
    // elided rather than widening the card.
    m_meta->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    info->addWidget(m_meta);
    info->addSpacing(6);
    // The stretch takes the spare height, which keeps the download area at the bottom of a card
    // higher than its content.
    info->addStretch(1);
    m_area = new OutputDownloadArea(store, this);
    info->addWidget(m_area);
    row->addLayout(info, 1);
}

OutputCard::~OutputCard() = default;

// Takes over an item at a position. The names change only on the first item or a move, texts and
// avatar also when the item differs in more than its download; the download area and the opacity
// are brought up to date on every call.
void OutputCard::setItem(const OutputItem &item, int index, bool autoDownload)
{
    const bool first = !m_hasItem;
    const bool moved = index != m_index;
    // Copied before m_item is overwritten, since the comparison below needs the old values.
    const OutputItem previous = m_item;
    m_item = item;
    m_hasItem = true;
    m_index = index;
    m_autoDownload = autoDownload;
    if (first || moved)
        rename();
    // The new download state is put into the old item; if the two are then equal, nothing else
    // differs. Progress going from 0.4 to 0.5 thus leaves texts, cover and avatar alone. A move
    // never takes this shortcut, because the placeholder colours follow the position.
    const bool onlyDownload = !first && !moved && [&] {
        OutputItem same = previous;
        same.download = item.download;
        return same == item;
    }();
    if (!onlyDownload) {
        applyTexts();
        applyAvatar();
    }
    m_meta->setAccessibleDescription(OutputCardTexts::downloadStateText(item.download));
    m_area->setItem(item, index, autoDownload);
    applyOpacity();
}

// The old item stays in m_item, but clearing m_hasItem makes the next setItem() count as a first
// one, so its comparison is skipped.
void OutputCard::prepareForReuse()
{
    m_hasItem = false;
    m_index = -1;
    m_area->setIndex(-1);
}

void OutputCard::rename()
{
    const QString prefix = cardPrefix(m_index);
    setObjectName(prefix);
    m_preview->setObjectName(prefix + QStringLiteral(".preview"));
    m_preview->setAccessibleName(QStringLiteral("播放成片"));
    m_meta->setObjectName(prefix + QStringLiteral(".state"));
}

void OutputCard::applyTexts()
{
    m_name->setText(OutputCardTexts::accountNameText(m_item.accountName));
    m_title->setText(OutputCardTexts::titleText(m_item.title));
    m_meta->setFullText(OutputCardTexts::metaText(m_item));
    // The preview can be clicked only when the item yields something to play.
    m_preview->setEnabled(OutputCardTexts::playTarget(m_item, std::nullopt).has_value());
    m_preview->present(m_item.compositeURL, m_index, OutputCardTexts::durationText(m_item.seconds));
}

// Shows the account's picture when the avatar gives an address, otherwise a circle with a letter.
// At most one of the two exists, as the child of m_avatarSlot that m_avatar points to.
void OutputCard::applyAvatar()
{
    const std::optional<QUrl> picture = AccountAvatarView::imageURL(m_item.avatar);
    const QString name = m_item.accountName.value_or(QStringLiteral("号"));
    auto *view = qobject_cast<AccountAvatarView *>(m_avatar);
    if (picture) {
        // Same picture and same name: the existing view is kept, so its picture need not be set up
        // again.
        if (view && view->pictureURL() == picture && view->accessibleName() == name)
            return;
        // view may point to the same widget as m_avatar, so after this it must not be read before
        // the assignment that follows.
        delete m_avatar;
        view = new AccountAvatarView(m_item.avatar, name, 17, AccountAvatarView::Fallback::gradient(), m_scriptedMode,
                                     std::nullopt, std::nullopt, m_avatarSlot);
        view->setAccessibleName(name);
        view->setObjectName(QStringLiteral("output.avatar.picture"));
        m_avatar = view;
        m_avatar->show();
        return;
    }
    const QString letter = OutputCardTexts::avatarLetter(m_item.accountName);
    // AvatarCircle has no Q_OBJECT, so qobject_cast could not tell it from other widgets. An
    // existing circle is recoloured in place.
    if (auto *circle = dynamic_cast<AvatarCircle *>(m_avatar)) {
        circle->set(m_index, letter);
        return;
    }
    delete m_avatar;
    m_avatar = new AvatarCircle(m_index, letter, m_avatarSlot);
    m_avatar->show();
}

// The effect is installed or removed only when the done state flips; repeated calls in the same
// state do nothing.
void OutputCard::applyOpacity()
{
    const bool dim = m_item.download.isDone();
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(graphicsEffect());
    if (dim && !effect) {
        effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(DSColor::Opacity::downloaded);
        setGraphicsEffect(effect);
    } else if (!dim && effect) {
        // The widget owns its effect and deletes it here; the card is then drawn directly again.
        setGraphicsEffect(nullptr);
    }
}

// Reads the effect actually installed rather than the item's state.
qreal OutputCard::drawnOpacity() const
{
    const auto *effect = qobject_cast<QGraphicsOpacityEffect *>(graphicsEffect());
    return effect ? effect->opacity() : DSColor::Opacity::opaque;
}

QAbstractButton *OutputCard::preview() const
{
    return m_preview;
}

bool OutputCard::hasSnapshotCover() const
{
    return m_preview->hasCover();
}

bool OutputCard::hasAvatarPicture() const
{
    return qobject_cast<AccountAvatarView *>(m_avatar) != nullptr;
}

void OutputCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    WidgetPaint::paintCard(painter, QRectF(rect()), 12, DSColor::white(), DSColor::hairline(), 1.0);
}
