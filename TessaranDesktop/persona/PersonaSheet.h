#pragma once

#include "accounts/TPAccount.h"
#include "client/Clock.h"
#include "client/LaunchArgs.h"
#include "ui/Sheet.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AccountsStore;
class AgainConfirmLayer;
class BalanceCenter;
class LabelButton;
class PersonaBodyModel;
class ActivityIndicator;
class QLabel;
class QLineEdit;
class QVBoxLayout;

// The persona editor's content: the three persona options with their source
// pickers, the attached benchmarks with their operations and the search
// panel, the error line and "取消" / "保存". Starts its benchmark list loop
// when constructed; destroying it ends the loop. "取消" emits cancelled();
// onSaved runs after a successful save, even when the body is gone by then.
//
// An attach or re-analysis whose answer was lost has its line (the section's
// "persona.benchunknown.<user id>", the row's "persona.source.<id>.unknown");
// its control asks first, on the layer "persona.again" (focus on 再想想).
// A click on a row's or result's control within the double-click interval
// after confirming is the confirming click's echo and does nothing.
class PersonaBody final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PersonaBody)

public:
    // scriptedMode: the period's mode (no avatar picture loads in the
    // scripted one).
    PersonaBody(AccountsStore *store, const TPAccount &account, BalanceCenter &balance, Clock *clock,
                bool scriptedMode, std::function<void()> onSaved, QWidget *parent = nullptr,
                const QStringList &arguments = processArguments());
    ~PersonaBody() override;

    PersonaBodyModel *model() const { return m_model; }
    // How often the benchmark rows were built (tests).
    int rowBuilds() const { return m_rowBuilds; }

Q_SIGNALS:
    // "取消".
    void cancelled();

private:
    void rebuildOptions();
    void rebuildBenches();
    void refreshState();
    void rebuildResults();
    void rebuildLossLines();
    void refreshAgain();
    bool echoOfConfirm() const;

    PersonaBodyModel *m_model;
    bool m_scriptedMode;
    QVBoxLayout *m_optionsLayout = nullptr;
    QVBoxLayout *m_benchRows = nullptr;
    QLabel *m_benchHeader = nullptr;
    QWidget *m_searchPanel = nullptr;
    QLineEdit *m_searchField = nullptr;
    LabelButton *m_searchButton = nullptr;
    QLabel *m_resultsTitle = nullptr;
    ActivityIndicator *m_spinner = nullptr;
    QLabel *m_notice = nullptr;
    QWidget *m_resultsBox = nullptr;
    QVBoxLayout *m_resultsLayout = nullptr;
    QLabel *m_error = nullptr;
    LabelButton *m_save = nullptr;
    int m_rowBuilds = 0;
    std::optional<quint64> m_shownRetrying;
    std::optional<quint64> m_shownRemoving;
    QVBoxLayout *m_lossLines = nullptr;
    bool m_shownAdding = false;
    QPointer<AgainConfirmLayer> m_again;
    QString m_againOkText;
    std::optional<qint64> m_confirmedAtMs;
};

// The standalone persona sheet: 700 x 600, a header (avatar, name, hint,
// close) over a PersonaBody. Deletes itself when closed.
class PersonaSheet final : public Sheet
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PersonaSheet)

public:
    PersonaSheet(AccountsStore *store, const TPAccount &account, BalanceCenter &balance, Clock *clock,
                 bool scriptedMode, std::function<void()> onSaved = {}, QWidget *parent = nullptr,
                 const QStringList &arguments = processArguments());
    ~PersonaSheet() override;

    PersonaBody *body() const { return m_body; }

private:
    PersonaBody *m_body;
};

// Opens the persona sheet of the account window-modal over parent and
// returns it; onSaved runs after a successful save (the sheet closes itself
// on save, cancel, close and Escape).
QDialog *presentPersonaSheet(QWidget *parent, AccountsStore *store, const TPAccount &account, BalanceCenter &balance,
                             Clock *clock, bool scriptedMode, std::function<void()> onSaved = {});

// The persona editor for the account sheet's persona tab.
PersonaBody *makePersonaBody(AccountsStore *store, const TPAccount &account, BalanceCenter &balance, Clock *clock,
                             bool scriptedMode, std::function<void()> onSaved, QWidget *parent);

// What a self-closing sheet hands its body as the save's report: onSaved,
// then the sheet closes (when it still exists).
std::function<void()> savedThenClose(QDialog *sheet, std::function<void()> onSaved);

// Opens the sheet window-modal over its parent and returns it.
QDialog *openWindowModal(QDialog *sheet);

// The sheet header shared by the persona and preferences sheets: avatar,
// title, hint and the round close button (identifier closeId) that rejects
// the dialog. scriptedMode: the period's (no avatar picture loads in the
// scripted one).
QWidget *makeSheetHeader(QDialog *dialog, const TPAccount &account, const QString &title, const QString &hint,
                         const QString &closeId, bool scriptedMode);
