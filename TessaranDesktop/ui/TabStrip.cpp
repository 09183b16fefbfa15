/*
 * Builds a row of title tabs on top of ChoiceRow, which files each Tab under an id and hands it
 * back by that id. The lookups cast the result straight to Tab, so every choice in the strip has
 * to come from addTab. A tab restyles its title when toggled and paints its fill from its checked
 * state. Its size is that of its inner row, so a change of title, weight or badge travels up as a
 * layout request.
 */
#include "ui/TabStrip.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/CapsuleLabel.h"
#include "ui/KeyboardFocus.h"
#include "ui/PlainLabel.h"
#include "ui/WidgetPaint.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {

constexpr qreal kTitleSize = 12;
// Shared by the chosen fill and the focus ring, so that the ring follows the fill's corners.
constexpr qreal kRadius = 9;

// One tab: its title and maybe a badge, on the soft brand fill while chosen.
class Tab final : public ChoiceButton<QAbstractButton>
{
public:
    Tab(const QString &title, const QString &objectName, QWidget *parent)
        : ChoiceButton<QAbstractButton>(parent)
    {
        setObjectName(objectName);
        setCheckable(true);
        // The button's own text is never painted; the label shows the title, and setTitle compares
        // against this copy.
        setText(title);
        setAccessibleName(title);
        setFocusPolicy(Qt::TabFocus);
        KeyboardFocus::setRingRadius(this, kRadius);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_row = new QHBoxLayout(this);
        m_row->setContentsMargins(13, 6, 13, 6);
        m_row->setSpacing(6);
        // Starts in the unchosen look, since a new button is unchecked and restyle runs only when
        // that changes.
        m_title = makePlainLabel(title, designFont(kTitleSize), DSColor::inkSecondary(), this);
        m_title->setObjectName(objectName + QStringLiteral(".title"));
        m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_row->addWidget(m_title);
        connect(this, &QAbstractButton::toggled, this, [this](bool chosen) { restyle(chosen); });
    }

    void setTitle(const QString &title)
    {
        if (title == text())
            return;
        setText(title);
        setAccessibleName(title);
        m_title->setText(title);
    }

    QLabel *addBadge(const QColor &fill)
    {
        // A tab has at most one badge: a second call returns the first one and ignores the new
        // fill.
        if (!m_badge) {
            m_badge = new CapsuleLabel(fill, this);
            m_badge->setFont(designFont(10.5, QFont::Bold));
            setTextColor(m_badge, DSColor::white());
            m_badge->setContentsMargins(7, 1, 7, 1);
            m_badge->setObjectName(objectName() + QStringLiteral(".badge"));
            m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
            // A hidden widget takes no room in the row, so the tab stays as narrow as its title
            // until a count shows.
            m_badge->hide();
            m_row->addWidget(m_badge, 0, Qt::AlignVCenter);
        }
        return m_badge;
    }

    QLabel *badge() const { return m_badge; }

    QSize sizeHint() const override { return m_row->sizeHint(); }
    // The minimum equals the hint, so a layout does not squeeze a tab below its full title and
    // badge.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent *event) override
    {
        // The title's weight or the badge changed the layout: the strip
        // asks for the new size.
        if (event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QAbstractButton::event(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        if (!isChecked())
            return;
        QPainter painter(this);
        WidgetPaint::paintCard(painter, QRectF(rect()), kRadius, DSColor::brandSoft());
    }

private:
    void restyle(bool chosen)
    {
        // The heavier weight changes the label's size hint, which sends the tab a layout request;
        // event() then passes the new size on to the strip.
        m_title->setFont(designFont(kTitleSize, chosen ? QFont::DemiBold : QFont::Normal));
        setTextColor(m_title, chosen ? DSColor::brandDeep() : DSColor::inkSecondary());
        update();
    }

    QHBoxLayout *m_row = nullptr;
    QLabel *m_title = nullptr;
    // Null until addBadge is called.
    QLabel *m_badge = nullptr;
};

} // namespace

TabStrip::TabStrip(QWidget *parent)
    : ChoiceRow(0, 4, parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QAbstractButton *TabStrip::addTab(const QString &title, int id, const QString &objectName)
{
    auto *button = new Tab(title, objectName, this);
    addChoice(button, id, 0);
    return button;
}

QLabel *TabStrip::addBadge(int id, const QColor &fill)
{
    // An unknown id gives null, which the cast keeps as null.
    auto *button = static_cast<Tab *>(choice(id));
    return button ? button->addBadge(fill) : nullptr;
}

void TabStrip::setCount(int id, std::optional<qsizetype> count)
{
    auto *button = static_cast<Tab *>(choice(id));
    if (!button)
        return;
    // A count of 12 gives the text "12"; zero, a negative count or none gives an empty text and
    // hides the badge.
    const bool shown = count && *count >= 1;
    const QString text = shown ? QString::number(*count) : QString();
    button->setAccessibleDescription(text);
    // A tab without a badge still gets its description. A badge added later starts hidden and
    // empty, so addBadge belongs before setCount.
    if (QLabel *badge = button->badge()) {
        badge->setText(text);
        badge->setVisible(shown);
    }
}

void TabStrip::retitle(QAbstractButton *choice, const QString &title)
{
    static_cast<Tab *>(choice)->setTitle(title);
}
