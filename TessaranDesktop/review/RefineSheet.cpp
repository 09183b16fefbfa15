#include "review/RefineSheet.h"

#include "ui/BareLayout.h"
#include "ui/Chip.h"
#include "client/Clock.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "client/Graphemes.h"
#include "credits/RechargeStore.h"
#include "credits/RechargeView.h"
#include "review/RefineSession.h"
#include "review/ReviewWidgets.h"
#include "ui/AgainConfirmLayer.h"
#include "ui/Buttons.h"
#include "ui/PlainLabel.h"
#include "ui/Sheet.h"
#include "ui/WrappedLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

using namespace ReviewWidgets;

namespace {

const QString kStreamingHeader = QStringLiteral("正在逐字生成…");
const QString kCursor = QStringLiteral("▌");
const QString kLimit = QStringLiteral("已达最大修改次数,建议重新生成");
constexpr int kBubbleWidth = 330;
// The most characters a streaming reply's bubble shows.
constexpr qsizetype kShownChars = 5000;
// The most characters a finished reply's bubble shows: far beyond any copy
// a video speaks, and laid out within a frame; a reply beyond it (a broken
// or hostile back-end's) shows its head, as laying out millions of
// characters would freeze the window for seconds. The copy adopted is the
// whole reply either way.
constexpr qsizetype kShownFinishedChars = 12000;

// The AI mark: a brand circle with "口".
QWidget *aiMark(QWidget *parent)
{
    auto *mark = new InitialCircle(QStringLiteral("口"), 26, 11, DSColor::brand(), DSColor::brand(), parent);
    return mark;
}

// A wrapped plain-text label on a rounded box.
RoundedBox *bubble(const QString &text, const QColor &fg, const QColor &bg, QLabel **labelOut, QWidget *parent)
{
    auto *box = new RoundedBox(bg, 11, parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(13, 10, 13, 10);
    QLabel *l = makeWrappedLabel(text, 12, QFont::Normal, fg, box);
    layout->addWidget(l);
    box->setMaximumWidth(kBubbleWidth);
    if (labelOut)
        *labelOut = l;
    return box;
}

LabelButton::Look sendLook(bool enabled)
{
    LabelButton::Look look = Buttons::primary(Buttons::Size{11, QFont::Bold, 0, 0, 13});
    if (!enabled)
        look.fill = DSColor::inkFaint();
    look.dimWhenDisabled = false;
    return look;
}

// The sheet's three actions: 12 points, as wide as the row gives them.
Buttons::Size actionSize(QFont::Weight weight)
{
    return Buttons::Size{12, weight, 0, 0, 9};
}

// 采用这一版: brand on its tint; faded while there is no version to adopt,
// kept as it is through the short adopting spell (which says 采用中…).
LabelButton::Look adoptLook(bool dims)
{
    LabelButton::Look look = Buttons::primary(actionSize(QFont::Bold));
    look.text = DSColor::brandDeep();
    look.fill = DSColor::brandTint();
    look.dimWhenDisabled = dims;
    return look;
}

LabelButton::Look adoptConfirmLook(bool enabled)
{
    LabelButton::Look look = Buttons::primary(actionSize(QFont::Bold));
    look.fill = enabled ? DSColor::success() : DSColor::inkFaint();
    look.dimWhenDisabled = false;
    return look;
}

// A suggested feedback: a brand chip, faint while a round is running.
LabelButton::Look suggestionLook(bool open)
{
    LabelButton::Look look = Buttons::secondary(Buttons::Size{11, QFont::Medium, 9, 4, 10});
    look.text = open ? DSColor::brandDeep() : DSColor::inkFaint();
    look.fill = DSColor::brandSoft();
    look.dimWhenDisabled = false;
    return look;
}

} // namespace

// One round: the user's feedback on the right, the streamed reply below.
class RefineSheet::TurnRow final : public QWidget
{
public:
    TurnRow(const RefineSession::Turn &turn, int index, QWidget *parent)
        : QWidget(parent)
    {
        const QString prefix = QStringLiteral("refine.turn.") + QString::number(index);
        setObjectName(prefix);
        auto *column = bareColumn(this, 11);
        auto *mine = new QHBoxLayout();
        mine->addStretch(1);
        mine->addSpacing(40);
        QLabel *feedback = nullptr;
        mine->addWidget(bubble(turn.feedback, DSColor::white(), DSColor::brand(), &feedback, this));
        feedback->setObjectName(prefix + QStringLiteral(".feedback"));
        column->addLayout(mine);

        auto *reply = new QHBoxLayout();
        reply->setSpacing(9);
        reply->addWidget(aiMark(this), 0, Qt::AlignTop);
        auto *box = new RoundedBox(DSColor::field(), 11, this);
        auto *boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(13, 11, 13, 11);
        boxColumn->setSpacing(7);
        auto *headerRow = new QHBoxLayout();
        headerRow->setSpacing(7);
        headerRow->addWidget(new Chip(QStringLiteral("修改版"), DSColor::brandDeep(), DSColor::brandSoft(), box));
        m_header = makeLabel(QString(), 11, QFont::Normal, DSColor::inkMuted(), box, prefix + QStringLiteral(".header"));
        headerRow->addWidget(m_header);
        headerRow->addStretch(1);
        boxColumn->addLayout(headerRow);
        // Laid out once per text and width: a long reply changes on every
        // arrival, and QLabel would lay it out anew for each size asked.
        m_text = makeWrappedLabel(QString(), designFont(12, QFont::Normal), DSColor::ink(), box);
        m_text->setObjectName(prefix + QStringLiteral(".text"));
        boxColumn->addWidget(m_text);
        reply->addWidget(box, 1);
        column->addLayout(reply);
        setTurn(turn);
    }

    void setTurn(const RefineSession::Turn &turn)
    {
        m_header->setText(turn.streaming ? kStreamingHeader
                                         : QStringLiteral("第 ") + QString::number(turn.round) + QStringLiteral(" 轮"));
        // A streaming reply of absurd length shows its head: laying out
        // millions of characters once per frame would freeze the window. A
        // finished reply shows whole (it is the copy to adopt) up to a
        // length no real copy reaches.
        if (turn.streaming)
            m_text->setText(shownHead(turn.text, kShownChars) + kCursor);
        else
            m_text->setText(shownHead(turn.text, kShownFinishedChars));
    }

private:
    QLabel *m_header = nullptr;
    WrappedLabel *m_text = nullptr;
};

RefineSheet::RefineSheet(ReviewStore *store, ReviewCardRef card, std::shared_ptr<CopywritingService> service,
                         QWidget *parent, std::function<std::shared_ptr<PayService>()> payFactory,
                         BalanceCenter *balance, Clock *clock)
    : Sheet(parent)
    , m_clock(Clock::required(clock, "RefineSheet"))
{
    Sheet::prepare(this, QStringLiteral("refine.sheet"), QStringLiteral("微调"), kWidth);
    m_session = new RefineSession(store, card, std::move(service), std::move(payFactory), balance, clock, this);

    auto *column = bareColumn(this, 0);
    column->addLayout(sheetHeader(this, QStringLiteral("微调"),
                                  makeLabel(card.accountName + QStringLiteral(" · ") + card.altLabel
                                            + QStringLiteral(" · 说一句话,AI 改给你看"),
                                            11, QFont::Normal, DSColor::inkMuted(), this, QStringLiteral("refine.subtitle")),
                                  QStringLiteral("refine.sheet.close")));

    auto *body = new QHBoxLayout();
    body->setContentsMargins(20, 14, 20, 20);
    body->setSpacing(16);

    // The copy being refined.
    auto *left = new QVBoxLayout();
    left->setSpacing(8);
    left->addWidget(makeLabel(QStringLiteral("原文"), 11, QFont::Bold, DSColor::inkMuted(), this));
    auto *originalScroll = new QScrollArea(this);
    originalScroll->setObjectName(QStringLiteral("refine.original"));
    originalScroll->setWidgetResizable(true);
    originalScroll->setFrameShape(QFrame::NoFrame);
    originalScroll->setMaximumHeight(320);
    originalScroll->setFixedWidth(300);
    auto *original = new RoundedBox(DSColor::field(), 11);
    auto *originalColumn = new QVBoxLayout(original);
    originalColumn->setContentsMargins(13, 12, 13, 12);
    originalColumn->setSpacing(7);
    if (!card.title.isEmpty()) {
        originalColumn->addWidget(
            makeWrappedLabel(card.title, 12, QFont::Bold, DSColor::ink(), original, QStringLiteral("refine.original.title")));
    }
    originalColumn->addWidget(makeWrappedLabel(card.text, 11, QFont::Normal, DSColor::inkTertiary(), original,
                                               QStringLiteral("refine.original.text")));
    originalColumn->addStretch(1);
    originalScroll->setWidget(original);
    left->addWidget(originalScroll);
    left->addStretch(1);
    body->addLayout(left);

    auto *right = new QVBoxLayout();
    right->setSpacing(0);
    buildConversation(right);
    body->addLayout(right, 1);
    column->addLayout(body);

    connect(m_session, &RefineSession::stateChanged, this, &RefineSheet::refreshState);
    connect(m_session, &RefineSession::inputChanged, this, &RefineSheet::refreshInput);
    connect(m_session, &RefineSession::turnAdded, this, &RefineSheet::addTurn);
    connect(m_session, &RefineSession::turnChanged, this, &RefineSheet::refreshTurn);
    connect(m_session, &RefineSession::rechargeStoreChanged, this, &RefineSheet::onRechargeStoreChanged);
    connect(m_session, &RefineSession::adoptedIntoStore, this, &QDialog::accept);
    refreshState();
}

RefineSheet::~RefineSheet()
{
    if (m_flushTimer)
        m_clock->cancel(*m_flushTimer);
}

namespace {

// The conversation's scrolling area: as high as its rows, at least 200 and
// at most 300; beyond, it scrolls. Its least height follows the rows as they
// come and grow, so the sheet grows with it, as far as the sheet has room
// (Sheet::roomToGrow: its window and screen, and where the platform places
// the sheet the height it opened with); past that the rows scroll inside.
class ConversationArea final : public QScrollArea
{
public:
    static constexpr int kLeast = 200;
    static constexpr int kMost = 300;

    explicit ConversationArea(QWidget *parent)
        : QScrollArea(parent)
    {
        setMinimumHeight(kLeast);
        setMaximumHeight(kMost);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            fitRows();
        return QScrollArea::eventFilter(watched, event);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QScrollArea::resizeEvent(event);
        fitRows();
    }

private:
    void fitRows()
    {
        QWidget *rows = widget();
        if (!rows)
            return;
        const int width = viewport()->width();
        const int wanted = rows->hasHeightForWidth() ? rows->heightForWidth(width) : rows->sizeHint().height();
        const int fits = std::clamp(wanted + 2 * frameWidth(), kLeast, kMost);
        // What the sheet has room for: the area gives back height the
        // lines under it took, and takes no more than is left.
        const int room = Sheet::roomToGrow(this);
        const int height = room >= QWIDGETSIZE_MAX ? fits
                                                    : std::clamp(std::min<qint64>(fits, qint64(minimumHeight()) + room),
                                                                 qint64(kLeast), qint64(fits));
        // Held below what its rows want, it is as high as it may be and
        // scrolls.
        const int most = height < fits ? height : kMost;
        if (most != maximumHeight())
            setMaximumHeight(most);
        if (height != minimumHeight())
            setMinimumHeight(height);
    }
};

} // namespace

void RefineSheet::buildConversation(QVBoxLayout *column)
{
    auto *scroll = new ConversationArea(this);
    scroll->setObjectName(QStringLiteral("refine.conversation"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget();
    auto *rows = bareColumn(content, 11);

    auto *intro = new QHBoxLayout();
    intro->setSpacing(9);
    intro->addWidget(aiMark(content), 0, Qt::AlignTop);
    intro->addWidget(bubble(QStringLiteral("想怎么改?比如“开头更冲一点”、“删掉价格”、“结尾加个提问”。"),
                            DSColor::inkSecondary(), DSColor::brandTint(), nullptr, content));
    intro->addStretch(1);
    rows->addLayout(intro);

    auto *suggestions = new QHBoxLayout();
    suggestions->setContentsMargins(35, 0, 0, 0);
    suggestions->setSpacing(6);
    const QStringList &texts = RefineSession::suggestions();
    for (int i = 0; i < texts.size(); ++i) {
        const QString feedback = texts.at(i);
        auto *b = Buttons::make(feedback, suggestionLook(true), QStringLiteral("refine.suggestion.") + QString::number(i),
                                content);
        connect(b, &QAbstractButton::clicked, this, [this, feedback]() { m_session->send(feedback); });
        suggestions->addWidget(b);
        m_suggestions.append(b);
    }
    suggestions->addStretch(1);
    rows->addLayout(suggestions);

    m_turnsLayout = new QVBoxLayout();
    m_turnsLayout->setSpacing(11);
    rows->addLayout(m_turnsLayout);
    rows->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll);
    column->addSpacing(22);
    column->addSpacing(10);

    auto *inputBar = new RoundedBox(DSColor::white(), 11, this);
    inputBar->setOutline(DSColor::stroke());
    auto *inputRow = new QHBoxLayout(inputBar);
    inputRow->setContentsMargins(12, 10, 12, 10);
    inputRow->setSpacing(9);
    m_input = new QLineEdit(inputBar);
    m_input->setObjectName(QStringLiteral("refine.input"));
    m_input->setPlaceholderText(QStringLiteral("继续说要改哪里…"));
    m_input->setFont(designFont(12));
    m_input->setFrame(false);
    connect(m_input, &QLineEdit::textChanged, this, [this](const QString &text) { m_session->setInput(text); });
    connect(m_input, &QLineEdit::returnPressed, this, [this]() { m_session->send(m_session->input()); });
    inputRow->addWidget(m_input, 1);
    m_send = Buttons::make(QStringLiteral("↑"), sendLook(false), QStringLiteral("refine.send"), inputBar);
    m_send->setFixedSize(26, 26);
    connect(m_send, &QAbstractButton::clicked, this, [this]() { m_session->send(m_session->input()); });
    inputRow->addWidget(m_send);
    column->addWidget(inputBar);

    column->addSpacing(7);
    auto *status = new QVBoxLayout();
    status->setSpacing(4);
    m_limit = makeLabel(kLimit, 11, QFont::Normal, DSColor::warningDeep(), this, QStringLiteral("refine.limit"));
    status->addWidget(m_limit);
    m_billing = makeLabel(QString(), 11, QFont::Normal, DSColor::inkMuted(), this, QStringLiteral("refine.billing"));
    status->addWidget(m_billing);
    m_rechargeRow = new QWidget(this);
    auto *rechargeRow = bareRow(m_rechargeRow, 8);
    m_rechargeText = makeLabel(QString(), 11, QFont::Normal, DSColor::warning(), m_rechargeRow,
                               QStringLiteral("refine.rechargeline"));
    rechargeRow->addWidget(m_rechargeText);
    auto *recharge = Buttons::make(QStringLiteral("去充值"), unpadded(Buttons::text(DSColor::brandDeep(), 11, QFont::Bold)),
                                   QStringLiteral("refine.recharge"), m_rechargeRow);
    connect(recharge, &QAbstractButton::clicked, this, [this]() { m_session->openRecharge(); });
    rechargeRow->addWidget(recharge);
    rechargeRow->addStretch(1);
    status->addWidget(m_rechargeRow);
    m_error = makeWrappedLabel(QString(), 11, QFont::Normal, DSColor::danger(), this, QStringLiteral("refine.error"));
    status->addWidget(m_error);
    // A round whose answer was lost: whether it was made is unknown.
    m_unknown = makeWrappedLabel(QString(), 11, QFont::Normal, DSColor::warningDeep(), this,
                                 QStringLiteral("refine.unknown"));
    status->addWidget(m_unknown);
    column->addLayout(status);

    column->addSpacing(11);
    auto *actions = new QHBoxLayout();
    actions->setSpacing(9);
    LabelButton::Look discardLook = Buttons::outlined(actionSize(QFont::DemiBold));
    auto *discard = Buttons::make(QStringLiteral("存草稿"), discardLook, QStringLiteral("refine.discard"), this);
    connect(discard, &QAbstractButton::clicked, this, &QDialog::reject);
    m_adopt = Buttons::make(QString(), adoptLook(true), QStringLiteral("refine.adopt"), this);
    connect(m_adopt, &QAbstractButton::clicked, this, [this]() { m_session->adopt(false); });
    m_adoptConfirm = Buttons::make(QString(), adoptConfirmLook(false), QStringLiteral("refine.adoptconfirm"), this);
    connect(m_adoptConfirm, &QAbstractButton::clicked, this, [this]() { m_session->adopt(true); });
    for (LabelButton *b : {discard, m_adopt, m_adoptConfirm}) {
        b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        b->setFixedHeight(38);
        actions->addWidget(b, 1);
    }
    column->addLayout(actions);
}

void RefineSheet::refreshInput()
{
    if (m_input->text() != m_session->input())
        m_input->setText(m_session->input());
    const bool canSend = m_session->canSend();
    m_send->setEnabled(canSend);
    restyle(m_send, sendLook(canSend));
}

void RefineSheet::refreshState()
{
    const RefineSession &s = *m_session;
    const bool roundsOpen = !s.streaming() && !s.atLimit();
    for (LabelButton *b : std::as_const(m_suggestions)) {
        b->setEnabled(roundsOpen);
        restyle(b, suggestionLook(roundsOpen));
    }
    refreshInput();
    m_limit->setVisible(s.atLimit());
    m_billing->setText(s.billingNote().value_or(QString()));
    m_billing->setVisible(s.billingNote().has_value());
    m_rechargeText->setText(s.rechargeLine().value_or(QString()));
    m_rechargeRow->setVisible(s.rechargeLine().has_value());
    m_error->setText(s.errorLine().value_or(QString()));
    m_error->setVisible(s.errorLine().has_value());
    m_unknown->setText(s.unknownLine().value_or(QString()));
    m_unknown->setVisible(s.unknownLine().has_value());

    const bool canAdopt = s.adopted().has_value() && !s.adopting();
    const QString busyText = QStringLiteral("采用中…");
    m_adopt->setTitle(s.adopting() ? busyText : QStringLiteral("采用这一版"));
    m_adoptConfirm->setTitle(s.adopting() ? busyText : QStringLiteral("采用并选这条"));
    const QString value = s.adopting() ? QStringLiteral("采用中")
                          : canAdopt    ? QStringLiteral("可采用")
                                        : QStringLiteral("还没有可采用的版本");
    for (LabelButton *b : {m_adopt, m_adoptConfirm}) {
        b->setEnabled(canAdopt);
        b->setAccessibleDescription(value);
    }
    restyle(m_adopt, adoptLook(!s.adopting()));
    restyle(m_adoptConfirm, adoptConfirmLook(canAdopt));
    refreshAgain();
}

void RefineSheet::refreshAgain()
{
    const RefineSession &s = *m_session;
    if (!s.askingToSend()) {
        if (m_again && m_again->askedKey())
            m_again->withdraw();
        return;
    }
    if (m_again && m_again->askedKey())
        return;
    if (!m_again) {
        m_again = new AgainConfirmLayer(this, QStringLiteral("refine.again"), RefineSession::againOkText());
        // Confirming sends the round asked about once; the card is gone
        // before the round starts, so a second click lands on the sheet,
        // where sending waits for the round.
        connect(m_again, &AgainConfirmLayer::confirmed, m_session, &RefineSession::confirmSend);
        connect(m_again, &AgainConfirmLayer::withdrawn, m_session, &RefineSession::cancelSend);
    }
    m_again->ask(s.card().id, RefineSession::againTitle(), RefineSession::againBody(s.card()));
}

void RefineSheet::addTurn(int index)
{
    auto *row = new TurnRow(m_session->turns().at(index), index, this);
    m_turnsLayout->addWidget(row);
    m_turnRows.append(row);
}

void RefineSheet::refreshTurn(int index)
{
    if (index < 0 || index >= m_turnRows.size() || index >= m_session->turns().size())
        return;
    const RefineSession::Turn &turn = m_session->turns().at(index);
    if (!turn.streaming) {
        // The end of a round shows at once.
        m_staleTurns.remove(index);
        m_turnRows.at(index)->setTurn(turn);
        return;
    }
    // While a reply streams, its text is set at most once per frame.
    m_staleTurns.insert(index);
    if (m_flushTimer)
        return;
    const qint64 wait = m_lastFlushAt < 0 ? 0 : m_lastFlushAt + kFrameIntervalMs - m_clock->elapsedMs();
    if (wait <= 0) {
        flushTurns();
        return;
    }
    // Cancelled by the destructor: the callback never outlives the sheet.
    m_flushTimer = m_clock->schedule(wait, [this] {
        m_flushTimer.reset();
        flushTurns();
    });
}

void RefineSheet::flushTurns()
{
    m_lastFlushAt = m_clock->elapsedMs();
    const QSet<int> stale = std::exchange(m_staleTurns, {});
    for (const int index : stale) {
        if (index < m_turnRows.size() && index < m_session->turns().size())
            m_turnRows.at(index)->setTurn(m_session->turns().at(index));
    }
}

void RefineSheet::onRechargeStoreChanged()
{
    RechargeStore *store = m_session->rechargeStore();
    if (!store) {
        if (m_rechargeSheet)
            m_rechargeSheet->reject();
        return;
    }
    if (m_rechargeSheet)
        return;
    auto *sheet = new Sheet(this);
    sheet->setObjectName(QStringLiteral("refine.recharge.sheet"));
    sheet->setWindowTitle(QStringLiteral("充值"));
    sheet->setWindowModality(Qt::WindowModal);
    QPointer<RefineSession> session = m_session;
    auto *view = new RechargeView(store, sheet);
    connect(view, &RechargeView::closeRequested, view, [session]() {
        if (session)
            session->closeRecharge();
    });
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    connect(sheet, &QDialog::finished, this, [this, sheet]() {
        if (m_rechargeSheet == sheet)
            m_rechargeSheet = nullptr;
        // Closed by any means: the panel's store goes with it.
        m_session->closeRecharge();
        sheet->deleteLater();
    });
    m_rechargeSheet = sheet;
    sheet->open();
}
