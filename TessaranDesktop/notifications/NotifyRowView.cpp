/*
 * Turns a notification into a painted row and works out row heights, either exactly from a
 * laid-out body or roughly from summed character advances. Both routes end in the same rowHeight
 * arithmetic, so a change to the spacing constants reaches measuring and estimating together. For
 * a live row, apply settles the time text, fonts, body and action link, and painting then reads
 * that state. The laid-out body can be shared between the row and an outside measurer, and it
 * changes width on demand. The estimate gives useful heights only after its measuring parts have
 * run.
 */
#include "notifications/NotifyRowView.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/PlainLabel.h"
#include "ui/WidgetPaint.h"
#include "notifications/NotifyStore.h"
#include "notifications/NotifyWidgets.h"

#include <QFontMetrics>
#include <QPainter>
#include <QResizeEvent>
#include <QTextLayout>

#include <cmath>


NotifyRowIcon notifyRowIcon(const NotificationItem &item)
{
    switch (item.kind) {
    case NotificationKind::BatchDone:
        return {QStringLiteral("shippingbox"), DSColor::brandSoft(), DSColor::brandDeep()};
    case NotificationKind::CompositeDone:
        return {QStringLiteral("video.badge.checkmark"), DSColor::successTint(), DSColor::successDeep()};
    case NotificationKind::TaskFailedRefunded:
        return {QStringLiteral("exclamationmark.circle"), DSColor::dangerTint(), DSColor::danger()};
    case NotificationKind::InsufficientBalance:
        // The exact title text is what tells the two pictograms apart; another wording, even by
        // one character, gets the credit card. The colours are the same.
        return {item.title == QStringLiteral("余额不足 · 成片已暂存") ? QStringLiteral("lock") : QStringLiteral("creditcard"),
                DSColor::warningTint(), DSColor::warning()};
    case NotificationKind::SubscriptionExpired:
        return {QStringLiteral("calendar"), DSColor::warningTint(), DSColor::warning()};
    case NotificationKind::Unknown:
        break;
    }
    return {QStringLiteral("bell"), NotifyColors::tileNeutral(), DSColor::inkFaint()};
}

QString notifyActionText(std::optional<NotificationLink> link)
{
    // The empty string doubles as the sign for "no link": apply removes the button on it and
    // heightFor leaves out the link's space.
    if (!link)
        return QString();
    switch (*link) {
    case NotificationLink::Downloads:
        return QStringLiteral("打开成片下载 ›");
    case NotificationLink::Bill:
        return QStringLiteral("查看消费记录 ›");
    case NotificationLink::Recharge:
        return QStringLiteral("去充值 ›");
    case NotificationLink::Renew:
        return QStringLiteral("去续费 ›");
    }
    return QString();
}

namespace {

constexpr int padH = 8;
constexpr int padV = 9;
constexpr int tileSize = 28;
constexpr int tileGap = 10;
constexpr int titleBodyGap = 2;
constexpr int bodyLineSpacing = 3;
constexpr int actionGap = 4;
constexpr int actionHeight = 16;
constexpr int dotSize = 6;
constexpr int minSpacer = 6;

QFont titleFont(bool unread)
{
    return designFont(12, unread ? QFont::Bold : QFont::DemiBold);
}

int lineHeight(const QFont &title, const QFont &time)
{
    // Title and time share one line, so the taller font decides its height.
    return std::max(QFontMetrics(title).height(), QFontMetrics(time).height());
}

// The row's height from its parts' heights.
int rowHeight(int lineHeight, int bodyHeight, bool hasAction)
{
    // With a line of 15 and a body of 30 this gives 9 + 15 + 2 + 30 = 56, then 65 with the bottom
    // padding, or 85 with an action link.
    int h = padV + lineHeight + titleBodyGap + bodyHeight;
    if (hasAction)
        h += actionGap + actionHeight;
    // The floor of 9 + 28 + 9 = 46 keeps the tile and its padding inside the row when the text is
    // very short.
    return std::max(h + padV, padV + tileSize + padV);
}

} // namespace

NotifyRowView::NotifyRowView(const NotificationItem &item, const QDateTime &now, QWidget *parent)
    : KitButton(parent)
    , m_item(item)
    , m_timeFont(designFont(10))
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The body wraps, so a layout has to ask heightForWidth instead of relying on one fixed
    // height.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_lineHeight = QFontMetrics(m_timeFont).height();
    apply(now, true);
}

NotifyRowView::~NotifyRowView() = default;

void NotifyRowView::setItem(const NotificationItem &item, const QDateTime &now)
{
    // Compared before m_item is overwritten. An unchanged item only has its time text looked at
    // again, which keeps a refresh of many rows cheap.
    const bool same = item == m_item;
    m_item = item;
    apply(now, !same);
}

void NotifyRowView::apply(const QDateTime &now, bool force)
{
    // Time texts change by the minute: the same item a moment later keeps its text.
    if (force || !m_timeNow.isValid() || std::abs(m_timeNow.msecsTo(now)) >= 1000) {
        // The clock moves on only when the threshold is passed, so small steps add up: calls 400
        // ms apart skip at 400 and 800 and update at 1200. The absolute value also lets a clock
        // set back through.
        m_timeNow = now;
        const QString time = m_item.createdAt ? relativeTimeText(*m_item.createdAt, now) : m_item.createdAtRaw;
        if (time != m_time) {
            m_time = time;
            m_timeWidth = QFontMetrics(m_timeFont).horizontalAdvance(m_time);
            // The title gets the room the time leaves, so a new time width makes the cached cut
            // title stale.
            m_titleWidth = -1;
            // A forced call places and repaints at its end, once the fonts and the link are
            // settled too.
            if (!force) {
                placeChildren();
                update();
            }
        }
    }
    if (!force)
        return;
    const QString id = QString::number(m_item.id);
    setObjectName(QStringLiteral("notify.row.") + id);
    const bool unread = !m_item.isRead;
    setAccessibleName(m_item.title);
    setAccessibleDescription(unread ? QStringLiteral("未读") : QStringLiteral("已读"));

    // Read and unread titles differ in weight, so marking an item read changes the line height and
    // where the title is cut, as well as the colours.
    m_titleFont = titleFont(unread);
    m_lineHeight = lineHeight(m_titleFont, m_timeFont);
    m_titleWidth = -1;
    // A change that leaves the text alone, such as marking read, keeps the shaped body. New text
    // gets a new object instead of altering the old one, which another holder may still be using.
    if (!m_body || m_body->body() != m_item.body)
        m_body = std::make_shared<NotifyBodyText>(m_item.body);

    const QString actionText = notifyActionText(m_item.link);
    if (actionText.isEmpty()) {
        // heightForWidth takes a non-null m_action to mean that the link needs room, so the
        // pointer has to be cleared along with the button.
        delete m_action;
        m_action = nullptr;
    } else {
        if (!m_action) {
            m_action = new NotifyButton(actionText, designFont(10.5, QFont::DemiBold), DSColor::brand(), actionHeight, 0,
                                        this);
            connect(m_action, &QAbstractButton::clicked, this, &NotifyRowView::actionRequested);
            // A child added to a parent that is already visible stays hidden until it is shown.
            m_action->show();
        }
        m_action->setText(actionText);
        m_action->setAccessibleName(actionText);
        m_action->setAccessibleDescription(actionText);
        m_action->setObjectName(QStringLiteral("notify.row.") + id + QStringLiteral(".action"));
        // No layout manages the link, and placeChildren only moves it, so its size has to be set
        // here whenever the text may have changed.
        m_action->resize(m_action->sizeHint());
    }
    updateGeometry();
    placeChildren();
    update();
}

int NotifyRowView::titleLineHeight() const
{
    return m_lineHeight;
}

namespace {

int textWidth(int width)
{
    // Takes off the tile column and both side paddings: a row 380 wide leaves 380 - 8 - 28 - 10 -
    // 8 = 326. The minimum of 1 keeps line widths and the estimate's division valid in very narrow
    // rows.
    return std::max(width - padH - tileSize - tileGap - padH, 1);
}

// Lays the body out at a text width; returns its height. Line breaks in the
// text start new lines.
int layOutBody(QTextLayout &layout, int textWidth)
{
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    // A word longer than the line is broken inside instead of running past the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // Without the cache QTextLayout drops its shaping at endLayout, and each new width would have
    // to shape the text again.
    layout.setCacheEnabled(true);
    layout.beginLayout();
    qreal y = 0;
    int lines = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(textWidth);
        if (lines > 0)
            y += bodyLineSpacing;
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++lines;
    }
    layout.endLayout();
    return int(std::ceil(y));
}

QString bodyText(const QString &body)
{
    QString text = body;
    // Pairs go first; replacing the single line feeds first would leave a stray carriage return in
    // front of each separator.
    text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

} // namespace

NotifyBodyText::NotifyBodyText(const QString &body)
    : m_body(body)
    , m_layout(bodyText(body), designFont(11))
{
}

NotifyBodyText::~NotifyBodyText() = default;

const QTextLayout &NotifyBodyText::layout(int textWidth)
{
    // There is one layout object, so the returned reference shows the width asked for last. Use it
    // before asking for another width.
    if (m_width != textWidth) {
        // Laid out again at the width; the text keeps its shaping.
        const int height = layOutBody(m_layout, textWidth);
        ++m_layoutsMade;
        m_width = textWidth;
        // Clearing just before the insert keeps the current width's height present, which height()
        // relies on. The ninth distinct width empties the table and leaves one entry.
        if (m_heights.size() >= 8)
            m_heights.clear();
        m_heights.insert(textWidth, height);
    }
    return m_layout;
}

int NotifyBodyText::height(int textWidth)
{
    // A remembered height is answered without laying out again, so the layout may still stand at
    // another width; drawing has to go through layout().
    if (const auto found = m_heights.constFind(textWidth); found != m_heights.cend())
        return *found;
    layout(textWidth);
    return m_heights.value(textWidth);
}

NotifyRowEstimate::NotifyRowEstimate(Measure measure)
    : m_bodyFont(designFont(11))
{
    // With inParts nothing is measured here, and the caller runs measureNextPart until it answers
    // false.
    if (measure == Measure::whole) {
        while (measureNextPart()) {
        }
    }
}

bool NotifyRowEstimate::measureNextPart()
{
    // The counter picks the part and moves on after it, so three calls answer true and later ones
    // answer false and change nothing.
    switch (m_partsMeasured) {
    case 0: {
        const QFontMetricsF metrics(m_bodyFont);
        for (int c = 0; c < int(m_asciiAdvances.size()); ++c)
            m_asciiAdvances[std::size_t(c)] = metrics.horizontalAdvance(QChar(c));
        break;
    }
    case 1: {
        // The face that draws Chinese text, another than the Latin one.
        const QFontMetricsF metrics(m_bodyFont);
        m_wideAdvance = metrics.horizontalAdvance(QChar(0x5B57));
        // The line height is taken from a real layout of a Chinese character, since the fallback
        // face that draws it can be taller than the body font's own metrics.
        QTextLayout probe(QStringLiteral("\u5B57"), m_bodyFont);
        probe.beginLayout();
        const QTextLine line = probe.createLine();
        m_bodyLineHeight = line.isValid() ? line.height() : metrics.height();
        probe.endLayout();
        break;
    }
    case 2: {
        const QFont time = designFont(10);
        m_readLineHeight = lineHeight(titleFont(false), time);
        m_unreadLineHeight = lineHeight(titleFont(true), time);
        break;
    }
    default:
        return false;
    }
    ++m_partsMeasured;
    return true;
}

qreal NotifyRowEstimate::advance(QChar c) const
{
    const char16_t code = c.unicode();
    if (code < m_asciiAdvances.size())
        return m_asciiAdvances[code];
    // One width serves this whole block. Codes from 0xE000 up, such as the full-width comma
    // U+FF0C, are measured singly below and remembered.
    if (code >= 0x2E80 && code < 0xD800)
        return m_wideAdvance; // CJK and the full-width forms around them
    if (c.isLowSurrogate())
        return 0; // counted with its high half
    auto found = m_otherAdvances.constFind(code);
    // A high surrogate counts as one wide character and its low half as zero, so a pair is counted
    // once.
    if (found == m_otherAdvances.cend())
        found = m_otherAdvances.insert(code, c.isHighSurrogate() ? m_wideAdvance
                                                                 : QFontMetricsF(m_bodyFont).horizontalAdvance(c));
    return *found;
}

const NotifyRowEstimate::Profile &NotifyRowEstimate::profile(const NotificationItem &item) const
{
    auto found = m_profiles.find(item.id);
    // The profile shares the string's buffer, so an equal address means equal text and the full
    // comparison is skipped. An id whose body changed gets a new profile in place of the old.
    if (found != m_profiles.end() && (found->body.constData() == item.body.constData() || found->body == item.body))
        return *found;
    Profile profile{item.body, 0, {}};
    qreal *paragraph = &profile.first;
    for (const QChar c : item.body) {
        if (c == QLatin1Char('\n')) {
            profile.more.append(0);
            // Taken again after each append, since growing the list can move its elements.
            // "ab\n\ncd" gives the advance of "ab" first, then 0 and the advance of "cd".
            paragraph = &profile.more.last();
        } else if (c != QLatin1Char('\r')) {
            *paragraph += advance(c);
        }
    }
    // The reference points into the hash, so a later insert can invalidate it; height() is done
    // with it before another profile is looked up.
    return *m_profiles.insert(item.id, std::move(profile));
}

int NotifyRowEstimate::height(const NotificationItem &item, int width) const
{
    // Lines wrap a little before they are full.
    const qreal lineWidth = std::max(textWidth(width) * 0.95, 1.0);
    const Profile &shape = profile(item);
    // At row width 380 a line counts as 326 * 0.95 = 309.7, so an advance of 700 makes 3 lines. An
    // empty paragraph still takes one.
    const auto linesOf = [lineWidth](qreal paragraph) { return std::max(int(std::ceil(paragraph / lineWidth)), 1); };
    int lines = linesOf(shape.first);
    for (const qreal paragraph : shape.more)
        lines += linesOf(paragraph);
    const int body = int(std::ceil(lines * m_bodyLineHeight + (lines - 1) * bodyLineSpacing));
    return rowHeight(item.isRead ? m_readLineHeight : m_unreadLineHeight, body, item.link.has_value());
}

void NotifyRowView::shareBody(std::shared_ptr<NotifyBodyText> body)
{
    // A body with other text is ignored, so hand it over after the row has its item. Equal text in
    // the same font has the same height, so nothing needs placing again.
    if (!body || body->body() != m_item.body || body == m_body)
        return;
    m_body = std::move(body);
}

const QTextLayout &NotifyRowView::bodyLayout(int textWidth) const
{
    return m_body->layout(textWidth);
}

int NotifyRowView::bodyHeight(int textWidth) const
{
    return m_body->height(textWidth);
}

int NotifyRowView::heightForWidth(int width) const
{
    return rowHeight(titleLineHeight(), bodyHeight(textWidth(width)), m_action != nullptr);
}

int NotifyRowView::heightFor(const NotificationItem &item, NotifyBodyText &body, int width)
{
    // Repeats the fonts and the link test that apply uses; a change to either there has to be made
    // here too, or measured heights stop matching the rows.
    return rowHeight(lineHeight(titleFont(!item.isRead), designFont(10)), body.height(textWidth(width)),
                     !notifyActionText(item.link).isEmpty());
}

QSize NotifyRowView::sizeHint() const
{
    // Until it is resized a widget reports a default width that says nothing about the list, so
    // 380 stands in.
    const int w = width() > 0 && testAttribute(Qt::WA_Resized) ? width() : 380;
    return QSize(w, heightForWidth(w));
}

QSize NotifyRowView::minimumSizeHint() const
{
    return QSize(padH + tileSize + tileGap + padH + 40, padV + tileSize + padV);
}

QString NotifyRowView::shownTitle() const
{
    if (m_titleWidth == width())
        return m_shownTitle;
    const int left = padH + tileSize + tileGap;
    // At width 380 with a time 40 wide, 380 - 8 - 46 - 40 - 6 leaves 280 for the title, or 268
    // when the unread dot and its gap are taken off.
    int available = width() - padH - left - m_timeWidth - minSpacer;
    if (!m_item.isRead)
        available -= 6 + dotSize;
    m_shownTitle = QFontMetrics(m_titleFont).elidedText(m_item.title, Qt::ElideRight, std::max(available, 0));
    m_titleWidth = width();
    return m_shownTitle;
}

void NotifyRowView::placeChildren()
{
    // Placed once the row has its width (the list gives it).
    if (!testAttribute(Qt::WA_Resized))
        return;
    const int left = padH + tileSize + tileGap;
    const int lineH = titleLineHeight();
    if (m_action)
        m_action->move(left, padV + lineH + titleBodyGap + bodyHeight(textWidth(width())) + actionGap);
}

void NotifyRowView::resizeEvent(QResizeEvent *event)
{
    // Wrapping depends on width alone, so a change of height leaves the link where it is.
    if (event->size().width() != event->oldSize().width())
        placeChildren();
}

void NotifyRowView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool unread = !m_item.isRead;
    if (unread)
        WidgetPaint::paintCard(painter, QRectF(rect()), 10, DSColor::brandWash());
    const int left = padH + tileSize + tileGap;
    const int lineH = titleLineHeight();
    const int right = width() - padH;
    // The kind's tile.
    const NotifyRowIcon kind = icon();
    NotifySymbolTile::paintTile(painter, QRectF(padH, padV, tileSize, tileSize), 8, kind.symbol, kind.tile, kind.ink);
    // Title, unread dot and time.
    painter.setFont(m_titleFont);
    painter.setPen(unread ? DSColor::ink() : DSColor::inkTertiary());
    const QString title = shownTitle();
    painter.drawText(QRect(left, padV, std::max(right - left, 0), lineH), Qt::AlignLeft | Qt::AlignVCenter, title);
    if (unread) {
        // Follows the title as cut, not the full one. The gap of 6 and the dot's size are what
        // shownTitle set aside, so the dot stays clear of the time.
        const qreal x = left + QFontMetricsF(m_titleFont).horizontalAdvance(title) + 6;
        painter.setPen(Qt::NoPen);
        painter.setBrush(DSColor::danger());
        painter.drawEllipse(QRectF(x, padV + (lineH - dotSize) / 2.0, dotSize, dotSize));
        painter.setBrush(Qt::NoBrush);
    }
    painter.setFont(m_timeFont);
    painter.setPen(DSColor::inkFaint());
    // Shares the title's rectangle, aligned right; the two don't collide because the title was cut
    // to leave this width free.
    painter.drawText(QRect(left, padV, std::max(right - left, 0), lineH), Qt::AlignRight | Qt::AlignVCenter, m_time);
    // Body.
    painter.setPen(unread ? DSColor::inkSecondary() : DSColor::inkMuted());
    // Asks for the row's own width again, since a shared body may have been laid out at another
    // one in the meantime. The text takes the pen set just above.
    bodyLayout(textWidth(width())).draw(&painter, QPointF(left, padV + lineH + titleBodyGap));
}
