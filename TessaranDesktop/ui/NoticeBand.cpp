#include "ui/NoticeBand.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/Buttons.h"
#include "ui/LabelButton.h"
#include "ui/PlainLabel.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {

QColor inkOf(NoticeBand::Kind kind)
{
    return kind == NoticeBand::Kind::success ? DSColor::successDeep() : DSColor::danger();
}

QColor tintOf(NoticeBand::Kind kind)
{
    return kind == NoticeBand::Kind::success ? DSColor::successTint() : DSColor::dangerTint();
}

QString markOf(NoticeBand::Kind kind)
{
    return kind == NoticeBand::Kind::success ? QStringLiteral("✓") : QStringLiteral("⚠");
}

} // namespace

NoticeBand::NoticeBand(Kind kind, const QString &objectName, QWidget *parent)
    : RoundedBox(tintOf(kind), 0, parent)
    , m_kind(kind)
{
    setObjectName(objectName);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(24, 8, 24, 8);
    row->setSpacing(8);
    m_mark = makePlainLabel(markOf(kind), designFont(11), inkOf(kind), this);
    m_mark->setObjectName(objectName + QStringLiteral(".mark"));
    row->addWidget(m_mark);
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

void NoticeBand::applyKind()
{
    setFill(tintOf(m_kind));
    m_mark->setText(markOf(m_kind));
    setTextColor(m_mark, inkOf(m_kind));
    setTextColor(m_text, inkOf(m_kind));
    if (m_close) {
        LabelButton::Look look = m_close->look();
        look.text = inkOf(m_kind);
        m_close->setLook(look);
    }
}

LabelButton *NoticeBand::addCloseButton(const QString &objectName, const QString &accessibleName)
{
    LabelButton::Look look = Buttons::text(inkOf(m_kind), 9, QFont::Bold);
    look.hPadding = 4;
    m_close = Buttons::make(QStringLiteral("✕"), look, objectName, this);
    m_close->setAccessibleName(accessibleName);
    layout()->addWidget(m_close);
    return m_close;
}
