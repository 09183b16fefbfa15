#include "credits/RechargePackageGrid.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/KeyboardFocus.h"
#include "ui/PlainLabel.h"
#include "ui/WidgetPaint.h"
#include "ui/WrappedLabel.h"
#include "credits/BalanceCenter.h"
#include "credits/RechargeStore.h"

#include <QGridLayout>
#include <QAbstractButton>
#include <QButtonGroup>
#include "ui/ChoiceRow.h"
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRadioButton>
#include <QVBoxLayout>

#include <functional>

namespace {


} // namespace

// One package card; the whole card is the tap target, a choice for the
// keyboard (Space, Return) and for assistive technology: a radio button read
// by its amount and price, checked while its package is the store's
// selection. Only the store's selection checks it: a click or a key asks the
// store, and assistive technology's toggle asks as a click does.
class RechargePackageGrid::PackageCard final : public ChoiceButton<QRadioButton>
{
public:
    static constexpr int badgeLift = 8;

    PackageCard(int index, std::function<void(int)> onTap, QWidget *parent)
        : ChoiceButton<QRadioButton>(parent)
        , m_index(index)
        , m_onTap(std::move(onTap))
    {
        // A group of its own that is not exclusive: the store's selection
        // alone checks and unchecks it, not its siblings; read as a radio
        // button all the same.
        auto *alone = new QButtonGroup(this);
        alone->setExclusive(false);
        alone->addButton(this);
        const QString id = QStringLiteral("recharge.pkg.") + QString::number(index);
        setObjectName(id);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        KeyboardFocus::setRingRadius(this, 12);
        connect(this, &QAbstractButton::clicked, this, [this] {
            if (m_onTap)
                m_onTap(m_index);
        });
        // Assistive technology's toggle checks the button without a click.
        connect(this, &QAbstractButton::toggled, this, [this](bool checked) {
            if (checked && !m_showing && m_onTap)
                m_onTap(m_index);
        });
        setMinimumWidth(10);

        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(12, 13 + badgeLift, 12, 13);
        column->setSpacing(0);
        column->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

        m_amount = makeLabel(QString(), 16, QFont::Bold, DSColor::ink(), this);
        m_unit = makeLabel(QString(), 10.5, QFont::Normal, DSColor::inkMuted(), this);
        m_price = makeLabel(QString(), 12.5, QFont::DemiBold, DSColor::inkSecondary(), this);
        m_price->setObjectName(id + QStringLiteral(".price"));
        m_anchor = makeLabel(QString(), 10, QFont::Normal, DSColor::inkTertiary(), this);
        m_anchor->setObjectName(id + QStringLiteral(".anchor"));
        m_anchorNote = makeWrappedLabel(QStringLiteral("按标准成片估算 · 文案另计 10 词元/篇 · 实际以逐笔计费为准"), 9,
                                        QFont::Normal, DSColor::inkMuted(), this, id + QStringLiteral(".anchorNote"));
        // At most two lines; the room for both is always kept.
        m_anchorNote->setFixedHeight(QFontMetrics(m_anchorNote->font())
                                         .boundingRect(QRect(0, 0, 1000, 1000), Qt::TextWordWrap, QStringLiteral("字\n字"))
                                         .height()
                                     + 1);
        for (QLabel *label : {m_amount, m_unit, m_price, m_anchor, m_anchorNote}) {
            label->setAlignment(Qt::AlignHCenter);
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        column->addWidget(m_amount);
        column->addWidget(m_unit);
        column->addSpacing(7);
        column->addWidget(m_price);
        column->addSpacing(6);
        column->addWidget(m_anchor);
        column->addSpacing(2);
        column->addWidget(m_anchorNote);

        m_badge = makeLabel(QStringLiteral("矩阵日耗约 1–2 万"), 9.5, QFont::Bold, DSColor::white(), this);
        m_badge->setObjectName(id + QStringLiteral(".badge"));
        m_badge->setAccessibleDescription(m_badge->text());
        m_badge->setAlignment(Qt::AlignCenter);
        m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_badge->hide();
        // A label inside a button draws in the button's text role unless
        // told otherwise: these draw in the colours they are given.
        for (QLabel *label : {m_amount, m_unit, m_price, m_anchor, m_anchorNote, m_badge})
            label->setForegroundRole(QPalette::WindowText);
    }

    void setPackage(const TokenPackage &p, bool selected, bool badged)
    {
        m_amount->setText(formatTokenAmount(p.token));
        m_unit->setText(p.giftToken >= 1 ? QStringLiteral("词元 · 送 ") + formatTokenAmount(p.giftToken)
                                         : QStringLiteral("词元"));
        m_price->setText(QStringLiteral("¥ ") + yuanText(p.amountFen));
        m_price->setAccessibleDescription(packagePriceText(p));
        const QString yield = packageYieldText(p);
        m_anchor->setText(yield);
        m_anchor->setAccessibleDescription(yield);
        setAccessibleName(m_amount->text() + QLatin1Char(' ') + m_unit->text() + QLatin1Char(' ') + m_price->text());
        setSelected(selected);
        m_badge->setVisible(badged);
        placeBadge();
    }

    void setSelected(bool selected)
    {
        m_selected = selected;
        m_showing = true;
        setChecked(selected);
        m_showing = false;
        m_price->setFont(designFont(12.5, selected ? QFont::Bold : QFont::DemiBold));
        setTextColor(m_price, selected ? DSColor::brandDeep() : DSColor::inkSecondary());
        update();
    }

    bool isSelected() const { return m_selected; }

    // At least 118 high below the badge, more when the content needs it.
    QSize minimumSizeHint() const override
    {
        const QSize content = layout() ? layout()->minimumSize() : QSize();
        return QSize(10, std::max(118 + badgeLift, content.height()));
    }
    QSize sizeHint() const override { return minimumSizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRectF card = QRectF(rect()).adjusted(0, badgeLift, 0, 0);
        if (m_selected)
            WidgetPaint::paintCard(painter, card, 12, DSColor::brandWash(), DSColor::brand(), 2.0);
        else
            WidgetPaint::paintCard(painter, card, 12, DSColor::white(), DSColor::stroke(), 1.0);
        if (m_badge->isVisible()) {
            WidgetPaint::PainterStateGuard guard(painter);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(DSColor::brand());
            const QRectF pill(m_badge->geometry());
            painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        }
    }

    void resizeEvent(QResizeEvent *event) override
    {
        QRadioButton::resizeEvent(event);
        placeBadge();
    }

    // The store's selection checks the card (setSelected), not a click.
    void nextCheckState() override {}
    // The whole card takes clicks, not only a radio button's mark.
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }

private:
    void placeBadge()
    {
        const QSize text = m_badge->sizeHint();
        const int w = text.width() + 18;
        const int h = text.height() + 4;
        m_badge->setGeometry((width() - w) / 2, badgeLift - h / 2, w, h);
        m_badge->raise();
    }

    int m_index;
    std::function<void(int)> m_onTap;
    bool m_selected = false;
    // While the store's selection is shown, a check asks for nothing.
    bool m_showing = false;
    QLabel *m_amount;
    QLabel *m_unit;
    QLabel *m_price;
    QLabel *m_anchor;
    QLabel *m_anchorNote;
    QLabel *m_badge;
};

RechargePackageGrid::RechargePackageGrid(QWidget *parent)
    : QWidget(parent)
{
    m_layout = new QGridLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setHorizontalSpacing(9);
    m_layout->setVerticalSpacing(9 - PackageCard::badgeLift > 0 ? 9 - PackageCard::badgeLift : 1);
    for (int c = 0; c < 3; ++c)
        m_layout->setColumnStretch(c, 1);
}

RechargePackageGrid::~RechargePackageGrid() = default;

void RechargePackageGrid::rebuild(RechargeStore *store)
{
    for (PackageCard *card : std::as_const(m_cards))
        delete card;
    m_cards.clear();
    if (!store)
        return;
    const QList<TokenPackage> &packages = store->packages();
    const QPointer<RechargeStore> guarded = store;
    for (int i = 0; i < packages.size(); ++i) {
        auto *card = new PackageCard(
            i,
            [this, guarded](int index) {
                if (!guarded)
                    return;
                guarded->select(index);
                // A choice the store did not take shows unchecked again.
                refresh(*guarded);
            },
            this);
        m_layout->addWidget(card, i / 3, i % 3);
        m_cards.append(card);
    }
}

void RechargePackageGrid::refresh(const RechargeStore &store)
{
    const QList<TokenPackage> &packages = store.packages();
    const std::optional<int> badged = store.defaultPackageIndex();
    for (int i = 0; i < m_cards.size() && i < packages.size(); ++i)
        m_cards.at(i)->setPackage(packages.at(i), store.selected() == i, badged == i);
}
