#include "accountsui/AccountsBatchBar.h"

#include "accounts/AccountsStore.h"
#include "accountsui/AccountsWidgets.h"
#include "client/DSColor.h"
#include "ui/LabelButton.h"
#include "ui/WidgetPaint.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {

QColor whiteAt(qreal opacity)
{
    QColor c = DSColor::white();
    c.setAlphaF(opacity);
    return c;
}

} // namespace

AccountsBatchBar::AccountsBatchBar(AccountsStore *store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    setObjectName(QStringLiteral("accounts.batchbar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);
    m_count = AccountsWidgets::label(QString(), 12, QFont::DemiBold, DSColor::white(), this);
    m_count->setObjectName(QStringLiteral("accounts.batch.count"));
    row->addWidget(m_count);
    auto *separator = new QWidget(this);
    separator->setFixedSize(1, 16);
    separator->setAutoFillBackground(true);
    QPalette palette = separator->palette();
    palette.setColor(QPalette::Window, whiteAt(0.25));
    separator->setPalette(palette);
    row->addWidget(separator);
    auto plain = [this, row](const QString &text, const QString &id) {
        LabelButton *b = AccountsWidgets::textButton(text, id, 12, QFont::Medium, DSColor::white(), this);
        row->addWidget(b);
        return b;
    };
    m_borrow = plain(QStringLiteral("批量借人设"), QStringLiteral("accounts.batchborrow"));
    m_benchmark = plain(QStringLiteral("批量设对标"), QStringLiteral("accounts.batchbenchmark"));
    m_prefs = plain(QStringLiteral("批量设生成偏好"), QStringLiteral("accounts.batch.prefs"));
    m_renew = plain(QStringLiteral("批量续费"), QStringLiteral("accounts.batch.renew"));
    LabelButton::Look writeLook;
    writeLook.fill = DSColor::brand();
    writeLook.text = DSColor::white();
    writeLook.pointSize = 12;
    writeLook.weight = QFont::DemiBold;
    writeLook.hPadding = 10;
    writeLook.vPadding = 5;
    writeLook.radius = 9;
    m_write = new LabelButton(QStringLiteral("给这些号写文案"), writeLook, this);
    m_write->setObjectName(QStringLiteral("accounts.batch.write"));
    row->addWidget(m_write);
    m_clear = AccountsWidgets::textButton(QStringLiteral("✕"), QStringLiteral("accounts.batch.clear"), 10, QFont::Bold,
                                          whiteAt(0.7), this);
    m_clear->setAccessibleName(QStringLiteral("清空已选账号"));
    row->addWidget(m_clear);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    refresh();
}

void AccountsBatchBar::refresh()
{
    if (!m_store)
        return;
    m_count->setText(QStringLiteral("已选 %1 个账号").arg(m_store->selection().size()));
    const bool running = m_store->renewRun() && !m_store->renewRun()->finished;
    m_renew->setEnabled(!running);
    LabelButton::Look look = m_renew->look();
    look.text = running ? whiteAt(0.4) : DSColor::white();
    m_renew->setLook(look);
    adjustSize();
}

void AccountsBatchBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    WidgetPaint::paintCard(painter, QRectF(rect()), 12, QColor(31, 31, 31));
}
