/*
 * Paints a one-line button that stands for a folded batch run and unfolds it on a click. The run
 * in the store is the single source of state: its change signal drives refresh, which sets text
 * and visibility, while reopen writes an unfolded copy back to the store. The title is kept as the
 * button's text, so size hint and painting read the same string.
 */
#include "client/DesignFont.h"
#include "accounts/RenewRunBanner.h"

#include "accounts/AccountsStore.h"
#include "accounts/RenewPanelControls.h"
#include "client/DSColor.h"
#include "ui/WidgetPaint.h"

#include <QPainter>

namespace {

QString reopenText()
{
    return QStringLiteral("点击重开面板");
}

constexpr int kHPadding = 12;
constexpr int kVPadding = 8;
constexpr int kRing = 11;
constexpr int kGap = 8;

} // namespace

RenewRunBanner::RenewRunBanner(AccountsStore &store, QWidget *parent)
    : KitButton(parent)
    , m_store(&store)
{
    setObjectName(QStringLiteral("accounts.renewBanner"));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &RenewRunBanner::reopen);
    connect(&store, &AccountsStore::renewRunChanged, this, &RenewRunBanner::refresh);
    // Takes in a run that was already folded before this banner existed; the signal tells of later
    // changes.
    refresh();
}

void RenewRunBanner::refresh()
{
    // Without a store an empty optional stands in, so the banner hides.
    const std::optional<RenewRun> &run = m_store ? m_store->renewRun() : std::optional<RenewRun>();
    const bool shown = run && run->collapsed && !run->finished;
    if (shown) {
        setText(run->bannerTitle());
        setAccessibleName(run->bannerTitle());
    }
    setVisible(shown);
    update();
}

void RenewRunBanner::reopen()
{
    if (!m_store || !m_store->renewRun())
        return;
    // Edits a copy, because the run is replaced whole through setRenewRun.
    RenewRun run = *m_store->renewRun();
    run.collapsed = false;
    m_store->setRenewRun(std::move(run));
}

QSize RenewRunBanner::sizeHint() const
{
    const QFontMetrics title(designFont(11, QFont::DemiBold));
    const QFontMetrics note(designFont(10));
    const int width = kHPadding * 2 + kRing + kGap + title.horizontalAdvance(text()) + kGap + 8 + kGap
        + note.horizontalAdvance(reopenText());
    const int height = kVPadding * 2 + std::max({title.height(), note.height(), kRing});
    return QSize(width, height);
}

QSize RenewRunBanner::minimumSizeHint() const
{
    // Narrow layouts may shrink the banner to padding and ring, 12 * 2 + 11 = 35 pixels; the title
    // then elides.
    return QSize(kHPadding * 2 + kRing, sizeHint().height());
}

void RenewRunBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    WidgetPaint::paintCard(painter, box, 9, DSColor::brandSoft());

    const qreal midY = box.center().y();
    QRectF ring(kHPadding, midY - kRing / 2.0, kRing, kRing);
    painter.setPen(QPen(DSColor::brandDeep(), 2, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // Qt counts sixteenths of a degree: from 12 o'clock, 0.7 of a circle clockwise (negative) is
    // 4032 units, or 252 degrees.
    painter.drawArc(ring.adjusted(1, 1, -1, -1), 90 * 16, -qRound(0.7 * 360 * 16));

    const QFont noteFont = designFont(10);
    const int noteWidth = QFontMetrics(noteFont).horizontalAdvance(reopenText());
    const qreal noteLeft = box.right() - kHPadding - noteWidth;
    painter.setFont(noteFont);
    painter.drawText(QRectF(noteLeft, box.top(), noteWidth, box.height()), Qt::AlignVCenter | Qt::AlignLeft, reopenText());

    const QFont titleFont = designFont(11, QFont::DemiBold);
    painter.setFont(titleFont);
    const qreal titleLeft = ring.right() + kGap;
    // Clamped at zero, since a narrow banner would give a negative width.
    const qreal titleWidth = std::max<qreal>(0, noteLeft - 8 - titleLeft);
    painter.drawText(QRectF(titleLeft, box.top(), titleWidth, box.height()), Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(titleFont).elidedText(text(), Qt::ElideRight, int(titleWidth)));
}
