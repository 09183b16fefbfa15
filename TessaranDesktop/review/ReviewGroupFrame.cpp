/*
 * Shows one group of the review desk: a header line, a grid of copy cards with placeholders for
 * copies still to come, and a failure band. A frame starts without child widgets and answers size
 * questions with an estimate, while setGroup() keeps the latest group in m_pending. build() makes
 * the parts and hands that group to apply(), which brings header, cards, placeholders and band in
 * line with it. On a built frame setGroup() applies at once, and setGroupLater() can leave the
 * group for the next build(). Cards place their parts by hand and cache one measured height, so a
 * change of their content has to end in remeasure(). Clicks change nothing here: cards emit
 * requests, the frame passes them on, and new state comes back through setGroup().
 */
#include "review/ReviewGroupFrame.h"

#include "ui/ActivityIndicator.h"
#include "ui/Chip.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "client/Graphemes.h"
#include "ui/ClearLayout.h"
#include "ui/NoticeBand.h"
#include "ui/PlainLabel.h"
#include "ui/RowName.h"
#include "review/ReviewTitle.h"
#include "ui/Buttons.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

using namespace ReviewWidgets;

namespace {

// The card's actions: 11 points, no padding (the card sizes them).
constexpr Buttons::Size kActionSize{11, QFont::Normal, 0, 0, 9};

// The strong fill invites a pick; the tinted one marks a card already confirmed, whose button then
// takes the pick back.
LabelButton::Look pickLook(bool picked)
{
    LabelButton::Look look = Buttons::primary(Buttons::Size{11, QFont::Bold, 0, 0, 9});
    look.text = picked ? DSColor::successDeep() : DSColor::white();
    look.fill = picked ? DSColor::successTint() : DSColor::success();
    look.dimWhenDisabled = false;
    return look;
}

LabelButton::Look greyLook()
{
    LabelButton::Look look = Buttons::secondary(kActionSize);
    look.text = DSColor::inkTertiary();
    look.fill = DSColor::hairline();
    look.dimWhenDisabled = false;
    return look;
}

// Text colour first, fill second, the order in which setHeader() unpacks the pair for the chip.
std::pair<QColor, QColor> personaColors(ReviewStore::PersonaStyle style)
{
    switch (style) {
    case ReviewStore::PersonaStyle::selfOwn:
        return {DSColor::successDeep(), DSColor::successTint()};
    case ReviewStore::PersonaStyle::borrowed:
        return {DSColor::inkSecondary(), DSColor::hairline()};
    case ReviewStore::PersonaStyle::benchmark:
        return {DSColor::brandDeep(), DSColor::brandSoft()};
    }
    // Reached by a value outside the three cases, which gets the colours of selfOwn. The switch
    // has no default, so compilers can warn when an enumerator is added.
    return {DSColor::successDeep(), DSColor::successTint()};
}

// Both indexes count from zero: the first card of the third group gives "review.g2.c0".
// Placeholders build names of the same form, numbered on from the last card.
QString cardPrefix(int groupIndex, int cardIndex)
{
    return QStringLiteral("review.g") + QString::number(groupIndex) + QStringLiteral(".c") + QString::number(cardIndex);
}

// A card-sized box with a spinner and "生成中…" under it, the text painted
// by the box: a batch of hundreds of jobs shows three of these per job at
// once, so each is two widgets and no layout.
class GeneratingPlaceholder final : public RoundedBox
{
public:
    explicit GeneratingPlaceholder(QWidget *parent)
        : RoundedBox(DSColor::field(), 11, parent)
        , m_spinner(new ActivityIndicator(kSpinner, this))
    {
        setOutline(DSColor::hairline());
        setMinimumHeight(kHeight);
        // Far below the text's width, so the grid's columns can become narrow; paintEvent() elides
        // the text to fit.
        setMinimumWidth(10);
        // Set on the box itself because sizeHint(), top() and paintEvent() all measure with the
        // box's own font metrics.
        setFont(designFont(11));
        setAccessibleName(text());
    }

    static QString text() { return QStringLiteral("生成中…"); }

    QSize sizeHint() const override
    {
        return QSize(fontMetrics().horizontalAdvance(text()) + 2 * kMargin, kHeight);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        RoundedBox::resizeEvent(event);
        // No layout holds the spinner, so each resize centres it again: in a box 200 wide it goes
        // to x = (200 - 14) / 2 = 93.
        m_spinner->move((width() - kSpinner) / 2, top());
    }

    void paintEvent(QPaintEvent *event) override
    {
        RoundedBox::paintEvent(event);
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(DSColor::inkMuted());
        // The text starts kGap under the spinner, from the same top() that places the spinner, so
        // the two move together. A box narrower than both margins gives a line of width 0, not a
        // negative one.
        const QRect line(kMargin, top() + kSpinner + kGap, std::max(width() - 2 * kMargin, 0),
                         fontMetrics().height());
        painter.drawText(line, Qt::AlignHCenter | Qt::AlignTop,
                         fontMetrics().elidedText(text(), Qt::ElideRight, line.width()));
    }

private:
    // The same 160 as kEstimatedRow, so a row of placeholders at its minimum height takes what
    // estimatedHeight() counted for it.
    static constexpr int kHeight = 160;
    static constexpr int kSpinner = 14;
    static constexpr int kGap = 8;
    static constexpr int kMargin = 11;

    // The top of the spinner: the spinner and the text centred together.
    int top() const { return std::max(0, (height() - (kSpinner + kGap + fontMetrics().height())) / 2); }

    ActivityIndicator *m_spinner;
};

QWidget *makePlaceholder(QWidget *parent)
{
    return new GeneratingPlaceholder(parent);
}

// A placeholder has nothing that may be handling an event: deleted at once.
// Taking it out of the window with setParent(nullptr) would walk the focus
// chain of the whole window, every card of every group, for each one.
void dropPlaceholder(QWidget *w)
{
    delete w;
}

} // namespace

// A chip whose text or colours change is exchanged for a new one, and the caller's pointer is
// moved to it. Pointers to the old chip held elsewhere would dangle after the call.
void replaceChip(QHBoxLayout *layout, Chip *&chip, const QString &text, const QColor &fg, const QColor &bg,
                 const QString &id)
{
    // An unchanged chip returns before the id is applied, so a caller whose id may have changed
    // has to set the object name itself, as setHeader() does.
    if (chip && chip->text() == text && chip->fg() == fg && chip->bg() == bg)
        return;
    auto *fresh = new Chip(text, fg, bg, layout->parentWidget());
    fresh->setObjectName(id);
    fresh->setAccessibleName(text);
    if (chip) {
        // replaceWidget() puts the new chip in the old one's place and returns the old layout
        // item, which now belongs to the caller. The old chip itself is not deleted by that and
        // goes separately.
        delete layout->replaceWidget(chip, fresh);
        delete chip;
    } else {
        // The first chip is appended, so its place in the row depends on when makeParts() makes
        // this call.
        layout->addWidget(fresh);
    }
    chip = fresh;
}

// MARK: card

ReviewCardWidget::ReviewCardWidget(QWidget *parent)
    : RoundedBox(DSColor::white(), 11, parent)
{
    setMinimumWidth(10);
    // Title and text wrap, so the height depends on the width given; the policy says so to the
    // layout above, which then asks heightForWidth().
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    m_pickLabel = makeLabel(QString(), 11, QFont::Bold, DSColor::inkMuted(), this);
    m_length = makeLabel(QString(), 11, QFont::Normal, DSColor::inkMuted(), this);
    m_title = wrapLabel(QString(), 13.5, QFont::Bold, DSColor::ink(), this);
    // Two lines at most. titleHeight() reads this limit back, so measuring and placing agree on
    // it.
    m_title->setMaximumHeight(m_title->fontMetrics().lineSpacing() * 2);
    m_body = wrapLabel(QString(), 12, QFont::Normal, DSColor::inkSecondary(), this);
    m_body->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    m_pick = Buttons::make(QString(), pickLook(false), QString(), this);
    m_pick->setFixedHeight(kActionHeight);
    // Sends the state before the click. The card does not flip itself; it changes when setCard()
    // brings the new state.
    connect(m_pick, &QAbstractButton::clicked, this,
            [this]() { Q_EMIT pickToggleRequested(m_card.copy.id, m_card.confirmed); });
    m_refine = Buttons::make(QStringLiteral("微调"), greyLook(), QString(), this);
    m_refine->setFixedSize(kSideActionWidth, kActionHeight);
    connect(m_refine, &QAbstractButton::clicked, this, [this]() { Q_EMIT refineRequested(ref()); });
    m_edit = Buttons::make(QStringLiteral("编辑"), greyLook(), QString(), this);
    m_edit->setFixedSize(kSideActionWidth, kActionHeight);
    connect(m_edit, &QAbstractButton::clicked, this, [this]() { Q_EMIT editRequested(ref()); });
}

// Asks isHidden(), not isVisible(): cards are filled and measured while build() keeps the whole
// frame hidden, and isVisible() would then be false even for a button that takes up room.
bool ReviewCardWidget::expandShown() const
{
    return m_expand && !m_expand->isHidden();
}

int ReviewCardWidget::metaHeight() const
{
    return std::max(m_pickLabel->sizeHint().height(), m_length->sizeHint().height());
}

// Everything but the title and the text, whose heights depend on the width. The sum has to match
// the steps in placeParts(): a gap or part added in one place and not the other makes parts
// overlap or leaves a hole.
int ReviewCardWidget::fixedHeight() const
{
    const int expand = expandShown() ? m_expand->sizeHint().height() : 0;
    return 2 * kMargin + metaHeight() + kMetaGap + kTitleGap + expand + kActionsGap + kActionHeight;
}

int ReviewCardWidget::titleHeight(int inner) const
{
    return std::min(m_title->heightForWidth(inner), m_title->maximumHeight());
}

// The limit comes from applyExpanded(): a few lines when collapsed, practically none when
// expanded.
int ReviewCardWidget::bodyHeight(int inner) const
{
    return std::min(m_body->heightForWidth(inner), m_body->maximumHeight());
}

bool ReviewCardWidget::hasHeightForWidth() const
{
    return true;
}

// Remembers the answer for the last width asked, as layouts ask for the same one repeatedly and
// wrapping text is costly to measure. The stored height stays until remeasure() drops it, so
// whatever changes a text, a height limit or the expand button must lead there.
int ReviewCardWidget::heightForWidth(int width) const
{
    if (width == m_measuredWidth)
        return m_measuredHeight;
    const int inner = std::max(width - 2 * kMargin, 0);
    m_measuredWidth = width;
    m_measuredHeight = fixedHeight() + titleHeight(inner) + bodyHeight(inner);
    return m_measuredHeight;
}

// The width is that of the widest part, counting the three actions as one row and the two labels
// on top as another; the height is then the one for that width.
QSize ReviewCardWidget::sizeHint() const
{
    const int actions = m_pick->sizeHint().width() + 2 * (kActionSpacing + kSideActionWidth);
    const int meta = m_pickLabel->sizeHint().width() + kMetaSpacing + m_length->sizeHint().width();
    const int width = 2 * kMargin
        + std::max({m_title->sizeHint().width(), m_body->sizeHint().width(), actions, meta,
                    expandShown() ? m_expand->sizeHint().width() : 0});
    return QSize(width, heightForWidth(width));
}

QSize ReviewCardWidget::minimumSizeHint() const
{
    // At least one line of title and of text.
    return QSize(minimumWidth(), fixedHeight() + m_title->fontMetrics().lineSpacing() + m_body->fontMetrics().lineSpacing());
}

void ReviewCardWidget::resizeEvent(QResizeEvent *event)
{
    RoundedBox::resizeEvent(event);
    placeParts();
}

void ReviewCardWidget::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        remeasure();
    RoundedBox::changeEvent(event);
}

// Drops the cached height first, as the next two calls lead back to it. The parts are placed here
// too: if the layout above gives the card the size it already has, no resize event comes to place
// them.
void ReviewCardWidget::remeasure()
{
    m_measuredWidth = -1;
    updateGeometry();
    placeParts();
}

// The parts top to bottom: the pick label and the length on one line, the
// title, the text and the expand button; the actions along the bottom.
void ReviewCardWidget::placeParts()
{
    const int inner = std::max(width() - 2 * kMargin, 0);
    int y = kMargin;
    const int meta = metaHeight();
    // The length label keeps its full width at the right edge. The pick label gets what is left
    // after the spacing, down to nothing, so the two do not overlap in a narrow card.
    const int lengthWidth = std::min(m_length->sizeHint().width(), inner);
    m_length->setGeometry(kMargin + inner - lengthWidth, y, lengthWidth, meta);
    m_pickLabel->setGeometry(kMargin, y, std::min(m_pickLabel->sizeHint().width(), std::max(inner - lengthWidth - kMetaSpacing, 0)), meta);
    y += meta + kMetaGap;
    const int title = titleHeight(inner);
    m_title->setGeometry(kMargin, y, inner, title);
    y += title + kTitleGap;
    const int body = bodyHeight(inner);
    m_body->setGeometry(kMargin, y, inner, body);
    y += body;
    if (expandShown()) {
        const QSize expand = m_expand->sizeHint();
        m_expand->setGeometry(kMargin, y, std::min(expand.width(), inner), expand.height());
    }
    // Measured from the bottom, not from y: a card stretched to its row's height has the spare
    // room above the actions, and the buttons of neighbouring cards line up.
    const int actionsTop = height() - kMargin - kActionHeight;
    const int sideActions = 2 * (kActionSpacing + kSideActionWidth);
    m_pick->setGeometry(kMargin, actionsTop, std::max(inner - sideActions, 0), kActionHeight);
    m_refine->setGeometry(kMargin + inner - sideActions + kActionSpacing, actionsTop, kSideActionWidth, kActionHeight);
    m_edit->setGeometry(kMargin + inner - kSideActionWidth, actionsTop, kSideActionWidth, kActionHeight);
}

// cardRef() wants a group, of which the card keeps the account name alone; the other fields of the
// group passed here have their default values.
ReviewCardRef ReviewCardWidget::ref() const
{
    ReviewStore::Group group;
    group.accountName = m_accountName;
    return cardRef(m_card, group, m_cardIndex);
}

// Compares the new state with the stored one and redoes just the parts that differ, so calling it
// again with the same values costs little.
void ReviewCardWidget::setCard(const ReviewStore::Card &card, int cardIndex, int groupIndex,
                               const QString &accountName, bool expanded)
{
    // The flags are worked out before the members are overwritten below; moved after that they
    // would all be false. m_first makes them all true on the first call, when the stored values
    // mean nothing yet.
    const bool idsChanged = m_first || cardIndex != m_cardIndex || groupIndex != m_groupIndex;
    const bool copyChanged = m_first || card.copy != m_card.copy;
    // The index counts as well, because an unconfirmed card shows its number: moving from index 1
    // to 0 turns "备选 2" into "备选 1".
    const bool pickChanged = m_first || card.confirmed != m_card.confirmed || cardIndex != m_cardIndex;
    // A new text may cross the length at which the expand button is offered, so a changed copy
    // goes through applyExpanded() too.
    const bool expandChanged = m_first || expanded != m_expanded || copyChanged;
    const bool rowChanged = idsChanged || copyChanged || pickChanged || accountName != m_accountName;
    m_card = card;
    m_cardIndex = cardIndex;
    m_groupIndex = groupIndex;
    m_accountName = accountName;
    m_expanded = expanded;
    m_first = false;
    if (idsChanged)
        applyIds();
    if (copyChanged) {
        m_length->setText(cardLengthText(card.copy.text));
        m_title->setWrappedText(card.copy.title.value_or(QStringLiteral("未命名")));
        m_body->setWrappedText(card.copy.text);
    }
    if (pickChanged) {
        m_pickLabel->setText(card.confirmed ? QStringLiteral("✓ 已确定")
                                            : QStringLiteral("备选 ") + QString::number(cardIndex + 1));
        setTextColor(m_pickLabel, card.confirmed ? DSColor::successDeep() : DSColor::inkMuted());
        m_pick->setTitle(card.confirmed ? QStringLiteral("已确定 · 撤销") : QStringLiteral("选这条"));
        restyle(m_pick, pickLook(card.confirmed));
        setFill(card.confirmed ? DSColor::successWash() : DSColor::white());
        setOutline(card.confirmed ? DSColor::success() : DSColor::hairline(), card.confirmed ? 2.0 : 1.0);
        m_pick->setAccessibleDescription(card.confirmed ? QStringLiteral("已确定") : QStringLiteral("备选"));
    }
    if (expandChanged)
        applyExpanded();
    // Comes after the button texts are set and the expand button may have been made, as
    // applyNames() reads each action's text and skips a missing button.
    if (rowChanged || expandChanged)
        applyNames();
    // Last, once every part has its new content. New ids or a new account name alone leave the
    // size as it is.
    if (copyChanged || pickChanged || expandChanged)
        remeasure();
}

void ReviewCardWidget::applyIds()
{
    const QString prefix = cardPrefix(m_groupIndex, m_cardIndex);
    setObjectName(prefix);
    m_pickLabel->setObjectName(prefix + QStringLiteral(".label"));
    m_length->setObjectName(prefix + QStringLiteral(".length"));
    m_title->setObjectName(prefix + QStringLiteral(".title"));
    m_body->setObjectName(prefix + QStringLiteral(".text"));
    // Until a text needs it there is no expand button; applyExpanded() gives it its id when it
    // makes it.
    if (m_expand)
        m_expand->setObjectName(prefix + QStringLiteral(".expand"));
    m_pick->setObjectName(prefix + QStringLiteral(".confirm"));
    m_refine->setObjectName(prefix + QStringLiteral(".refine"));
    m_edit->setObjectName(prefix + QStringLiteral(".edit"));
}

// The actions of every card say the same: assistive technology reads each
// with its card, the account, its place in the group and its title (the
// expand button too, made with the first text long enough to need it).
void ReviewCardWidget::applyNames()
{
    // For the first card of account A with the title T this reads "A 第 1 条「T」".
    const QString row = m_accountName + QStringLiteral(" 第 ") + QString::number(m_cardIndex + 1)
        + QStringLiteral(" 条「") + m_card.copy.title.value_or(QStringLiteral("未命名")) + QStringLiteral("」");
    for (LabelButton *action : {m_pick, m_refine, m_edit, m_expand}) {
        if (action)
            nameForRow(action, action->text(), row);
    }
}

void ReviewCardWidget::applyExpanded()
{
    // Counts lines at a fixed width, not the card's own, so the button does not come and go as the
    // window is resized.
    const bool offersExpand = estimatedLineCount(m_card.copy.text, kEstimateWidth) > kCollapsedLines;
    if (!offersExpand) {
        if (m_expand)
            m_expand->hide();
    } else {
        if (!m_expand) {
            // Made the first time the text is long enough to need it.
            m_expand = Buttons::make(QString(), unpadded(Buttons::text(DSColor::brandDeep(), 11, QFont::DemiBold)),
                                     cardPrefix(m_groupIndex, m_cardIndex) + QStringLiteral(".expand"), this);
            m_expand->setContentsMargins(0, 5, 0, 0);
            connect(m_expand, &QAbstractButton::clicked, this,
                    [this]() { Q_EMIT expandToggleRequested(m_card.copy.id); });
        }
        m_expand->show();
    }
    if (m_expand)
        m_expand->setTitle(m_expanded ? QStringLiteral("收起 ▴") : QStringLiteral("展开全文 ▾"));
    // A height, despite the variable's name: the collapsed line count times the line spacing, or
    // Qt's largest widget size for no limit. It is set even when no button is offered.
    const int lines = m_expanded ? QWIDGETSIZE_MAX : m_body->fontMetrics().lineSpacing() * kCollapsedLines;
    m_body->setMaximumHeight(lines);
}

// Switches the pick button alone; refining, editing and expanding stay as they are.
void ReviewCardWidget::setPickEnabled(bool enabled)
{
    m_pick->setEnabled(enabled);
}

// MARK: group

ReviewGroupFrame::ReviewGroupFrame(QWidget *parent)
    : RoundedBox(DSColor::white(), 11, parent)
{
}

// Does one of two jobs: the first call makes the parts and fills them, later calls apply a group
// that setGroupLater() left. With nothing pending a later call does nothing.
void ReviewGroupFrame::build()
{
    if (m_built) {
        // Built: takes the group kept for later.
        if (std::optional<Pending> pending = std::exchange(m_pending, std::nullopt))
            apply(pending->group, pending->index, pending->sourceLine, pending->expanded, m_pickEnabled);
        return;
    }
    // From here on the size functions answer through RoundedBox and no longer with the estimate.
    m_built = true;
    // Parts made in a shown frame would each show on a later turn and lay
    // the frame out again: made hidden, shown together.
    const bool shown = !isHidden();
    if (shown)
        hide();
    makeParts();
    // A frame that was given no group yet gets its empty parts and is filled by the next
    // setGroup().
    if (std::optional<Pending> pending = std::exchange(m_pending, std::nullopt))
        apply(pending->group, pending->index, pending->sourceLine, pending->expanded, m_pickEnabled);
    if (shown)
        show();
    // Measured again by whoever places the frame.
    updateGeometry();
    // Posted, so it is handled after build() has returned. The event queue owns the event and
    // deletes it, hence the new.
    QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

namespace {

// Margin, spacing and avatar size serve both makeParts() and estimatedHeight(), which keeps the
// estimate near the real height. kEstimatedRow is a guess for the estimate alone.
constexpr int kFrameMargin = 14;
constexpr int kFrameSpacing = 11;
constexpr int kAvatarSide = 26;
constexpr int kEstimatedRow = 160;

} // namespace

// Header and margins take 2 * 14 + 26 = 54. One row of cards adds 11 + 160, giving 225; two rows
// add 11 + 320 + 11, giving 396. A failed group without cards comes to 54 + 11 + 52 = 117. The row
// count rounds up: if kColumns is 3, four slots need (4 + 2) / 3 = 2 rows.
int ReviewGroupFrame::estimatedHeight(const ReviewStore::Group &group)
{
    const int slots = int(group.cards.size()) + placeholderCount(group);
    const int rows = (slots + kColumns - 1) / kColumns;
    int height = 2 * kFrameMargin + kAvatarSide;
    if (rows > 0)
        height += kFrameSpacing + rows * kEstimatedRow + (rows - 1) * kFrameSpacing;
    if (group.state.kind == ReviewStore::GroupState::Kind::failed)
        height += kFrameSpacing + 2 * kAvatarSide;
    return height;
}

bool ReviewGroupFrame::hasHeightForWidth() const
{
    // True before the build, so that layouts ask heightForWidth() and get the estimate.
    return m_built ? RoundedBox::hasHeightForWidth() : true;
}

int ReviewGroupFrame::heightForWidth(int width) const
{
    if (m_built)
        return RoundedBox::heightForWidth(width);
    // The waiting group is newer than m_group, which apply() alone sets. The width plays no part
    // in the estimate, which is why sizeHint() can pass 0.
    return estimatedHeight(m_pending ? m_pending->group : m_group);
}

QSize ReviewGroupFrame::sizeHint() const
{
    if (m_built)
        return RoundedBox::sizeHint();
    return QSize(0, heightForWidth(0));
}

QSize ReviewGroupFrame::minimumSizeHint() const
{
    if (m_built)
        return RoundedBox::minimumSizeHint();
    return QSize(0, 0);
}

// Creates the empty parts; apply() fills them. The order of the calls is the order on screen, left
// to right in the header and top to bottom in the column.
void ReviewGroupFrame::makeParts()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, kFrameMargin, 16, kFrameMargin);
    column->setSpacing(kFrameSpacing);

    m_headerRow = new QHBoxLayout();
    m_headerRow->setSpacing(9);
    m_avatar = new InitialCircle(QString(), kAvatarSide, 11, DSColor::brandLine(), DSColor::brand(), this);
    m_headerRow->addWidget(m_avatar);
    m_name = makeLabel(QString(), 13.5, QFont::Bold, DSColor::ink(), this);
    m_headerRow->addWidget(m_name);
    replaceChip(m_headerRow, m_persona, QString(), DSColor::successDeep(), DSColor::successTint(), QString());
    m_source = makeLabel(QString(), 11, QFont::Normal, DSColor::inkMuted(), this);
    m_headerRow->addWidget(m_source);
    // Takes up the free width, which keeps the spinner and the status at the right edge.
    m_headerRow->addStretch(1);
    m_spinner = new ActivityIndicator(12, this);
    m_headerRow->addWidget(m_spinner);
    m_status = makeLabel(QString(), 11, QFont::DemiBold, DSColor::brand(), this);
    m_headerRow->addWidget(m_status);
    // The row had no parent widget when replaceChip() made the first chip, so the chip had none
    // either; adding the row to the frame's column gives it one.
    column->addLayout(m_headerRow);

    m_grid = new QWidget(this);
    m_gridLayout = new QGridLayout(m_grid);
    m_gridLayout->setContentsMargins(0, 0, 0, 0);
    m_gridLayout->setHorizontalSpacing(11);
    // Equal to kFrameSpacing, which estimatedHeight() counts between rows.
    m_gridLayout->setVerticalSpacing(11);
    // Equal stretch keeps the columns equally wide, also when a row is not full: a single card
    // does not spread over the frame.
    for (int c = 0; c < kColumns; ++c)
        m_gridLayout->setColumnStretch(c, 1);
    column->addWidget(m_grid);
    // The failure row is made when the job fails.
}

// Fills a generating group up to the copies expected of a job: if kCopiesPerJob is 3, one card
// leaves two placeholders. More cards than expected give 0, and so does a group that is ready or
// failed.
int ReviewGroupFrame::placeholderCount(const ReviewStore::Group &group)
{
    if (group.state.kind != ReviewStore::GroupState::Kind::generating)
        return 0;
    return std::max(0, ReviewTitle::kCopiesPerJob - int(group.cards.size()));
}

// Failure and generation come before the cards. In a ready group one confirmed card is enough for
// the success colour; with none, or no cards at all, it is the brand colour.
QColor ReviewGroupFrame::statusColor(const ReviewStore::Group &group)
{
    switch (group.state.kind) {
    case ReviewStore::GroupState::Kind::failed:
        return DSColor::danger();
    case ReviewStore::GroupState::Kind::generating:
        return DSColor::brand();
    case ReviewStore::GroupState::Kind::ready:
        break;
    }
    for (const ReviewStore::Card &card : group.cards) {
        if (card.confirmed)
            return DSColor::successDeep();
    }
    return DSColor::brand();
}

// Builds the object names from m_index, so apply() must store the new index before calling this.
void ReviewGroupFrame::setHeader(const ReviewStore::Group &group, const QString &sourceLine)
{
    const QString prefix = QStringLiteral("review.group.") + QString::number(m_index);
    m_avatar->setText(leftGraphemes(group.accountName, 1));
    m_name->setText(group.accountName);
    m_name->setObjectName(prefix + QStringLiteral(".name"));
    const auto [fg, bg] = personaColors(group.personaStyle);
    replaceChip(m_headerRow, m_persona, group.personaText, fg, bg, prefix + QStringLiteral(".persona"));
    // Set again because replaceChip() leaves a chip with the same text and colours untouched, and
    // its name would keep the old index when the group moves.
    m_persona->setObjectName(prefix + QStringLiteral(".persona"));
    m_source->setText(sourceLine);
    m_source->setObjectName(prefix + QStringLiteral(".source"));
    m_spinner->setVisible(group.state.kind == ReviewStore::GroupState::Kind::generating);
    m_status->setText(ReviewTitle::groupStatusText(group));
    m_status->setObjectName(prefix + QStringLiteral(".status"));
    setTextColor(m_status, statusColor(group));
}

// A built frame shows the group at once. An unbuilt one just remembers it, each call replacing the
// one before, so updates to a distant frame create no widgets.
void ReviewGroupFrame::setGroup(const ReviewStore::Group &group, int index, const QString &sourceLine,
                                const QSet<quint64> &expanded, bool pickEnabled)
{
    if (m_built) {
        // A group still waiting is older than this one; left in place, the next build() would put
        // it back.
        m_pending.reset();
        apply(group, index, sourceLine, expanded, pickEnabled);
        return;
    }
    if (index != m_index)
        setObjectName(QStringLiteral("review.group.") + QString::number(index));
    // The layout above hears of it just when the estimate changes. Confirming a card, for example,
    // alters the group but not its number of slots, and causes no new layout.
    const bool heightChanged = !m_pending || estimatedHeight(m_pending->group) != estimatedHeight(group);
    m_index = index;
    m_pickEnabled = pickEnabled;
    m_pending = Pending{group, index, sourceLine, expanded};
    if (heightChanged)
        updateGeometry();
}

// Leaves the parts on screen as they are and keeps the group for the next build(). An unbuilt or
// moved frame goes through setGroup() instead: after a move the object names, which carry the
// index, have to change right away.
void ReviewGroupFrame::setGroupLater(const ReviewStore::Group &group, int index, const QString &sourceLine,
                                     const QSet<quint64> &expanded, bool pickEnabled)
{
    if (!m_built || index != m_index) {
        setGroup(group, index, sourceLine, expanded, pickEnabled);
        return;
    }
    m_pickEnabled = pickEnabled;
    m_pending = Pending{group, index, sourceLine, expanded};
}

// Whether applying the group would create widgets: more cards, more placeholders or a first
// failure band. A finished job that swaps three placeholders for three cards counts, as the cards
// are new. Groups that just lose parts do not, nor does a repeated failure, whose band is kept.
bool ReviewGroupFrame::makesPartsFor(const ReviewStore::Group &group) const
{
    if (!m_built)
        return false;
    const bool failed = group.state.kind == ReviewStore::GroupState::Kind::failed;
    return group.cards.size() > m_cards.size() || placeholderCount(group) > m_placeholders.size()
        || (failed && !m_failed);
}

void ReviewGroupFrame::apply(const ReviewStore::Group &group, int index, const QString &sourceLine,
                             const QSet<quint64> &expanded, bool pickEnabled)
{
    // setGroup() already stored the index of a waiting frame, so comparing it would find no change
    // on the first apply(); m_first makes sure the names are set then.
    const bool indexChanged = m_first || index != m_index;
    if (!indexChanged && group == m_group && sourceLine == m_sourceLine && pickEnabled == m_pickEnabled) {
        // Only the expansion may differ.
        for (int c = 0; c < m_cards.size(); ++c) {
            ReviewCardWidget *card = m_cards.at(c);
            // setCard() returns almost at once for a card whose expansion is the same, so in
            // effect the toggled card alone is laid out again.
            card->setCard(card->card(), c, m_index, m_group.accountName, expanded.contains(card->card().copy.id));
        }
        return;
    }
    m_first = false;
    m_index = index;
    m_sourceLine = sourceLine;
    m_pickEnabled = pickEnabled;
    if (indexChanged)
        setObjectName(QStringLiteral("review.group.") + QString::number(index));
    setHeader(group, sourceLine);

    const int cardCount = int(group.cards.size());
    const int placeholders = placeholderCount(group);
    // Cards only added after the last one (no placeholders before or after)
    // join the grid behind the others, whose layout items stay as they are.
    const qsizetype shownCards = m_cards.size();
    const bool onlyAppended = cardCount > shownCards && placeholders == 0 && m_placeholders.isEmpty();
    const bool shapeChanged = cardCount != m_cards.size() || placeholders != m_placeholders.size();
    // Cards belong to positions, not to copies: surplus ones go from the end and setCard()
    // rewrites the others. A card may be in the middle of handling its own click, unlike a
    // placeholder, so it goes through retireWidget().
    while (m_cards.size() > cardCount)
        retireWidget(m_cards.takeLast());
    QList<QWidget *> fresh;
    while (m_cards.size() < cardCount) {
        auto *card = new ReviewCardWidget(m_grid);
        // Signals are chained to the frame's own, so a listener connects once per frame and need
        // not follow cards as they come and go.
        connect(card, &ReviewCardWidget::pickToggleRequested, this, &ReviewGroupFrame::pickToggleRequested);
        connect(card, &ReviewCardWidget::refineRequested, this, &ReviewGroupFrame::refineRequested);
        connect(card, &ReviewCardWidget::editRequested, this, &ReviewGroupFrame::editRequested);
        connect(card, &ReviewCardWidget::expandToggleRequested, this, &ReviewGroupFrame::expandToggleRequested);
        m_cards.append(card);
        fresh.append(card);
    }
    for (int c = 0; c < cardCount; ++c) {
        const ReviewStore::Card &card = group.cards.at(c);
        m_cards.at(c)->setCard(card, c, index, group.accountName, expanded.contains(card.copy.id));
        m_cards.at(c)->setPickEnabled(pickEnabled);
    }
    while (m_placeholders.size() > placeholders)
        dropPlaceholder(m_placeholders.takeLast());
    while (m_placeholders.size() < placeholders) {
        m_placeholders.append(makePlaceholder(m_grid));
        fresh.append(m_placeholders.constLast());
    }
    for (int p = 0; p < placeholders; ++p) {
        // Numbered on from the cards and renamed on every pass, as the card count or the group's
        // index may have changed: with one card in group 4 the first placeholder is
        // "review.g4.c1.generating".
        m_placeholders.at(p)->setObjectName(QStringLiteral("review.g") + QString::number(index) + QStringLiteral(".c")
                                            + QString::number(cardCount + p) + QStringLiteral(".generating"));
    }
    if (onlyAppended) {
        // Slots fill row by row: if kColumns is 3, slot 4 goes to row 1, column 1.
        for (qsizetype c = shownCards; c < cardCount; ++c)
            m_gridLayout->addWidget(m_cards.at(c), int(c / kColumns), int(c % kColumns));
    } else if (shapeChanged) {
        // Any other change of the counts shifts what stands in which slot, so the grid is filled
        // anew. With equal counts the same widgets stay in their cells and just their content has
        // changed.
        relayoutGrid();
    }
    // Shown now rather than on a later turn one by one: a widget shown in a
    // visible window lays out every layout above it again (the grid's and
    // the frame's, measuring every card), so those are held while the new
    // parts show and laid out once afterwards; the desk holds its own.
    if (!fresh.isEmpty()) {
        m_gridLayout->setEnabled(false);
        layout()->setEnabled(false);
        for (QWidget *w : std::as_const(fresh))
            w->show();
        m_gridLayout->setEnabled(true);
        layout()->setEnabled(true);
        m_gridLayout->invalidate();
    }
    // A hidden grid takes no spacing in the column, so a failed group without cards has its
    // failure band right under the header.
    m_grid->setVisible(cardCount > 0 || placeholders > 0);

    const bool failed = group.state.kind == ReviewStore::GroupState::Kind::failed;
    // Made at the first failure and kept from then on, hidden while the group is not failed. Being
    // added last, it stands below the grid.
    if (failed && !m_failed) {
        NoticeBand::Style style = NoticeBand::Style::inCard();
        style.marked = true;
        m_failed = new NoticeBand(NoticeBand::Kind::failure, QString(), style, this);
        m_failed->setMark(QStringLiteral("⊗"));
        layout()->addWidget(m_failed);
    }
    if (m_failed) {
        m_failed->setText(group.state.message);
        m_failed->setVisible(failed);
        m_failed->rename(QStringLiteral("review.group.") + QString::number(index) + QStringLiteral(".failed"));
    }
    m_group = group;
}

// Cards first, then placeholders, in one running count of slots: one card and two placeholders
// take slots 0, 1 and 2. The old items must be detached first, or each widget would be in the grid
// twice.
void ReviewGroupFrame::relayoutGrid()
{
    detachLayoutItems(m_gridLayout);
    int slot = 0;
    for (QWidget *w : std::as_const(m_cards)) {
        m_gridLayout->addWidget(w, slot / kColumns, slot % kColumns);
        ++slot;
    }
    for (QWidget *w : std::as_const(m_placeholders)) {
        m_gridLayout->addWidget(w, slot / kColumns, slot % kColumns);
        ++slot;
    }
}

void ReviewGroupFrame::setFocused(bool focused)
{
    m_focused = focused;
    // Without focus the frame has no outline at all, not a paler one.
    setOutline(focused ? std::optional<QColor>(DSColor::brand()) : std::nullopt, 1.5);
}

void ReviewGroupFrame::setPickEnabled(bool enabled)
{
    // Stored as well as passed on: an unbuilt frame has no cards yet, and build() hands this value
    // to apply().
    m_pickEnabled = enabled;
    for (ReviewCardWidget *card : std::as_const(m_cards))
        card->setPickEnabled(enabled);
}

// Null when no card shows the copy, which includes copies of a frame not built yet or of a group
// still waiting in m_pending.
ReviewCardWidget *ReviewGroupFrame::cardWidget(quint64 copyId) const
{
    for (ReviewCardWidget *card : m_cards) {
        if (card->card().copy.id == copyId)
            return card;
    }
    return nullptr;
}
