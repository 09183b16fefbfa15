/*
 * Builds the dashboard's row of metric cards from the state the view holds at the time of the
 * call. dashboardCards picks the title, colours, link target and figures of each card and hands
 * them to metricCard, which lays out one card either as placeholder bars or as a number with a
 * caption. Nothing here keeps state or updates a card later, so a changed snapshot needs a new
 * row. A click on a card's link goes back to the view through routeOrNotice.
 */
#include "dashboard/DashboardCards.h"

#include "client/DSColor.h"
#include "ui/BareLayout.h"
#include "ui/Buttons.h"
#include "dashboard/DashboardView.h"
#include "dashboard/DashboardWidgets.h"
#include "ui/PlainLabel.h"
#include "ui/RoundedBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <functional>

namespace {

using Action = std::function<void()>;

QColor softBorder()
{
    return DSColor::hairline();
}

QWidget *metricCard(DashboardView *view, const QString &title, const QColor &accent, Action action,
                    const QString &linkTitle, const QColor &linkColour, const QString &identifier, bool loading,
                    const DashboardSnapshot::CardMetric &metric, bool positiveCaption, const QColor &border,
                    qreal borderWidth);

} // namespace

// The row is returned without a parent, so the caller has to put it into a layout or give it one.
// Each card is added with stretch 1, which divides the width evenly between three cards, or four
// when there is a token card.
QWidget *dashboardCards(DashboardView *view)
{
    const DashboardViewState &state = view->state();
    const bool loading = state.phase == DashboardPhase::loading;
    const DashboardSnapshot &s = state.snapshot;
    auto *row = new QWidget;
    auto *line = bareRow(row, 13);
    // Makes the click handler for one link. The inner lambda copies the request and the label
    // because it runs long after this function has returned; the view pointer has to be valid
    // whenever a link is clicked.
    const auto route = [view](DashboardView::Request request, const QString &label) {
        return [view, request, label]() { view->routeOrNotice(request, label); };
    };
    // The one card with a caution outline of 1.5 instead of the hairline of 0.5, so that waiting
    // copy stands out from the neighbouring figures.
    line->addWidget(metricCard(view, QStringLiteral("文案待选"), DSColor::cautionInk(),
                               route(&DashboardView::reviewRequested, QStringLiteral("去审核台")), QStringLiteral("去审 ›"),
                               DSColor::warning(), QStringLiteral("dash.card.review"), loading, s.reviewCard, false,
                               DSColor::cautionLine(), 1.5),
                    1);
    line->addWidget(metricCard(view, QStringLiteral("视频进行中"), DSColor::inkTertiary(),
                               route(&DashboardView::boardRequested, QStringLiteral("去视频工作台")), QStringLiteral("工作台 ›"),
                               DSColor::brand(), QStringLiteral("dash.card.video"), loading, s.videoCard, false,
                               softBorder(), 0.5),
                    1);
    // Passes true for positiveCaption, which draws the whole caption in the success colour rather
    // than the tertiary ink of the other cards.
    line->addWidget(metricCard(view, QStringLiteral("今日成片"), DSColor::inkTertiary(),
                               route(&DashboardView::outputsRequested, QStringLiteral("打开成片文件夹")),
                               QStringLiteral("打开文件夹 ›"), DSColor::brand(), QStringLiteral("dash.card.output"),
                               loading, s.outputCard, true, softBorder(), 0.5),
                    1);
    // The token card follows tokenLoading and not the phase, so it can still show placeholders
    // beside finished cards, or the reverse. The optional is tested first because it is
    // dereferenced below.
    if (state.tokenCard) {
        line->addWidget(metricCard(view, QStringLiteral("词元"), DSColor::inkTertiary(),
                                   route(&DashboardView::rechargeRequested, QStringLiteral("去充值")), QStringLiteral("充值 ›"),
                                   DSColor::brand(), QStringLiteral("dash.card.token"), state.tokenLoading,
                                   *state.tokenCard, false, softBorder(), 0.5),
                        1);
    }
    return row;
}

namespace {

QWidget *metricCard(DashboardView *view, const QString &title, const QColor &accent, Action action,
                    const QString &linkTitle, const QColor &linkColour, const QString &identifier, bool loading,
                    const DashboardSnapshot::CardMetric &metric, bool positiveCaption, const QColor &border,
                    qreal borderWidth)
{
    auto *card = new RoundedBox(DSColor::white(), 12);
    card->setOutline(border, borderWidth);
    card->setObjectName(identifier);
    // The cards of the row share its height: the tallest card's (one whose
    // caption wraps); the others keep their content at the top.
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(17, 15, 17, 15);
    column->setSpacing(0);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    titleRow->addWidget(makeLabel(title, 12, QFont::DemiBold, accent, card), 0, Qt::AlignBaseline);
    titleRow->addStretch(1);
    titleRow->addSpacing(4);
    LabelButton *link = Buttons::make(linkTitle, dashLinkLook(linkColour, 11), identifier + QStringLiteral(".link"), card);
    // The view is the connection's context as well as what the action captures, so the handler is
    // dropped when either the link or the view is destroyed. The action is moved from here and
    // must not be used afterwards.
    QObject::connect(link, &QAbstractButton::clicked, view, std::move(action));
    titleRow->addWidget(link, 0, Qt::AlignBaseline);
    column->addLayout(titleRow);

    // Returns before metric is read, so its contents don't matter while loading. The bars carry
    // the same object names as the labels they stand for (.num and .caption), so a lookup by name
    // finds a widget in both states.
    if (loading) {
        column->addSpacing(6);
        column->addWidget(dashPlaceholderBar(74, 30, 7, identifier + QStringLiteral(".num"), card), 0, Qt::AlignLeft);
        column->addSpacing(5);
        column->addWidget(dashPlaceholderBar(116, 11, 4, identifier + QStringLiteral(".caption"), card), 0,
                          Qt::AlignLeft);
        column->addSpacing(2);
        column->addStretch(1);
        return card;
    }
    column->addSpacing(6);
    QLabel *number = makeLabel(metric.number, 30, QFont::Bold, DSColor::ink(), card);
    number->setObjectName(identifier + QStringLiteral(".num"));
    number->setAccessibleDescription(metric.number);
    column->addWidget(number);
    const QColor captionColour = positiveCaption ? DSColor::successDeep() : DSColor::inkTertiary();
    QLabel *caption = dashRunsLabel(dashboardSpanText(metric.caption, {DashboardSpan{metric.captionAccent, DSColor::successDeep()}}),
                                    11.5, captionColour, card);
    caption->setObjectName(identifier + QStringLiteral(".caption"));
    caption->setAccessibleName(metric.caption);
    // With a help line the description reads "caption · help", otherwise just the caption; the
    // tool tip gets the help alone and is empty without one.
    caption->setAccessibleDescription(metric.help ? metric.caption + QStringLiteral(" · ") + *metric.help
                                                  : metric.caption);
    caption->setToolTip(metric.help.value_or(QString()));
    // Room for two lines plus 2 pixels of slack: a line spacing of 15 gives 32. This bounds how
    // far a long caption can raise the whole row.
    caption->setMaximumHeight(caption->fontMetrics().lineSpacing() * 2 + 2);
    column->addWidget(caption);
    column->addStretch(1);
    return card;
}

} // namespace
