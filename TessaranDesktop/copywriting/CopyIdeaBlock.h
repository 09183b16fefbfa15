#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>
#include <tuple>

class AccountsStore;
class CopyFormState;
class CopyLaunchState;
class LabelButton;
class QLabel;
class QPlainTextEdit;
class QVBoxLayout;
struct CopywritingStores;
struct TPAccount;

// The idea block of the launch form's step ②: the unified idea every chosen
// account writes from and, under it, a row per chosen account (the first
// three unless expanded) where one account can be given an idea of its own
// instead, one row open for typing at a time.
class CopyIdeaBlock final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CopyIdeaBlock)

public:
    CopyIdeaBlock(const CopywritingStores &stores, CopyFormState *form, QWidget *parent);

    void setUnifiedIdea(const QString &text);
    // Empty text removes the account's entry; anything else is kept as typed.
    void setOverrideText(quint64 accountId, const QString &text);
    bool showAllOverrides() const { return m_showAllOverrides; }
    void toggleShowAllOverrides();
    std::optional<quint64> editingOverride() const { return m_editingOverride; }
    void toggleOverrideEditing(quint64 accountId);

Q_SIGNALS:
    // The unified idea or an account's own idea changed.
    void ideasChanged();

private:
    QWidget *buildOverrideSection();
    void refreshScope();
    void refreshOverrideRows();
    // A row of the override list, its field open when it is being edited.
    QWidget *makeOverrideRow(const TPAccount &account, const QString &text, bool editing);

    AccountsStore *m_accounts;
    CopyLaunchState *m_launch;
    CopyFormState *m_form;
    bool m_scriptedMode;
    bool m_showAllOverrides = false;
    std::optional<quint64> m_editingOverride;
    // What the rows show now; an unchanged list is not rebuilt.
    std::optional<std::tuple<QList<quint64>, std::optional<quint64>, bool>> m_shownOverrides;

    QPlainTextEdit *m_ideaEdit = nullptr;
    QLabel *m_ideaScope = nullptr;
    QLabel *m_ideaCounter = nullptr;
    QWidget *m_overrideSection = nullptr;
    LabelButton *m_overrideToggle = nullptr;
    QWidget *m_overrideRows = nullptr;
    QVBoxLayout *m_overrideRowsLayout = nullptr;
};
