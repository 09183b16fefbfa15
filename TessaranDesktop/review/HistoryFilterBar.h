#pragma once

#include <QPointer>
#include <QWidget>

class ActivityIndicator;
class HistoryStore;
class QMenu;
class QToolButton;

// The three filters over the copy history (account, source, unused), each a
// flat button popping a menu, and a spinner while the history loads. Writes
// only the store's filter fields.
class HistoryFilterBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HistoryFilterBar)

public:
    explicit HistoryFilterBar(HistoryStore *store, QWidget *parent = nullptr);

    QToolButton *accountButton() const { return m_account; }
    QToolButton *typeButton() const { return m_type; }
    QToolButton *unusedButton() const { return m_unused; }

private:
    void refreshLabels();
    void rebuildAccountMenu();
    void rebuildTypeMenu();

    QPointer<HistoryStore> m_store;
    QToolButton *m_account = nullptr;
    QToolButton *m_type = nullptr;
    QToolButton *m_unused = nullptr;
    QMenu *m_accountMenu = nullptr;
    QMenu *m_typeMenu = nullptr;
    QMenu *m_unusedMenu = nullptr;
    ActivityIndicator *m_spinner = nullptr;
};
