#pragma once

#include "client/Lifetime.h"
#include "ui/Sheet.h"
#include "review/ReviewCardRef.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>

#include <optional>

class LabelButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class ReviewStore;

// The sheet in which the user rewrites one copy by hand: its title and its
// spoken text, with the body's length and speaking time. Saves through the
// review store; a save goes on after the sheet closed (the store keeps the
// result), and the sheet closes itself when its save went through.
class EditSheet final : public Sheet
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EditSheet)

public:
    static constexpr int kWidth = 440;

    EditSheet(ReviewStore *store, ReviewCardRef card, QWidget *parent = nullptr);
    ~EditSheet() override;

    const ReviewCardRef &card() const { return m_card; }
    QString title() const;
    QString text() const;
    bool saving() const { return m_saving; }
    const std::optional<QString> &errorMsg() const { return m_errorMsg; }
    bool canSave() const;
    void save();

Q_SIGNALS:
    // A save ended (whatever its outcome), also after the sheet closed.
    void saveEnded();

private:
    QCoro::Task<void> runSave(QString title, QString text);
    void refresh();

    Lifetime m_lifetime;
    QPointer<ReviewStore> m_store;
    ReviewCardRef m_card;
    bool m_saving = false;
    std::optional<QString> m_errorMsg;

    QLineEdit *m_title = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QLabel *m_count = nullptr;
    LabelButton *m_save = nullptr;
    QLabel *m_error = nullptr;
};
