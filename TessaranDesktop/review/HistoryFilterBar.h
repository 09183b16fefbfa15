#pragma once

#include "ui/MenuButton.h"

#include <QPointer>
#include <QWidget>

class ActivityIndicator;
class HistoryStore;
class QMenu;

// The three filters over the copy history (account, source, unused), each the
// kit's menu button showing its value, and a spinner while the history loads. Writes
// only the store's filter fields.
class HistoryFilterBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HistoryFilterBar)

public:
    explicit HistoryFilterBar(HistoryStore *store, QWidget *parent = nullptr);

    MenuButton *accountButton() const { return m_account; }
    MenuButton *typeButton() const { return m_type; }
    MenuButton *unusedButton() const { return m_unused; }

private:
    void refreshLabels();
    void rebuildAccountMenu();
    void rebuildTypeMenu();

    QPointer<HistoryStore> m_store;
    MenuButton *m_account = nullptr;
    MenuButton *m_type = nullptr;
    MenuButton *m_unused = nullptr;
    QMenu *m_accountMenu = nullptr;
    QMenu *m_typeMenu = nullptr;
    QMenu *m_unusedMenu = nullptr;
    ActivityIndicator *m_spinner = nullptr;
};
