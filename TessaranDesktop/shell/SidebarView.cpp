/*
 * Draws the sidebar column and keeps it in step with values pushed in from outside. Setters store
 * a value and then call a refresh: selection and counts go through refreshRows(), which recomputes
 * every section row, while balance and spending go through refreshUsage(). Clicks travel the other
 * way, as signals, and the sidebar does not change its own selection when a row is clicked. The
 * settings entry at the bottom receives the same balance and enterprise name, and its requests are
 * passed on as the sidebar's own signals.
 */
#include "shell/SidebarView.h"

#include "client/DSColor.h"
#include "ui/BareLayout.h"
#include "ui/WidgetPaint.h"
#include "credits/BalanceCenter.h"
#include "dashboard/DashboardBuilder.h"
#include "shell/SettingsEntry.h"
#include "client/DesignFont.h"
#include "shell/SidebarWidgets.h"
#include "shell/UserProfileService.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// The brand mark: a 30 x 30 brand square (radius 9) with the display name's
// first character.
class BrandMark final : public QWidget
{
public:
    explicit BrandMark(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(30, 30);
        setFont(designFont(13, QFont::Bold));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        WidgetPaint::paintCard(painter, QRectF(rect()), 9, DSColor::brand());
        painter.setPen(DSColor::white());
        // A new QPainter on a widget starts with the widget's font; setting it again keeps the
        // letter's font explicit after the card has been painted.
        painter.setFont(font());
        // The letter is a literal and is not derived from the display label, so a change of the
        // name has to be made in both places.
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Q"));
    }
};

// Used both to measure a chip and to paint it; the two calls need the same padding for the text to
// fit its chip.
constexpr qreal badgeHPadding = 7;

} // namespace

// SidebarSectionRow

SidebarSectionRow::SidebarSectionRow(AppSection section, QWidget *parent)
    : KitButton(parent)
    , m_section(section)
{
    // The object name comes from the section's raw value, so changing a raw value also changes the
    // name by which this widget is looked up.
    setObjectName(QStringLiteral("sidebar.") + AppSections::rawValue(section));
    setText(sidebarSectionTitle(section));
    setAccessibleName(text());
    setAccessibleDescription(QString());
    setFont(designFont(12.5));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Takes the complete state at once and repaints without comparing it to the old one; SidebarView
// filters out unchanged selections and counts before it gets here. The badge text doubles as the
// accessible description, and no badge clears it.
void SidebarSectionRow::setState(bool selected, std::optional<SidebarBadge> badge, bool dimmed)
{
    m_selected = selected;
    m_badge = std::move(badge);
    m_dimmed = dimmed;
    setFont(designFont(12.5, selected ? QFont::DemiBold : QFont::Normal));
    setAccessibleDescription(m_badge ? m_badge->text : QString());
    update();
}

QSize SidebarSectionRow::sizeHint() const
{
    // Measures with the heavier weight whether or not the row is selected, so selecting a row does
    // not change its height.
    const QFontMetrics metrics(designFont(12.5, QFont::DemiBold));
    // The 14 is the inset of 7 above and below that painting uses, and 18 is the height of the
    // symbol box. A font height of 16 gives 18 + 14 = 32, and one of 20 gives 34.
    return QSize(194, qMax(metrics.height(), 18) + 14);
}

void SidebarSectionRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so it dims the selection background, symbol, badge and title
    // alike.
    painter.setOpacity(m_dimmed ? DSColor::Opacity::setAside : DSColor::Opacity::opaque);
    const QRectF r(rect());
    if (m_selected)
        WidgetPaint::paintCard(painter, r, 8, DSColor::brandTint());

    const QColor fg = m_selected ? DSColor::brand() : DSColor::inkSecondary();
    QRectF content = r.adjusted(10, 7, -10, -7);
    // Centres an 18 x 18 box on the row's middle line, whatever height the row is given.
    const QRectF symbolBox(content.left(), content.center().y() - 9, 18, 18);
    painter.setPen(QPen(fg, 1.4));
    painter.setBrush(Qt::NoBrush);
    paintSymbol(painter, symbolBox);

    // Marks the free trailing edge and moves left as the badge takes its space. In a row 194 wide
    // it starts at 184; a muted badge 12 wide and the gap of 6 bring it to 166, which leaves the
    // title 130 from its start at 36.
    qreal right = content.right();
    if (m_badge) {
        // The muted tone is drawn as bare text; the other two become filled chips that differ only
        // in their fill colour.
        if (m_badge->tone == SidebarBadge::Tone::muted) {
            const QFont badgeFont = designFont(11);
            const qreal w = QFontMetricsF(badgeFont).horizontalAdvance(m_badge->text);
            painter.setFont(badgeFont);
            painter.setPen(DSColor::inkMuted());
            painter.drawText(QRectF(right - w, content.top(), w, content.height()), Qt::AlignVCenter | Qt::AlignRight,
                             m_badge->text);
            right -= w;
        } else {
            const QFont badgeFont = designFont(10.5, QFont::Bold);
            const qreal h = QFontMetricsF(badgeFont).height() + 2;
            const QSizeF size = WidgetPaint::chipSize(m_badge->text, badgeFont, badgeHPadding, h);
            const QRectF chip(right - size.width(), content.center().y() - h / 2, size.width(), h);
            const QColor fill = m_badge->tone == SidebarBadge::Tone::warning ? DSColor::warning() : DSColor::brand();
            WidgetPaint::paintChip(painter, chip, m_badge->text, badgeFont, fill, DSColor::white(), badgeHPadding);
            right -= size.width();
        }
        right -= 6;
    }

    painter.setFont(font());
    painter.setPen(fg);
    const qreal titleLeft = symbolBox.right() + 8;
    // The floor of 0 keeps the rectangle from getting a negative width when a long badge in a
    // narrow row leaves no room for the title.
    painter.drawText(QRectF(titleLeft, content.top(), qMax<qreal>(0, right - titleLeft), content.height()),
                     Qt::AlignVCenter | Qt::AlignLeft, text());
}

// Draws with the pen and the empty brush that paintEvent() has set, so the symbols follow the
// row's colour and stay outlines. The 18 x 18 box shrinks to 14 x 14 here, which leaves room for
// the stroke.
void SidebarSectionRow::paintSymbol(QPainter &painter, const QRectF &box) const
{
    const QRectF b = box.adjusted(2, 2, -2, -2);
    switch (m_section) {
    case AppSection::Dashboard: {
        // A gauge: an upper arc and a needle.
        painter.drawArc(b, 0, 180 * 16);
        // Painter y grows downwards, so the negative offset points the needle up and to the right,
        // by about 3.9 each way in a 14-wide box.
        painter.drawLine(b.center(), b.center() + QPointF(b.width() * 0.28, -b.height() * 0.28));
        painter.drawLine(QPointF(b.left(), b.center().y()), QPointF(b.right(), b.center().y()));
        break;
    }
    case AppSection::Accounts: {
        // Two people.
        const qreal r = b.width() * 0.17;
        painter.drawEllipse(QPointF(b.left() + b.width() * 0.35, b.top() + r + 1), r, r);
        painter.drawEllipse(QPointF(b.left() + b.width() * 0.72, b.top() + r + 2), r * 0.85, r * 0.85);
        // Each rectangle encloses a whole ellipse of which only the upper half is drawn, forming
        // the shoulders under a head.
        painter.drawArc(QRectF(b.left(), b.center().y(), b.width() * 0.7, b.height() * 0.9), 0, 180 * 16);
        painter.drawArc(QRectF(b.left() + b.width() * 0.45, b.center().y() + 1, b.width() * 0.55, b.height() * 0.8),
                        0, 180 * 16);
        break;
    }
    case AppSection::Copywriting: {
        // A page with lines.
        const QRectF page = b.adjusted(b.width() * 0.12, 0, -b.width() * 0.12, 0);
        painter.drawRoundedRect(page, 2, 2);
        for (int i = 1; i <= 3; ++i) {
            // Divides the page into quarters: with a height of 14 the lines fall at 3.5, 7 and
            // 10.5. The 4.0 keeps the division in floating point.
            const qreal y = page.top() + page.height() * i / 4.0;
            painter.drawLine(QPointF(page.left() + 3, y), QPointF(page.right() - 3, y));
        }
        break;
    }
    case AppSection::Video: {
        // A film frame with perforations.
        painter.drawRoundedRect(b, 2, 2);
        painter.drawLine(QPointF(b.left() + 3.5, b.top()), QPointF(b.left() + 3.5, b.bottom()));
        painter.drawLine(QPointF(b.right() - 3.5, b.top()), QPointF(b.right() - 3.5, b.bottom()));
        break;
    }
    case AppSection::Assets: {
        // A two-by-two grid.
        const qreal gap = 2;
        // With a 14-wide box each cell is (14 - 2) / 2 = 6, so the cells start at 0 and 8 in both
        // directions.
        const qreal s = (b.width() - gap) / 2;
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                painter.drawRoundedRect(QRectF(b.left() + i * (s + gap), b.top() + j * (s + gap), s, s), 1.5, 1.5);
        break;
    }
    }
}

// SidebarBellRow

SidebarBellRow::SidebarBellRow(QWidget *parent)
    : KitButton(parent)
{
    setObjectName(QStringLiteral("sidebar.notify"));
    setText(QStringLiteral("通知"));
    setAccessibleName(text());
    setAccessibleDescription(QString());
    // The weight stays the same whether the panel is open or closed, which is why sizeHint() can
    // measure with the current font.
    setFont(designFont(12.5, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SidebarBellRow::setState(std::optional<QString> badge, bool open)
{
    // Skips the repaint and the accessibility update when neither the badge nor the open flag has
    // changed.
    if (m_badge == badge && m_open == open)
        return;
    m_badge = std::move(badge);
    m_open = open;
    setAccessibleDescription(m_badge.value_or(QString()));
    update();
}

QSize SidebarBellRow::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Uses the same rule as the section rows: the taller of the text and an 18-high symbol, plus 7
    // above and below.
    return QSize(192, qMax(metrics.height(), 18) + 14);
}

void SidebarBellRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    if (m_open) {
        WidgetPaint::paintCard(painter, r, 8, DSColor::brandSoft(), DSColor::brandOutline(), 1.0);
    }
    const QColor fg = m_open ? DSColor::brandDeep() : DSColor::inkSecondary();
    const QRectF content = r.adjusted(10, 7, -10, -7);
    // The bell.
    const QRectF b(content.left() + 3, content.center().y() - 6, 12, 12);
    QPainterPath bell;
    // The outline starts at the left foot, rises to the shoulder, crosses the crown and comes down
    // to the right foot; closing the path draws the rim.
    bell.moveTo(b.left(), b.bottom() - 2.5);
    bell.quadTo(QPointF(b.left() + 2, b.top() + 6), QPointF(b.left() + 2.5, b.top() + 4));
    // A quadratic curve only goes halfway towards its control point. With ends at 4 and the
    // control at -1.5, the crown peaks 1.25 below the top of the box and so stays inside it.
    bell.quadTo(QPointF(b.center().x(), b.top() - 1.5), QPointF(b.right() - 2.5, b.top() + 4));
    bell.quadTo(QPointF(b.right() - 2, b.top() + 6), QPointF(b.right(), b.bottom() - 2.5));
    bell.closeSubpath();
    painter.setPen(QPen(fg, 1.4));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(bell);
    // A short stroke 2.5 below the rim stands for the clapper.
    painter.drawLine(QPointF(b.center().x() - 1.5, b.bottom()), QPointF(b.center().x() + 1.5, b.bottom()));

    qreal right = content.right();
    if (m_badge) {
        const QFont badgeFont = designFont(10, QFont::Bold);
        const qreal h = QFontMetricsF(badgeFont).height() + 2;
        // The padding of 6 has to match the one given to paintChip() below, because the chip is
        // sized here for exactly that text and padding.
        const QSizeF size = WidgetPaint::chipSize(*m_badge, badgeFont, 6, h);
        const QRectF chip(right - size.width(), content.center().y() - h / 2, size.width(), h);
        WidgetPaint::paintChip(painter, chip, *m_badge, badgeFont, DSColor::danger(), DSColor::white(), 6);
        right -= size.width() + 6;
    }
    painter.setFont(font());
    painter.setPen(fg);
    // Reserves the same 18-wide symbol column as the section rows, followed by a gap of 9.
    const qreal titleLeft = content.left() + 18 + 9;
    painter.drawText(QRectF(titleLeft, content.top(), qMax<qreal>(0, right - titleLeft), content.height()),
                     Qt::AlignVCenter | Qt::AlignLeft, text());
}

// SidebarView

SidebarView::SidebarView(SettingsPrefs &prefs, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("sidebar"));
    setFixedWidth(sidebarWidth);

    auto *column = bareColumn(this, 2);

    // Brand row.
    auto *brand = new QWidget(this);
    auto *brandRow = new QHBoxLayout(brand);
    brandRow->setContentsMargins(14, 18, 14, 10);
    brandRow->setSpacing(10);
    brandRow->addWidget(new BrandMark(brand), 0, Qt::AlignVCenter);
    auto *names = new QVBoxLayout;
    names->setSpacing(0);
    auto *display = makePlainLabel(QStringLiteral("Quellit"), designFont(13, QFont::Bold), DSColor::ink(), brand);
    display->setObjectName(QStringLiteral("sidebar.brand"));
    display->setAccessibleDescription(display->text());
    names->addWidget(display);
    auto *edition = makePlainLabel(QStringLiteral("企业版"), designFont(10, QFont::Normal, 1.4), DSColor::inkMuted(), brand);
    edition->setObjectName(QStringLiteral("sidebar.brand.edition"));
    edition->setAccessibleDescription(edition->text());
    names->addWidget(edition);
    brandRow->addLayout(names);
    brandRow->addStretch(1);
    column->addWidget(brand);

    // Section rows.
    for (AppSection section : AppSections::all()) {
        // The holder carries the side margins, so the row's background and its clickable area both
        // stop short of the sidebar's edges.
        auto *holder = new QWidget(this);
        auto *inset = new QHBoxLayout(holder);
        inset->setContentsMargins(8, 0, 8, 0);
        auto *row = new SidebarSectionRow(section, holder);
        inset->addWidget(row);
        // The section is captured by value, since the loop variable is gone by the time of a
        // click. The signal only reports the choice; the highlight moves when the owner calls
        // setSelection().
        connect(row, &QAbstractButton::clicked, this, [this, section]() { Q_EMIT sectionChosen(section); });
        // refreshRows() reaches the rows through this map, so a row that is not entered here would
        // not be given its selection, badge or dimming.
        m_rows.insert(section, row);
        column->addWidget(holder);
    }

    // Pushes the bell, the balance and the enterprise row to the bottom of the sidebar.
    column->addStretch(1);

    // The notification bell, above the balance.
    auto *bellHolder = new QWidget(this);
    auto *bellInset = new QHBoxLayout(bellHolder);
    bellInset->setContentsMargins(9, 0, 9, 8);
    m_bell = new SidebarBellRow(bellHolder);
    bellInset->addWidget(m_bell);
    connect(m_bell, &QAbstractButton::clicked, this, &SidebarView::notifyRequested);
    column->addWidget(bellHolder);

    // Balance block.
    auto *balanceBlock = new QWidget(this);
    auto *balanceColumn = new QVBoxLayout(balanceBlock);
    balanceColumn->setContentsMargins(14, 0, 14, 0);
    balanceColumn->setSpacing(5);
    auto *balanceHead = new QHBoxLayout;
    balanceHead->addWidget(makePlainLabel(QStringLiteral("词元余额"), designFont(11), DSColor::inkMuted(), balanceBlock));
    balanceHead->addStretch(1);
    auto *recharge = new PlainTextButton(QStringLiteral("充值"), designFont(11, QFont::DemiBold), DSColor::brand(),
                                         balanceBlock);
    recharge->setObjectName(QStringLiteral("sidebar.recharge"));
    connect(recharge, &QAbstractButton::clicked, this, &SidebarView::rechargeRequested);
    balanceHead->addWidget(recharge);
    balanceColumn->addLayout(balanceHead);
    // Starts as the dash for an unknown balance until setBalanceTokens() supplies a figure.
    m_balance = makePlainLabel(balanceFigure(std::nullopt), designFont(16, QFont::Bold), DSColor::ink(), balanceBlock);
    m_balance->setObjectName(QStringLiteral("sidebar.balance"));
    m_balance->setAccessibleDescription(m_balance->text());
    balanceColumn->addWidget(m_balance);
    // Today's usage line, shown while a spent figure is known.
    m_usage = makePlainLabel(QString(), designFont(10.5), DSColor::inkMuted(), balanceBlock);
    m_usage->setObjectName(QStringLiteral("sidebar.usage"));
    m_usage->hide();
    balanceColumn->addWidget(m_usage);
    column->addWidget(balanceBlock);

    // Enterprise row.
    auto *enterprise = new QWidget(this);
    auto *enterpriseRow = new QHBoxLayout(enterprise);
    enterpriseRow->setContentsMargins(22, 8, 22, 20);
    enterpriseRow->setSpacing(9);
    m_avatar = new EnterpriseAvatar(26, 11, enterprise);
    m_avatar->hide();
    enterpriseRow->addWidget(m_avatar, 0, Qt::AlignVCenter);
    m_orgName = new ElidedLabel(Qt::ElideRight, enterprise);
    m_orgName->setFont(designFont(12));
    setForeground(m_orgName, DSColor::inkSecondary());
    m_orgName->setObjectName(QStringLiteral("sidebar.org"));
    m_orgName->hide();
    // Against the stretch of 1 that follows, the name gets nearly all of the spare width before it
    // is cut. While the name is hidden, that small stretch alone keeps the settings entry at the
    // trailing edge.
    enterpriseRow->addWidget(m_orgName, 100, Qt::AlignVCenter);
    enterpriseRow->addStretch(1);
    // The entry is handed the preferences here and later the balance, enterprise name and outputs
    // store through this class's setters, so a new setter for such a value has to forward it too.
    m_settings = new SettingsEntry(prefs, {}, enterprise);
    connect(m_settings, &SettingsEntry::billRequested, this, &SidebarView::billRequested);
    connect(m_settings, &SettingsEntry::logoutRequested, this, &SidebarView::logoutRequested);
    connect(m_settings, &SettingsEntry::updateCheckRequested, this, &SidebarView::updateCheckRequested);
    enterpriseRow->addWidget(m_settings, 0, Qt::AlignVCenter);
    column->addWidget(enterprise);

    // Needs the finished map of rows; it gives them their first selection and their state for
    // counts that are not yet known.
    refreshRows();
}

SidebarView::~SidebarView() = default;

// A known balance of 0 is formatted as a number; the dash is kept for a balance that is not known.
QString SidebarView::balanceFigure(std::optional<qint64> balanceTokens)
{
    return balanceTokens ? formatTokenAmount(*balanceTokens) : QStringLiteral("—");
}

void SidebarView::setSelection(AppSection section)
{
    if (m_selection == section)
        return;
    m_selection = section;
    refreshRows();
}

void SidebarView::setBalanceTokens(std::optional<qint64> balanceTokens)
{
    m_balanceTokens = balanceTokens;
    // Runs after the new balance is stored, because the estimate of remaining days divides that
    // balance by today's spending.
    refreshUsage();
    m_balance->setText(balanceFigure(balanceTokens));
    m_balance->setAccessibleDescription(m_balance->text());
    m_settings->setBalanceTokens(balanceTokens);
}

// The spent figure alone decides whether the usage line appears; the gross and refunded figures
// only feed its tooltip.
void SidebarView::setTodaySpending(std::optional<qint64> spent, std::optional<qint64> gross,
                                   std::optional<qint64> refunded)
{
    m_todaySpent = spent;
    m_todayGross = gross;
    m_todayRefunded = refunded;
    refreshUsage();
}

void SidebarView::refreshUsage()
{
    if (!m_usage)
        return;
    // With 200 spent and a balance of 1000 the line ends in "约够 5 天". Either figure can change the
    // line, so both setters come through here.
    const std::optional<QString> line = todayUsageLine(m_todaySpent, m_balanceTokens);
    m_usage->setVisible(line.has_value());
    // Without a line the label is hidden and its text and description are emptied too, so no old
    // figure remains behind it.
    m_usage->setText(line.value_or(QString()));
    m_usage->setAccessibleDescription(line.value_or(QString()));
    m_usage->setToolTip(
        DashboardBuilder::spendBreakdownText(m_todayGross, m_todayRefunded, m_todaySpent).value_or(QString()));
}

void SidebarView::setCounts(const SidebarCounts &counts)
{
    if (m_counts == counts)
        return;
    m_counts = counts;
    refreshRows();
}

void SidebarView::setEnterpriseName(std::optional<QString> enterpriseName)
{
    // An empty name counts as no name here, which hides the avatar and the label together.
    const bool shown = enterpriseName && !enterpriseName->isEmpty();
    m_avatar->setVisible(shown);
    m_orgName->setVisible(shown);
    m_avatar->setName(shown ? *enterpriseName : QString());
    m_orgName->setFullText(shown ? *enterpriseName : QString());
    m_orgName->setAccessibleDescription(m_orgName->fullText());
    // Comes last because it moves the name away, and the lines above still read it. The settings
    // entry gets the value as it was passed in, including an empty one.
    m_settings->setEnterpriseName(std::move(enterpriseName));
}

void SidebarView::setNotifyState(std::optional<QString> badge, bool open)
{
    m_bell->setState(std::move(badge), open);
}

void SidebarView::setOutput(OutputStore *output)
{
    // The pointer is only passed on; the sidebar keeps no copy and does not take ownership.
    m_settings->setOutput(output);
}

// Recomputes each row from the stored selection and counts, so the old and the new selected row
// are both corrected in one pass. Dimming depends on the account count, so a change there can
// affect rows other than the accounts row.
void SidebarView::refreshRows()
{
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
        it.value()->setState(it.key() == m_selection, sectionBadge(it.key(), m_counts),
                             sidebarRowDimmed(it.key(), m_counts));
}

void SidebarView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Fills the whole widget first; child widgets are painted after their parent and so appear on
    // top of this colour.
    painter.fillRect(rect(), DSColor::surfaceSunken());
}
