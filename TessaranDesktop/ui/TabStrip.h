#pragma once

#include "ui/ChoiceRow.h"

#include <optional>

class QColor;
class QLabel;

// A section's tabs in its header bar: each tab its title and, where given,
// a count badge beside it; the chosen tab's title in brand ink on the soft
// brand fill, the others on no fill. Each tab is a checkable button (found
// by its object name; its title label by the name with ".title") in one
// exclusive group, a stop of the Tab chain chosen by Space, Return or
// Enter; the arrows move the choice to the next or previous tab. Assistive
// technology reads a tab as a page tab, by its title, selected while chosen,
// with its count (when it shows one) as its description; its action opens
// the tab as a click does.
class TabStrip final : public ChoiceRow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TabStrip)

public:
    explicit TabStrip(QWidget *parent = nullptr);

    QAbstractButton *addTab(const QString &title, int id, const QString &objectName);

    // Gives the tab a count badge on fill (named after the tab with
    // ".badge"), hidden until setCount shows a count of at least 1.
    QLabel *addBadge(int id, const QColor &fill);
    // Shows a count of at least 1 on the tab's badge and as its
    // description; nothing otherwise.
    void setCount(int id, std::optional<qsizetype> count);

protected:
    void retitle(QAbstractButton *choice, const QString &title) override;
};
