#pragma once

#include "accounts/TPAccount.h"
#include "copywriting/CopyLaunchRules.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QList>
#include <QSet>
#include <QWidget>

#include <optional>

// One chip per account of the launch form: the account, why it cannot be
// chosen (when it cannot) and whether it is selected. Rows carry
// "copy.chip.<id>" under IdentifierRole.
class AccountChipsModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountChipsModel)

public:
    enum Role { ReasonRole = Qt::UserRole + 1, SelectedRole, BadgeRole, AccountIdRole };

    struct Chip
    {
        TPAccount account;
        std::optional<CopyLaunch::BlockReason> reason;
        bool selected = false;
    };

    explicit AccountChipsModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // Replaces every chip (a new account list or new reasons).
    void setChips(QList<Chip> chips);
    // Updates only the selected flags; returns the rows that changed.
    QList<int> setSelection(const QSet<quint64> &selected);
    const QList<Chip> &chips() const { return m_chips; }
    int rowOf(quint64 accountId) const;

    // The chip's trailing badge: the block reason's, else the short persona label.
    static QString badgeText(const Chip &chip);

private:
    QList<Chip> m_chips;
    QHash<quint64, int> m_rows;
};

// The chip grid: as many columns as fit at 175 pt or more each, 8 pt apart,
// rows 8 pt apart, every chip painted (no widget per chip). A click on a
// chip without a block reason asks for its account to be toggled. From the
// keyboard it is one stop of the Tab chain: the arrows move along the chips
// (up and down by a row), Space and Return toggle the current one, the kit's
// focus ring lies on it.
class AccountChipsView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountChipsView)

public:
    static constexpr int kMinColumnWidth = 175;
    static constexpr int kSpacing = 8;
    static constexpr int kChipHeight = 32;
    static constexpr int kAvatarSize = 20;

    explicit AccountChipsView(QWidget *parent = nullptr);

    AccountChipsModel *model() const { return m_model; }
    void setChips(QList<AccountChipsModel::Chip> chips);
    // Repaints only the chips whose flag changed.
    void setSelection(const QSet<quint64> &selected);

    static int columnsForWidth(int width);
    int columnCount() const { return columnsForWidth(width()); }
    // The chip's rectangle in this widget.
    QRect chipRect(int row) const;
    // The chip the keyboard is on, -1 before it came.
    int currentChip() const { return m_current; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void toggleRequested(quint64 accountId);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QRect chipRectAt(int row, int width) const;
    void paintChip(QPainter &painter, const AccountChipsModel::Chip &chip, const QRect &rect) const;
    void syncHeight();
    void placeRing();

    AccountChipsModel *m_model;
    int m_current = -1;
    bool m_keyboard = false;
    QPointer<QWidget> m_ring;
};
