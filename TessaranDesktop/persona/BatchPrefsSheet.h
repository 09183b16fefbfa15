#pragma once

#include "accounts/TPAccount.h"
#include "client/Lifetime.h"
#include "ui/Sheet.h"
#include "persona/BatchPrefsStore.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>

class AccountsStore;
class LabelButton;
class QLabel;
class QVBoxLayout;
class VideoService;

// Gives the accounts selected in the accounts list one digital human and
// one default reference: the sections over its own BatchPrefsStore, the
// skip banner and result line, "取消" and "应用到 N 个号". After an apply in
// which no account failed it clears the selection, calls onDone and closes;
// the apply outlives the sheet. Deletes itself when closed.
class BatchPrefsSheet final : public Sheet
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BatchPrefsSheet)

public:
    BatchPrefsSheet(AccountsStore *accounts, std::shared_ptr<VideoService> video, std::function<void()> onDone,
                    bool scriptedMode, QWidget *parent = nullptr);
    ~BatchPrefsSheet() override;

    const std::shared_ptr<BatchPrefsStore> &store() const { return m_store; }

    void startApply();

private:
    static QCoro::Task<void> runApply(std::shared_ptr<BatchPrefsStore> store, QPointer<AccountsStore> accounts,
                                      std::function<void()> onDone, Lifetime::Guard sheetAlive, BatchPrefsSheet *sheet);
    void rebuild();
    void addAvatarSection();
    void addReferenceSection();
    QWidget *makeChoiceControl(const QString &prefix, const QList<std::pair<QString, QString>> &keysAndLabels,
                               const QString &currentKey, std::function<void(const QString &)> choose);

    Lifetime m_lifetime;

    QPointer<AccountsStore> m_accounts;
    std::shared_ptr<BatchPrefsStore> m_store;
    std::function<void()> m_onDone;
    bool m_scriptedMode;
    QVBoxLayout *m_content = nullptr;
    LabelButton *m_apply = nullptr;
    bool m_rebuildQueued = false;
};

// Opens the batch preferences sheet for the store's selection window-modal
// over parent and returns it.
QDialog *presentBatchPrefsSheet(QWidget *parent, AccountsStore *accounts, std::shared_ptr<VideoService> video,
                                bool scriptedMode, std::function<void()> onDone = {});
