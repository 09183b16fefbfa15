/*
 * Draws the gear button and runs the single settings sheet behind it. The latest balance and
 * enterprise name are kept in the button, so a sheet opened later starts with them and an open one
 * is updated at once. A bill or sign-out choice is stored as a signal pointer and the sheet is
 * rejected; its finished signal then queues the call that emits the stored signal. A sheet closed
 * without a choice goes the same way and emits nothing.
 */
#include "shell/SettingsEntry.h"

#include "client/AppVersionInfo.h"
#include "client/DSColor.h"
#include "outputs/OutputStore.h"
#include "shell/SettingsView.h"

#include <QPainter>
#include <QtMath>

SettingsEntry::SettingsEntry(SettingsPrefs &prefs, SettingsView::Context sheetContext, QWidget *parent)
    : KitButton(parent)
    , m_prefs(prefs)
    , m_sheetContext(std::move(sheetContext))
{
    setObjectName(QStringLiteral("sidebar.settings"));
    // The button paints a gear and no text, so assistive tools depend on this name.
    setAccessibleName(QStringLiteral("设置"));
    setToolTip(QStringLiteral("设置"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &SettingsEntry::openSheet);
}

SettingsEntry::~SettingsEntry() = default;

void SettingsEntry::setBalanceTokens(std::optional<qint64> balanceTokens)
{
    m_balanceTokens = balanceTokens;
    if (m_sheet)
        m_sheet->setBalanceTokens(balanceTokens);
}

void SettingsEntry::setEnterpriseName(std::optional<QString> enterpriseName)
{
    m_enterpriseName = enterpriseName;
    // The field was copied from the argument first, so moving it here loses nothing.
    if (m_sheet)
        m_sheet->setEnterpriseName(std::move(enterpriseName));
}

void SettingsEntry::setOutput(OutputStore *output)
{
    m_output = output;
}

void SettingsEntry::openSheet()
{
    // Further clicks are ignored until the finished handler clears m_sheet.
    if (m_sheet)
        return;
    auto *sheet = new SettingsView(m_prefs, m_balanceTokens, m_enterpriseName, AppVersionInfo::current(),
                                   m_sheetContext, m_output.data(), this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet = sheet;
    connect(sheet, &SettingsView::billRequested, this, [this]() { leaveFor(&SettingsEntry::billRequested); });
    connect(sheet, &SettingsView::logoutRequested, this, [this]() { leaveFor(&SettingsEntry::logoutRequested); });
    connect(sheet, &SettingsView::closeRequested, this, [this]() {
        if (m_sheet)
            m_sheet->reject();
    });
    connect(sheet, &SettingsView::updateCheckRequested, this, &SettingsEntry::updateCheckRequested);
    // Dismissed for whatever reason: the parked choice runs on a later turn,
    // outside the sheet's own signal.
    connect(sheet, &QDialog::finished, this, [this]() {
        // Cleared here rather than left to the QPointer, because WA_DeleteOnClose deletes the
        // sheet only later; a click in between can already open a new one.
        m_sheet = nullptr;
        QMetaObject::invokeMethod(this, &SettingsEntry::runPendingAction, Qt::QueuedConnection);
    });
    sheet->open();
}

void SettingsEntry::leaveFor(void (SettingsEntry::*choice)())
{
    // Held until the queued run; a second choice made before then replaces the first.
    m_pendingAction = choice;
    if (m_sheet)
        m_sheet->reject();
}

void SettingsEntry::runPendingAction()
{
    // Taken and cleared before emitting, so hasPendingAction() is already false in the receiving
    // slots and the same choice cannot run twice.
    void (SettingsEntry::*choice)() = m_pendingAction;
    m_pendingAction = nullptr;
    if (choice)
        (this->*choice)();
}

void SettingsEntry::paintEvent(QPaintEvent *)
{
    // A gear: a ring with eight teeth.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = isDown() ? DSColor::pressed(DSColor::inkTertiary()) : DSColor::inkTertiary();
    const QPointF c = QRectF(rect()).center();
    // At the hinted 18 by 18 size this is 18 / 2 - 1 = 8: teeth run from radius 4.4 to 8, the ring
    // sits at 4.96 and the hub at 1.76.
    const qreal outer = qMin(width(), height()) / 2.0 - 1.0;
    QPen pen(color, 2.0);
    // Flat caps end each tooth exactly at the outer radius instead of half a pen width beyond it.
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    for (int i = 0; i < 8; ++i) {
        const qreal a = qDegreesToRadians(45.0 * i);
        const QPointF dir(qCos(a), qSin(a));
        painter.drawLine(c + dir * (outer * 0.55), c + dir * outer);
    }
    painter.setPen(QPen(color, 1.6));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(c, outer * 0.62, outer * 0.62);
    painter.drawEllipse(c, outer * 0.22, outer * 0.22);
}
