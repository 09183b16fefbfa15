#include "ui/NoticeBand.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/BareLayout.h"
#include "ui/Buttons.h"
#include "ui/LabelButton.h"
#include "ui/PlainLabel.h"
#include "ui/WrappedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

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

QColor tintOf(NoticeBand::Kind kind, const NoticeBand::Style &style)
{
    return style.tint.value_or(toneOf(kind).tint);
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
    : RoundedBox(tintOf(kind, style), style.shape == Shape::inCard ? inCardRadius : 0, parent)
    , m_kind(kind)
    , m_style(style)
{
    auto *row = new QHBoxLayout(this);
    if (style.shape == Shape::inCard)
        row->setContentsMargins(inCardHPadding, inCardVPadding, inCardHPadding, inCardVPadding);
    else
        row->setContentsMargins(bandHPadding, bandVPadding, bandHPadding, bandVPadding);
    row->setSpacing(8);
    const QFont font = designFont(style.points, style.weight);
    m_mark = makePlainLabel(toneOf(kind).mark, font, markInkOf(kind, style), this);
    if (!style.marked)
        m_mark->hide();
    row->addWidget(m_mark, 0, Qt::AlignTop);
    m_lines = bareColumn(nullptr, 3);
    m_text = makeWrappedLabel(QString(), font, textInkOf(kind, style), this);
    m_lines->addWidget(m_text);
    row->addLayout(m_lines, 1);
    rename(objectName);
}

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
    if (!m_heading) {
        m_heading = makeWrappedLabel(QString(), designFont(headingPoints, QFont::DemiBold), inkOf(m_kind), this);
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
    m_text->setHidden(m_text->text().isEmpty() && !m_heading->text().isEmpty());
}

void NoticeBand::setNotice(Kind kind, const QString &text)
{
    m_text->setText(text);
    showLines();
    setAccessibleDescription(text);
    if (kind == m_kind)
        return;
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
    m_style.ink = ink;
    m_style.markInk = ink;
    applyKind();
}

void NoticeBand::applyKind()
{
    const Tone tone = toneOf(m_kind);
    setFill(tintOf(m_kind, m_style));
    m_mark->setText(m_ownMark.isEmpty() ? tone.mark : m_ownMark);
    setTextColor(m_mark, markInkOf(m_kind, m_style));
    setTextColor(m_text, textInkOf(m_kind, m_style));
    if (m_heading)
        setTextColor(m_heading, tone.ink);
    if (m_action)
        m_action->setLook(actionLook(m_kind));
    if (m_close)
        m_close->setLook(closeLook(m_kind));
}

void NoticeBand::addAtEnd(QWidget *widget)
{
    auto *row = static_cast<QHBoxLayout *>(layout());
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
    control->setParent(this);
    addAtEnd(control);
}

LabelButton *NoticeBand::addCloseButton(const QString &objectName, const QString &accessibleName)
{
    m_close = Buttons::make(QStringLiteral("✕"), closeLook(m_kind), objectName, this);
    m_close->setAccessibleName(accessibleName);
    layout()->addWidget(m_close);
    return m_close;
}
