#pragma once

#include "client/AppVersionInfo.h"
#include "ui/Sheet.h"

#include <QAbstractButton>
#include <QDialog>
#include <QPointer>
#include <QSize>

#include <functional>
#include <optional>
#include "ui/KitButton.h"

class ElidedLabel;
class EnterpriseAvatar;
class OutputStore;
class QComboBox;
class QFileDialog;
class QLabel;
class SettingsPrefs;

// The switch of a settings row: a 34 x 19 capsule with a knob at its
// trailing end when on. A click asks for the opposite value; the owner sets
// the shown value. Accessibility value "开" or "关".
class SettingsSwitch final : public KitButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsSwitch)

public:
    explicit SettingsSwitch(const QString &identifier, QWidget *parent = nullptr);

    bool value() const { return m_value; }
    void setValue(bool on);

    QSize sizeHint() const override { return QSize(34, 19); }

Q_SIGNALS:
    void toggleRequested(bool newValue);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_value = false;
};

// The settings sheet that the sidebar's gear opens: the download folder and
// switches of the outputs store (only when given one), notifications and the
// window-close behaviour (stored through SettingsPrefs), the regeneration
// rule for information, and the account card with the enterprise, the
// balance, the bill, sign-out, the version and the update check. A fixed
// 620 x 560 window-modal dialog. It never closes itself: every way out is a
// signal its presenter answers.
class SettingsView final : public Sheet
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsView)

public:
    static constexpr QSize sheetSize{620, 560};
    static constexpr int regenerationLimit = 5;
    static constexpr int regenerationPricePerSecond = 10;

    struct Context
    {
        // Asks for a download folder; none when cancelled. Unset:
        // defaultPickFolder.
        std::function<std::optional<QString>()> pickFolder;
    };

    // output: the outputs store whose settings the storage card changes;
    // none leaves the card out.
    SettingsView(SettingsPrefs &prefs, std::optional<qint64> balanceTokens, std::optional<QString> enterpriseName,
                 AppVersionInfo version, Context context, OutputStore *output = nullptr, QWidget *parent = nullptr);
    ~SettingsView() override;

    // The presenter's inputs changed while the sheet is shown.
    void setBalanceTokens(std::optional<qint64> balanceTokens);
    void setEnterpriseName(std::optional<QString> enterpriseName);

    // "每段最多 5 次,10 词元/秒 · 平台规则,不可改".
    static QString regenerationHint();
    // "企业版 <marketing> (V<build>)".
    static QString versionText(const AppVersionInfo &version);
    // "微信登录 · 词元余额 " and the grouped balance, or "—".
    static QString balanceText(std::optional<qint64> balanceTokens);

    // The folder chooser: one existing folder, accept label "选择", title
    // "选择成片下载目录".
    static QFileDialog *makeFolderDialog(QWidget *parent);
    // Runs that chooser modally; the chosen folder's path, none when cancelled.
    static std::optional<QString> defaultPickFolder(QWidget *parent);

Q_SIGNALS:
    // The account card's "消费记录 ›", "退出登录" and update check, and the
    // close button.
    void billRequested();
    void logoutRequested();
    void updateCheckRequested();
    void closeRequested();

private:
    void build();
    QWidget *buildStorageCard();
    void refreshStorage();
    QWidget *buildNotifyCard();
    QWidget *buildGenerationCard();
    QWidget *buildAccountCard();
    void refreshPrefs();
    void refreshAccount();

    SettingsPrefs &m_prefs;
    std::optional<qint64> m_balanceTokens;
    std::optional<QString> m_enterpriseName;
    AppVersionInfo m_version;
    Context m_context;

    QPointer<OutputStore> m_output;
    ElidedLabel *m_folderText = nullptr;
    SettingsSwitch *m_autoDownloadSwitch = nullptr;
    SettingsSwitch *m_groupSwitch = nullptr;
    SettingsSwitch *m_notifySwitch = nullptr;
    QComboBox *m_windowClose = nullptr;
    EnterpriseAvatar *m_avatar = nullptr;
    QLabel *m_orgName = nullptr;
    QLabel *m_balance = nullptr;
};
