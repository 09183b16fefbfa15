#include "ui/NoticeBand.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/Buttons.h"
#include "ui/LabelButton.h"
#include "ui/PlainLabel.h"

#include <QHBoxLayout>
#include <QLabel>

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
    : RoundedBox(toneOf(kind).tint, 0, parent)
    , m_kind(kind)
{
    setObjectName(objectName);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(24, 8, 24, 8);
    row->setSpacing(8);
    m_mark = makePlainLabel(toneOf(kind).mark, designFont(11), inkOf(kind), this);
    m_mark->setObjectName(objectName + QStringLiteral(".mark"));
    row->addWidget(m_mark, 0, Qt::AlignTop);
    m_text = makePlainLabel(QString(), designFont(11), inkOf(kind), this);
    m_text->setObjectName(objectName + QStringLiteral(".text"));
    m_text->setWordWrap(true);
    row->addWidget(m_text, 1);
}

void NoticeBand::setNotice(Kind kind, const QString &text)
{
    m_text->setText(text);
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

void NoticeBand::applyKind()
{
    const Tone tone = toneOf(m_kind);
    setFill(tone.tint);
    m_mark->setText(m_ownMark.isEmpty() ? tone.mark : m_ownMark);
    setTextColor(m_mark, inkOf(m_kind));
    setTextColor(m_text, inkOf(m_kind));
    if (m_action)
        m_action->setLook(actionLook(m_kind));
    if (m_close)
        m_close->setLook(closeLook(m_kind));
}

LabelButton *NoticeBand::addAction(const QString &title, const QString &objectName)
{
    m_action = Buttons::make(title, actionLook(m_kind), objectName, this);
    auto *row = static_cast<QHBoxLayout *>(layout());
    // Before the close button when the band has one.
    row->insertWidget(m_close ? row->indexOf(m_close) : row->count(), m_action, 0, Qt::AlignVCenter);
    return m_action;
}

LabelButton *NoticeBand::addCloseButton(const QString &objectName, const QString &accessibleName)
{
    m_close = Buttons::make(QStringLiteral("✕"), closeLook(m_kind), objectName, this);
    m_close->setAccessibleName(accessibleName);
    layout()->addWidget(m_close);
    return m_close;
}
