/*
 * Builds the panel that lists stuck accounts from the view's current state: a header with the
 * count, a body and a fixed footer. The body is a loading block, a text for an empty list, or a
 * scroll list whose rows are added in steps as it scrolls. The number of rows made lives in a
 * counter that the caller keeps between builds, so a rebuilt list can start as long as the old
 * one. A row's button hands its account id back to the view, which routes the request.
 */
#include "dashboard/DashboardStuckPanel.h"

#include "client/AvatarPlaceholder.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "client/Graphemes.h"
#include "client/ScalarSum.h"
#include "dashboard/DashboardView.h"
#include "dashboard/DashboardWidgets.h"
#include "ui/BareLayout.h"
#include "ui/Buttons.h"
#include "ui/NoticeBand.h"
#include "ui/PlainLabel.h"
#include "ui/RowName.h"
#include "ui/WidgetPaint.h"
#include "ui/WrappedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// Stuck rows made at once, and each time the list nears its end.
constexpr int kStuckRowsPerStep = 24;

using StuckKind = DashboardSnapshot::StuckKind;

// The round avatar of a stuck row: a diagonal gradient seeded by the
// nickname and its first character (none for an empty nickname).
class StuckAvatar final : public QWidget
{
public:
    StuckAvatar(const QString &nickname, QWidget *parent)
        : QWidget(parent)
        , m_seed(unicodeScalarSum(0, nickname))
        , m_initial(leftGraphemes(nickname.trimmed(), 1)) // nothing for an empty name
    {
        setFixedSize(28, 28);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Corner to corner across the circle.
        painter.setPen(Qt::NoPen);
        painter.setBrush(avatarPlaceholderGradient(m_seed));
        // A gradient over a smoothed circle: in bands kept on this thread.
        WidgetPaint::paintInBands(painter, rect(), [&] { painter.drawEllipse(rect()); });
        // A nickname of nothing but spaces ends here too, since it was trimmed; the circle is then
        // shown without a letter.
        if (m_initial.isEmpty())
            return;
        QFont font = painter.font();
        // Scales the letter with the 28-pixel circle: 28 * 0.42 is 11.76 points. A change of the
        // fixed size has to be repeated here.
        font.setPointSizeF(28 * 0.42);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(DSColor::white());
        painter.drawText(rect(), Qt::AlignCenter, m_initial);
    }

private:
    qint64 m_seed;
    QString m_initial;
};

// Makes one row with its avatar, name, reason and action button. The row reference is used only
// while building; what the click needs later is copied.
QWidget *stuckRow(DashboardView *view, const DashboardSnapshot::StuckRow &row, int index)
{
    const DashboardViewState &state = view->state();
    // What differs by kind: the reason's colour, the view signal to request and the notice text
    // handed over with it. The button's own text comes from row.actionTitle instead.
    struct KindLook
    {
        QColor reason;
        DashboardView::AccountRequest request = nullptr;
        QString label;
    };
    KindLook look;
    // A kind without a case here would keep a null request and an empty notice, so a new kind
    // needs its own branch.
    switch (row.kind) {
    case StuckKind::persona:
        look = {DSColor::warning(), &DashboardView::accountsRequested, QStringLiteral("去借人设")};
        break;
    case StuckKind::avatar:
        look = {DSColor::warning(), &DashboardView::assetsRequested, QStringLiteral("去资产站")};
        break;
    case StuckKind::prefs:
        look = {DSColor::warning(), &DashboardView::prefsRequested, QStringLiteral("设生成偏好")};
        break;
    case StuckKind::subscription:
        look = {DSColor::danger(), &DashboardView::renewRequested, QStringLiteral("续费")};
        break;
    }
    // Only a subscription row can be renewing, even if the same account is also stuck for another
    // reason. The flag changes the button's text, fades its colour and disables it against a
    // second click.
    const bool renewing = row.kind == StuckKind::subscription && state.renewingIds.contains(row.id);
    const QString label = renewing ? QStringLiteral("续费中…") : row.actionTitle;
    // The row's place in the list names its widgets: index 3 gives "dash.stuck.3",
    // "dash.stuck.3.name" and so on.
    const QString stem = QStringLiteral("dash.stuck.") + QString::number(index);

    auto *container = new QWidget;
    container->setObjectName(stem);
    auto *line = bareRow(container, 10);
    auto *avatar = new StuckAvatar(row.nickname, container);
    avatar->setObjectName(stem + QStringLiteral(".avatar"));
    line->addWidget(avatar, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    QLabel *name = makeLabel(row.nickname, 12.5, QFont::DemiBold, DSColor::ink(), container);
    name->setObjectName(stem + QStringLiteral(".name"));
    name->setAccessibleDescription(row.nickname);
    texts->addWidget(name);
    QLabel *reason = makeWrappedLabel(row.reason, designFont(11), look.reason, container);
    reason->setObjectName(stem + QStringLiteral(".reason"));
    reason->setAccessibleDescription(row.reason);
    // Caps the reason at two lines: a line spacing of 15 gives 32 pixels, the last 2 as slack.
    reason->setMaximumHeight(reason->fontMetrics().lineSpacing() * 2 + 2);
    texts->addWidget(reason);
    line->addLayout(texts, 1);
    LabelButton *action = Buttons::make(label, dashLinkLook(renewing ? DSColor::inkFaint() : DSColor::brand(), 11.5),
                                        stem + QStringLiteral(".action"), container);
    // Read with the account it acts on: every row of a kind says the same.
    nameForRow(action, label, row.nickname);
    action->setAccessibleDescription(label);
    action->setEnabled(!renewing);
    // Copied, because the snapshot that holds the row may be replaced before the click. The view
    // is the connection's context, so the handler does not outlive it.
    const quint64 id = row.id;
    QObject::connect(action, &QAbstractButton::clicked, view, [view, request = look.request, id, notice = look.label]() {
        view->routeAccountOrNotice(request, id, notice);
    });
    line->addWidget(action, 0, Qt::AlignVCenter);
    return container;
}

QWidget *stuckFooter()
{
    // Its bold first sentence heads the rest; read whole.
    auto *band = new NoticeBand(NoticeBand::Kind::info, QStringLiteral("dash.footer"), NoticeBand::Style::inCard());
    // Plain runs are joined in their order into the body text, while the bold one goes to the
    // heading.
    QString rest;
    for (const DashboardStyledRun &run : DashboardView::footerRuns()) {
        if (run.bold)
            band->setHeading(run.text);
        else
            rest += run.text;
    }
    band->setText(rest);
    band->setAccessibleDescription(DashboardView::footerText());
    return band;
}

} // namespace

// The caller's counter must not be null once there are rows to list, as it is read before it is
// replaced. The loading and empty forms leave it untouched.
QWidget *dashboardStuckPanel(DashboardView *view, std::shared_ptr<int> &made)
{
    const DashboardViewState &state = view->state();
    const bool ready = state.phase == DashboardPhase::ready;
    auto *panel = new QWidget;
    QVBoxLayout *column = dashPanelColumn(panel);
    QHBoxLayout *header = dashPanelHeader(QStringLiteral("卡住的账号"), panel, column);
    if (ready) {
        QLabel *count = makeLabel(state.snapshot.stuckCountText, 11.5, QFont::Normal, DSColor::inkMuted(), panel);
        count->setObjectName(QStringLiteral("dash.stuck.count"));
        count->setAccessibleDescription(state.snapshot.stuckCountText);
        header->addWidget(count, 0, Qt::AlignBaseline);
    } else {
        header->addWidget(dashPlaceholderBar(30, 11, 4, QStringLiteral("dash.stuck.count"), panel), 0,
                          Qt::AlignVCenter);
    }

    if (!ready) {
        column->addWidget(dashLoadingBlock(2, QStringLiteral("dash.stuck.loading")));
        // Takes up the spare height, so the footer stays at the bottom as it does under the list.
        column->addStretch(1);
    } else if (state.snapshot.stuck.isEmpty()) {
        column->addWidget(
            dashEmptyText(state.snapshot.stuckEmptyText, DSColor::successDeep(), QStringLiteral("dash.stuck.empty"), panel));
        column->addStretch(1);
    } else {
        QVBoxLayout *rows = nullptr;
        QScrollArea *scroll = dashScrollList(panel, 11, &rows);
        scroll->setObjectName(QStringLiteral("dash.stuck.list"));
        QWidget *list = scroll->widget();
        // The stretch stays last: each row is inserted at its own index in front of it, which
        // keeps the rows at the top when they are few.
        rows->addStretch(1);
        column->addWidget(scroll, 1);
        // Rows are made a screenful at a time, the next ones as the list
        // scrolls near its end, so hundreds of accounts cost nothing upfront.
        // A list made anew (its rows changed) makes as many as the one before.
        const int before = *made;
        // A new counter rather than a reset of the old one, since the handlers of the previous
        // list may still hold theirs. The caller's pointer now follows this list for the next
        // build.
        auto counted = std::make_shared<int>(0);
        made = counted;
        // Adds up to step rows after those already made. With 60 accounts, steps of 24 reach 24,
        // 48 and then 60, after which a call adds nothing.
        const auto more = [view, rows, counted](int step) {
            const QList<DashboardSnapshot::StuckRow> &stuck = view->state().snapshot.stuck;
            const int total = int(stuck.size());
            const int until = std::min(total, *counted + step);
            for (int i = *counted; i < until; ++i)
                rows->insertWidget(i, stuckRow(view, stuck.at(i), i));
            *counted = until;
        };
        // A first list makes 24 rows; one that replaces a list of 72 asks for 72 at once, limited
        // to the accounts there are.
        more(std::max(kStuckRowsPerStep, before));
        QScrollBar *bar = scroll->verticalScrollBar();
        QObject::connect(bar, &QScrollBar::valueChanged, list, [bar, more](int value) {
            // With a maximum of 1000, the next rows are made from 800 on, before the end comes
            // into sight.
            if (value >= bar->maximum() - 200)
                more(kStuckRowsPerStep);
        });
        // Needed when the rows do not fill the view: the bar cannot move then, so valueChanged
        // stays silent. New rows change the range again, and this repeats until more than 200
        // pixels lie below or the rows run out.
        QObject::connect(bar, &QScrollBar::rangeChanged, list, [bar, more](int, int maximum) {
            if (bar->value() >= maximum - 200)
                more(kStuckRowsPerStep);
        });
    }
    column->addSpacing(12);
    column->addWidget(stuckFooter());
    return panel;
}

