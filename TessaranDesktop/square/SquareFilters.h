#pragma once

#include "square/SquareButton.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QMenu;
class SquareStore;

// One choice of a square menu.
struct SquareMenuItem
{
    QString id;
    QString title;
    // What choosing the item hands on.
    qint64 value = 0;
};

// Fills a square menu: one action per item, named by its item id and titled
// by its title; choosing one calls onChosen (while context lives) with its
// value. The actions are replaced only when the items changed (the old ones
// go on a later turn, so the receiver of a choice may replace the items).
void setSquareMenuItems(QMenu *menu, const QList<SquareMenuItem> &items, QObject *context,
                        const std::function<void(qint64)> &onChosen);

// A square button that opens a menu below itself. The menu (objectName: the
// button's id + ".menu") holds the items (setSquareMenuItems); choosing one
// emits itemChosen with its value.
class SquareMenuButton final : public SquareButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SquareMenuButton)

public:
    using Item = SquareMenuItem;

    SquareMenuButton(const QString &id, const QString &text, SquareButtonLabel label, Look look,
                     QWidget *parent = nullptr);

    QMenu *menu() const { return m_menu; }
    void setItems(const QList<Item> &items);

Q_SIGNALS:
    // The user chose the item of this value.
    void itemChosen(qint64 value);

private:
    QMenu *m_menu;
};

// The popover of the sub tags: every child of the selected root as a chip
// ("square.sub.panel." + chip id) in a scrolling 360 x 240 panel. A click on
// a chip toggles it in the store and leaves the panel open; a click outside
// closes it (a press on its anchor is not replayed, so the anchor does not
// reopen it). Every hiding emits dismissed.
class SquareSubPanel final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SquareSubPanel)

public:
    SquareSubPanel(SquareStore *store, QWidget *anchor);

    void refresh();

Q_SIGNALS:
    void dismissed();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    SquareStore *m_store;
    QPointer<QWidget> m_anchor;
    QWidget *m_content;
    QGridLayout *m_grid;
    QList<SquareButton *> m_chips;
    std::optional<qint64> m_group;
};

// The root tag row ("垂类", "全部", the inline root chips by position, the
// more menu) and the sub tag row ("二级", "全部", the inline sub chips by
// position, "更多 ▾" with its panel, the hint) of the square. Both follow
// the store; every tap spawns one store operation.
class SquareTagRows final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SquareTagRows)

public:
    explicit SquareTagRows(SquareStore *store, QWidget *parent = nullptr);
    ~SquareTagRows() override;

    bool subPanelOpen() const { return m_subPanelOpen; }
    SquareSubPanel *subPanel() const { return m_panel; }
    void refresh();

private:
    void toggleSubPanel();
    void syncPanel();
    // Keeps count chips at the row's positions (reused by position; extra
    // ones go on a later turn).
    void syncChips(QList<SquareButton *> &chips, QHBoxLayout *row, int firstIndex, qsizetype count,
                   const std::function<void(SquareStore *, qint64)> &onTap);

    SquareStore *m_store;
    QWidget *m_subRow = nullptr;
    QHBoxLayout *m_rootLayout = nullptr;
    QHBoxLayout *m_subLayout = nullptr;
    SquareButton *m_rootAll = nullptr;
    QList<SquareButton *> m_rootChips;
    SquareMenuButton *m_more = nullptr;
    SquareButton *m_subAll = nullptr;
    QList<SquareButton *> m_subChips;
    SquareButton *m_subMore = nullptr;
    QLabel *m_subHint = nullptr;
    SquareSubPanel *m_panel = nullptr;
    bool m_subPanelOpen = false;
};
