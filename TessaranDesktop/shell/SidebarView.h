#pragma once

#include "shell/AppSection.h"
#include "shell/SidebarCounts.h"

#include "ui/KitButton.h"

#include <QAbstractButton>
#include <QMap>
#include <QWidget>

#include <functional>
#include <optional>

class ElidedLabel;
class EnterpriseAvatar;
class QLabel;
class OutputStore;
class SettingsEntry;
class SettingsPrefs;

// One section row of the sidebar: symbol, title and badge; brand colours
// when selected, half opacity when dimmed ("sidebar.<raw value>", value the
// badge text).
class SidebarSectionRow final : public KitButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SidebarSectionRow)

public:
    SidebarSectionRow(AppSection section, QWidget *parent = nullptr);

    AppSection section() const { return m_section; }
    void setState(bool selected, std::optional<SidebarBadge> badge, bool dimmed);
    bool isSelectedRow() const { return m_selected; }
    bool isDimmed() const { return m_dimmed; }
    const std::optional<SidebarBadge> &badge() const { return m_badge; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintSymbol(QPainter &painter, const QRectF &box) const;

    AppSection m_section;
    bool m_selected = false;
    bool m_dimmed = false;
    std::optional<SidebarBadge> m_badge;
};

// The notification bell row ("sidebar.notify", value the badge text or the
// empty text): bell, "通知" and the red badge; highlighted while the panel is
// open.
class SidebarBellRow final : public KitButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SidebarBellRow)

public:
    explicit SidebarBellRow(QWidget *parent = nullptr);

    void setState(std::optional<QString> badge, bool open);
    const std::optional<QString> &badge() const { return m_badge; }
    bool isOpen() const { return m_open; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QString> m_badge;
    bool m_open = false;
};

// The navigation column at the left of the signed-in window: brand, the five
// section rows with their badges, the credit balance with the recharge
// button, and the enterprise with the settings gear. It keeps no state of its
// own beyond what its host sets; what the user asks of it reaches the host
// as signals (a section row's click: sectionChosen).
class SidebarView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SidebarView)

public:
    static constexpr int sidebarWidth = 210;

    explicit SidebarView(SettingsPrefs &prefs, QWidget *parent = nullptr);
    ~SidebarView() override;

    AppSection selection() const { return m_selection; }
    void setSelection(AppSection section);
    void setBalanceTokens(std::optional<qint64> balanceTokens);
    void setCounts(const SidebarCounts &counts);
    // Today's spent (net), deducted and refunded credits: the usage line
    // under the balance ("sidebar.usage") and its breakdown tooltip.
    void setTodaySpending(std::optional<qint64> spent, std::optional<qint64> gross, std::optional<qint64> refunded);
    QLabel *usageLine() const { return m_usage; }
    void setEnterpriseName(std::optional<QString> enterpriseName);
    const SidebarCounts &counts() const { return m_counts; }

    // The bell: its badge text (none hides it) and whether the panel is open.
    void setNotifyState(std::optional<QString> badge, bool open);
    SidebarBellRow *bellRow() const { return m_bell; }
    // Handed to the settings entry for the storage card.
    void setOutput(OutputStore *output);

    SettingsEntry *settingsEntry() const { return m_settings; }
    SidebarSectionRow *row(AppSection section) const { return m_rows.value(section); }

    // "—" without a balance, else the grouped figure.
    static QString balanceFigure(std::optional<qint64> balanceTokens);

Q_SIGNALS:
    // A section row was clicked.
    void sectionChosen(AppSection section);
    // The recharge button was clicked.
    void rechargeRequested();
    // The bell was clicked.
    void notifyRequested();
    // The settings sheet's bill and sign-out choices, sent once the sheet
    // has closed, and its update check.
    void billRequested();
    void logoutRequested();
    void updateCheckRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshRows();
    void refreshUsage();

    AppSection m_selection = AppSection::Dashboard;
    SidebarCounts m_counts;
    QMap<AppSection, SidebarSectionRow *> m_rows;
    QLabel *m_balance = nullptr;
    QLabel *m_usage = nullptr;
    std::optional<qint64> m_balanceTokens;
    std::optional<qint64> m_todaySpent;
    std::optional<qint64> m_todayGross;
    std::optional<qint64> m_todayRefunded;
    EnterpriseAvatar *m_avatar = nullptr;
    ElidedLabel *m_orgName = nullptr;
    SettingsEntry *m_settings = nullptr;
    SidebarBellRow *m_bell = nullptr;
};
