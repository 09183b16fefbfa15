#pragma once

#include "dashboard/DashboardSpan.h"

#include <QColor>
#include <QWidget>

#include <optional>

class QBoxLayout;
class ProgressBar;
class QLabel;

// A rounded rectangle behind its children: a fill, an optional stroke over
// it and an optional soft shadow one point below (the dashboard's cards,
// panels, rows and placeholder bars).
class DashBox final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DashBox)

public:
    DashBox(QColor fill, qreal radius, QWidget *parent = nullptr);

    void setStroke(QColor color, qreal width);
    void setShadow(bool shadow) { m_shadow = shadow; }
    QColor fill() const { return m_fill; }
    std::optional<QColor> stroke() const { return m_stroke; }
    qreal strokeWidth() const { return m_strokeWidth; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill;
    qreal m_radius;
    std::optional<QColor> m_stroke;
    qreal m_strokeWidth = 0;
    bool m_shadow = false;
};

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

class LabelButton;

// A label in the design font: plain text, one line unless wrapped.
QLabel *dashLabel(const QString &text, qreal points, int weight, const QColor &colour, QWidget *parent);
// A label drawing styled runs (every piece escaped) over a base colour.
QLabel *dashRunsLabel(const QList<DashboardStyledRun> &runs, qreal points, const QColor &colour,
                      QWidget *parent);
// A plain button drawn as its coloured label only, the whole label clickable.
LabelButton *dashTextButton(const QString &title, qreal points, const QColor &colour, QWidget *parent);
// An invisible-text placeholder bar of w × h on #EDEDF0 with value "加载中".
QWidget *dashPlaceholderBar(int w, int h, qreal radius, const QString &identifier, QWidget *parent);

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
