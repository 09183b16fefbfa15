/*
 * Builds a notice from a mark, a wrapped text, an optional heading and optional controls, and
 * recolours it when its kind or ink changes. The helpers at the top turn kind, shape and style
 * into colours, fonts and spacing; the constructor and applyKind() share the colour ones, so a
 * band changed to a kind looks like one made in it. The shape is fixed at construction. Controls
 * pass through addAtEnd(), which records them in m_controls, the order orderTabs() gives to the
 * Tab key. retireNoticesExcept() takes notices out of a keyed set and its layout.
 */
#include "ui/NoticeBand.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/BareLayout.h"
#include "ui/Buttons.h"
#include "ui/LabelButton.h"
#include "ui/PlainLabel.h"
#include "ui/WrappedLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A kind's ink (mark, text, buttons), tint (the band) and mark.
struct Tone
{
    QColor ink;
    QColor tint;
    QString mark;
};

Tone toneOf(NoticeBand::Kind kind)
{
    switch (kind) {
    case NoticeBand::Kind::success:
        return {DSColor::successDeep(), DSColor::successTint(), QStringLiteral("✓")};
    case NoticeBand::Kind::failure:
        // Leaves the switch for the return at the end, which is the failure tone, so each path
        // through the function yields a tone.
        break;
    case NoticeBand::Kind::warning:
        return {DSColor::warning(), DSColor::warningTint(), QStringLiteral("⚠")};
    case NoticeBand::Kind::info:
        return {DSColor::brandDeep(), DSColor::brandTint(), QStringLiteral("ℹ")};
    }
    return {DSColor::danger(), DSColor::dangerTint(), QStringLiteral("⚠")};
}

QColor inkOf(NoticeBand::Kind kind)
{
    return toneOf(kind).ink;
}

// A card is white, the others are in the kind's tint.
QColor tintOf(NoticeBand::Kind kind, const NoticeBand::Style &style)
{
    // The style's tint wins over both. Without one, a failure card is white and the danger tint
    // shows only in its badge.
    return style.tint.value_or(style.shape == NoticeBand::Shape::card ? DSColor::white() : toneOf(kind).tint);
}

qreal radiusOf(NoticeBand::Shape shape)
{
    switch (shape) {
    case NoticeBand::Shape::band:
        break;
    case NoticeBand::Shape::inCard:
        return NoticeBand::inCardRadius;
    case NoticeBand::Shape::card:
        return NoticeBand::cardRadius;
    }
    return 0;
}

QMargins paddingOf(NoticeBand::Shape shape)
{
    switch (shape) {
    case NoticeBand::Shape::band:
        break;
    case NoticeBand::Shape::inCard:
        return {NoticeBand::inCardHPadding, NoticeBand::inCardVPadding, NoticeBand::inCardHPadding,
                NoticeBand::inCardVPadding};
    case NoticeBand::Shape::card:
        return {NoticeBand::cardPadding, NoticeBand::cardPadding, NoticeBand::cardPadding, NoticeBand::cardPadding};
    }
    return {NoticeBand::bandHPadding, NoticeBand::bandVPadding, NoticeBand::bandHPadding, NoticeBand::bandVPadding};
}

QFont headingFontOf(NoticeBand::Shape shape)
{
    if (shape == NoticeBand::Shape::card)
        return designFont(NoticeBand::cardHeadingPoints, QFont::Bold);
    return designFont(NoticeBand::headingPoints, QFont::DemiBold);
}

// Controls under the text: a card's 9 apart, 8 below its text; the others'
// 7 apart, 9 below it.
struct ControlSpacing
{
    int between;
    int below;
};

ControlSpacing controlSpacingOf(NoticeBand::Shape shape)
{
    if (shape == NoticeBand::Shape::card)
        return {9, 8};
    return {7, 9};
}

QColor headingInkOf(NoticeBand::Kind kind, const NoticeBand::Style &style)
{
    return style.headingInk.value_or(inkOf(kind));
}

QColor textInkOf(NoticeBand::Kind kind, const NoticeBand::Style &style)
{
    return style.ink.value_or(inkOf(kind));
}

QColor markInkOf(NoticeBand::Kind kind, const NoticeBand::Style &style)
{
    return style.markInk.value_or(inkOf(kind));
}

LabelButton::Look actionLook(NoticeBand::Kind kind)
{
    // Reads the kind's ink directly, so an ink set in the style or by setInk() does not reach the
    // button.
    LabelButton::Look look = Buttons::text(inkOf(kind), 11, QFont::DemiBold);
    look.hPadding = 6;
    return look;
}

LabelButton::Look closeLook(NoticeBand::Kind kind)
{
    LabelButton::Look look = Buttons::text(inkOf(kind), 9, QFont::Bold);
    look.hPadding = 4;
    return look;
}

} // namespace

NoticeBand::NoticeBand(Kind kind, const QString &objectName, QWidget *parent)
    : NoticeBand(kind, objectName, Style(), parent)
{
}

NoticeBand::NoticeBand(Kind kind, const QString &objectName, const Style &style, QWidget *parent)
    : RoundedBox(tintOf(kind, style), radiusOf(style.shape), parent)
    , m_kind(kind)
    , m_style(style)
{
    const bool card = style.shape == Shape::card;
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(paddingOf(style.shape));
    row->setSpacing(card ? 12 : 8);
    const QFont font = designFont(style.points, style.weight);
    if (card) {
        setOutline(DSColor::toneLine(inkOf(kind)));
        // Half the side as the radius, 26 / 2.0 = 13, turns the square into a circle.
        m_badge = new RoundedBox(toneOf(kind).tint, badgeSide / 2.0, this);
        m_badge->setFixedSize(badgeSide, badgeSide);
        m_mark = makePlainLabel(toneOf(kind).mark, designFont(badgePoints, QFont::Bold), markInkOf(kind, style),
                                m_badge);
        m_mark->setAlignment(Qt::AlignCenter);
        bareColumn(m_badge, 0)->addWidget(m_mark);
    } else {
        m_mark = makePlainLabel(toneOf(kind).mark, font, markInkOf(kind, style), this);
    }
    // In a card the badge is what the row holds, so hiding it hides the mark inside it too. The
    // cast gives both branches one pointer type.
    QWidget *markSlot = card ? static_cast<QWidget *>(m_badge) : m_mark;
    // An unmarked band still has its mark, only hidden, so rename() and applyKind() can use m_mark
    // without a null check.
    if (!style.marked)
        markSlot->hide();
    row->addWidget(markSlot, 0, Qt::AlignTop);
    m_lines = bareColumn(nullptr, card ? 6 : 3);
    m_text = makeWrappedLabel(QString(), font, textInkOf(kind, style), this);
    m_lines->addWidget(m_text);
    row->addLayout(m_lines, 1);
    // Comes last because rename() dereferences the mark and the text.
    rename(objectName);
}

// Renames only the parts named after the band; the action, the controls and the close button keep
// the names they were added with.
void NoticeBand::rename(const QString &objectName)
{
    setObjectName(objectName);
    m_mark->setObjectName(objectName + QStringLiteral(".mark"));
    m_text->setObjectName(objectName + QStringLiteral(".text"));
    if (m_heading)
        m_heading->setObjectName(objectName + QStringLiteral(".heading"));
}

QString NoticeBand::text() const
{
    return m_text->text();
}

QLabel *NoticeBand::textLabel() const
{
    return m_text;
}

QLabel *NoticeBand::headingLabel() const
{
    return m_heading;
}

void NoticeBand::setHeading(const QString &heading)
{
    // Made on the first call and put above the text. Its name is built from the band's current
    // one, so a rename() before this is respected.
    if (!m_heading) {
        m_heading = makeWrappedLabel(QString(), headingFontOf(m_style.shape), headingInkOf(m_kind, m_style), this);
        m_heading->setObjectName(objectName() + QStringLiteral(".heading"));
        m_lines->insertWidget(0, m_heading);
    }
    m_heading->setText(heading);
    showLines();
}

void NoticeBand::showLines()
{
    if (!m_heading)
        return;
    m_heading->setHidden(m_heading->text().isEmpty());
    // The text hides only when it is empty and the heading is not. With both empty, the heading
    // hides and the empty text stays.
    m_text->setHidden(m_text->text().isEmpty() && !m_heading->text().isEmpty());
}

void NoticeBand::setNotice(Kind kind, const QString &text)
{
    m_text->setText(text);
    // A text that became empty or stopped being so can change which lines show, even when the kind
    // stays the same.
    showLines();
    setAccessibleDescription(text);
    if (kind == m_kind)
        return;
    // Stored before applyKind(), which reads the kind from the member.
    m_kind = kind;
    applyKind();
}

void NoticeBand::setMark(const QString &glyph)
{
    m_ownMark = glyph;
    m_mark->setText(glyph);
}

void NoticeBand::setInk(std::optional<QColor> ink)
{
    // Overwrites the style's own inks, so passing none later gives the kind's ink, not the one
    // given at construction. The heading's ink is left alone.
    m_style.ink = ink;
    m_style.markInk = ink;
    applyKind();
}

void NoticeBand::applyKind()
{
    const Tone tone = toneOf(m_kind);
    setFill(tintOf(m_kind, m_style));
    if (m_style.shape == Shape::card)
        setOutline(DSColor::toneLine(tone.ink));
    if (m_badge)
        m_badge->setFill(tone.tint);
    // A mark given to setMark() survives a change of kind; an empty one gives way to the kind's.
    m_mark->setText(m_ownMark.isEmpty() ? tone.mark : m_ownMark);
    setTextColor(m_mark, markInkOf(m_kind, m_style));
    setTextColor(m_text, textInkOf(m_kind, m_style));
    if (m_heading)
        setTextColor(m_heading, headingInkOf(m_kind, m_style));
    if (m_action)
        m_action->setLook(actionLook(m_kind));
    if (m_close)
        m_close->setLook(closeLook(m_kind));
}

void NoticeBand::addAtEnd(QWidget *widget)
{
    m_controls.append(widget);
    orderTabs();
    if (m_style.controlsBelow) {
        if (!m_controlRow) {
            const ControlSpacing spacing = controlSpacingOf(m_style.shape);
            m_controlRow = bareRow(nullptr, spacing.between);
            // The column already puts its spacing above the row, so only the rest is added: in a
            // card 8 - 6 = 2, otherwise 9 - 3 = 6. The floor of 0 prevents a negative margin.
            m_controlRow->setContentsMargins(0, std::max(0, spacing.below - m_lines->spacing()), 0, 0);
            m_controlRow->addStretch(1);
            m_lines->addLayout(m_controlRow);
        }
        // The stretch stays last: the first control goes in at 0, the second at 1, and they gather
        // at the row's start.
        m_controlRow->insertWidget(m_controlRow->count() - 1, widget);
        return;
    }
    // The cast relies on the constructor having installed a QHBoxLayout.
    auto *row = static_cast<QHBoxLayout *>(layout());
    // With the mark at 0, the lines at 1 and the close button at 2, the widget takes 2 and pushes
    // the button to 3. A hidden mark still counts.
    row->insertWidget(m_close ? row->indexOf(m_close) : row->count(), widget, 0, Qt::AlignVCenter);
}

LabelButton *NoticeBand::addAction(const QString &title, const QString &objectName)
{
    m_action = Buttons::make(title, actionLook(m_kind), objectName, this);
    addAtEnd(m_action);
    return m_action;
}

void NoticeBand::addControl(QWidget *control)
{
    // Parented first, because addAtEnd() sets the tab order, which works only between widgets of
    // one window.
    control->setParent(this);
    addAtEnd(control);
}

LabelButton *NoticeBand::addCloseButton(const QString &objectName, const QString &accessibleName)
{
    m_close = Buttons::make(QStringLiteral("✕"), closeLook(m_kind), objectName, this);
    // Without this, assistive technology would have only the "✕" to read.
    m_close->setAccessibleName(accessibleName);
    // Goes in the outer row even when the other controls stand under the text. It is kept out of
    // m_controls, so orderTabs() can place it last.
    layout()->addWidget(m_close);
    orderTabs();
    return m_close;
}

void NoticeBand::changeEvent(QEvent *event)
{
    RoundedBox::changeEvent(event);
    // Sent once the parent has changed, so the order is set in the new window's focus chain.
    if (event->type() == QEvent::ParentChange)
        orderTabs();
}

void NoticeBand::orderTabs()
{
    // Links neighbours in pairs: controls A and B with a close button give A to B, then B to the
    // button. If A is gone, only B to the button remains.
    QWidget *previous = nullptr;
    for (const QPointer<QWidget> &next : std::as_const(m_controls)) {
        // A control its caller took away is passed over.
        if (!next)
            continue;
        if (previous)
            setTabOrder(previous, next);
        previous = next;
    }
    if (previous && m_close)
        setTabOrder(previous, m_close);
}

void retireNoticesExcept(QHash<quint64, QPointer<NoticeBand>> &notices, QLayout *layout,
                         const std::function<bool(quint64)> &keep)
{
    // erase() returns the next entry, so the iterator is advanced by hand only for a kept one.
    for (auto it = notices.begin(); it != notices.end();) {
        if (keep(it.key())) {
            ++it;
            continue;
        }
        // Null when the notice was already destroyed; then only its entry is dropped.
        if (NoticeBand *notice = it.value()) {
            notice->hide();
            notice->setObjectName(QString());
            // Searches at every depth, so a mark inside a badge loses its name too, and a lookup
            // by name cannot find the retiring notice before it is deleted.
            for (QObject *child : notice->findChildren<QObject *>())
                child->setObjectName(QString());
            layout->removeWidget(notice);
            notice->deleteLater();
        }
        it = notices.erase(it);
    }
}
