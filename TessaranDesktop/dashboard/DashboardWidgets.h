#pragma once

#include "dashboard/DashboardSpan.h"
#include "ui/LabelButton.h"

#include <QColor>
#include <QWidget>

class QBoxLayout;
class ProgressBar;
class QLabel;

// A progress bar with a state text: side by side while the text fits on
// one line beside a 40-point bar, else the bar above the text (two lines at
// most).
class DashStateLine final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DashStateLine)

public:
    DashStateLine(ProgressBar *bar, QLabel *text, QWidget *parent = nullptr);

    bool isStacked() const { return m_stacked; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange(int width);

    ProgressBar *m_bar;
    QLabel *m_text;
    QBoxLayout *m_layout;
    bool m_stacked = false;
};

// The two columns under the cards: the right one sideColumnWidth(W) wide,
// the left one the rest, 13 points apart, both full height.
class DashColumns final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DashColumns)

public:
    static constexpr int kSpacing = 13;

    DashColumns(QWidget *left, QWidget *right, QWidget *parent = nullptr);

    // max((W − 13) / 2.62, 268).
    static double sideColumnWidth(double width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_left;
    QWidget *m_right;
};

// A wrapped label drawing styled runs (their text as it is, never read as
// markup) over a base colour.
QLabel *dashRunsLabel(const QList<DashboardStyledRun> &runs, qreal points, const QColor &colour,
                      QWidget *parent);
// The look of a link: a text button in a colour, demibold, with no padding.
LabelButton::Look dashLinkLook(const QColor &colour, qreal points);
// An invisible-text placeholder bar of w × h on the well fill with value "加载中".
QWidget *dashPlaceholderBar(int w, int h, qreal radius, const QString &identifier, QWidget *parent);
// A panel's empty text: centred in 12 points, 26 points above and below.
QLabel *dashEmptyText(const QString &text, const QColor &colour, const QString &identifier, QWidget *parent);
// The loading block of a panel: count skeleton rows and a "正在加载…" caption
// named identifier (the rows identifier.skeleton.N).
QWidget *dashLoadingBlock(int count, const QString &identifier);

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

// A panel's column (no margins, no spacing) and its header row: the title
// in 13.5 points bold, then a flexible space; 13 points below it.
QVBoxLayout *dashPanelColumn(QWidget *panel);
QHBoxLayout *dashPanelHeader(const QString &title, QWidget *panel, QVBoxLayout *column);
// A scroll area without scroll bars over a transparent list (the panel shows
// through between its rows) whose rows go into the returned layout (spacing
// between rows).
QScrollArea *dashScrollList(QWidget *parent, int spacing, QVBoxLayout **rows);
// How far the list of a panel is scrolled (0 without a list).
int dashListScroll(const QWidget *panel);
// Scrolls the list of a fresh panel back to offset once its rows are laid
// out (as far as they reach).
void dashRestoreListScroll(QWidget *panel, int offset);
