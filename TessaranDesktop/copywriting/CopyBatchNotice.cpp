/*
 * Turns the state of the batch into one line of text with its buttons, or hides itself when there
 * is no line. refresh() does the showing and hiding; it runs at construction, when the notice is
 * closed, and from a timer chain that batchStarted() begins and that re-arms itself until the
 * destructor. The wait is measured from m_startedAt, so without a call to batchStarted() a new
 * batch would count from the start of the old one.
 */
#include "copywriting/CopyBatchNotice.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/BareLayout.h"
#include "copywriting/CopyBatchStore.h"
#include "copywriting/CopyLaunchRules.h"
#include "copywriting/CopySource.h"
#include "copywriting/CopyWidgets.h"
#include "copywriting/CopywritingStores.h"
#include "review/ReviewWidgets.h"
#include "ui/Buttons.h"
#include "ui/NoticeBand.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace CopyWidgets;

namespace {

// The notice's actions: their labels alone in the notice's ink.
LabelButton::Look noticeLook(const QColor &ink)
{
    return ReviewWidgets::unpadded(Buttons::text(ink, 11, QFont::DemiBold));
}

constexpr qint64 kTickMs = 5000;

} // namespace

CopyBatchNotice::CopyBatchNotice(const CopywritingStores &stores, Clock *clock, QWidget *parent)
    : QWidget(parent)
    , m_batch(stores.batch)
    , m_launch(stores.launch)
    , m_clock(clock)
{
    m_band = new NoticeBand(NoticeBand::Kind::warning, QStringLiteral("copy.batchnotice"), this);
    bareColumn(this, 0)->addWidget(m_band);
    m_resend = Buttons::make(QString(), noticeLook(DSColor::danger()), QStringLiteral("copy.batchnotice.resend"), this);
    connect(m_resend, &QAbstractButton::clicked, this, &CopyBatchNotice::resendFailed);
    m_band->addControl(m_resend);
    m_close = Buttons::make(QStringLiteral("知道了"), noticeLook(DSColor::warningDeep()), QStringLiteral("copy.batchnotice.close"),
                            this);
    connect(m_close, &QAbstractButton::clicked, this, &CopyBatchNotice::dismiss);
    m_band->addControl(m_close);
    hide();
    refresh();
}

CopyBatchNotice::~CopyBatchNotice()
{
    m_lifetime.end();
    if (m_tick)
        m_clock->cancel(*m_tick);
}

void CopyBatchNotice::batchStarted()
{
    m_startedAt = m_clock->now();
    m_dismissed = false;
    scheduleTick();
}

void CopyBatchNotice::scheduleTick()
{
    // Drops the pending tick first; a second start would otherwise leave two chains running side
    // by side.
    if (m_tick)
        m_clock->cancel(*m_tick);
    const auto alive = m_lifetime.guard();
    m_tick = m_clock->schedule(kTickMs, [this, alive]() {
        if (!alive)
            return;
        // The timer has fired, so its id is forgotten before scheduleTick() could try to cancel
        // it.
        m_tick.reset();
        refresh();
        scheduleTick();
    });
}

void CopyBatchNotice::refresh()
{
    const QList<GenJob> &jobs = m_batch->jobs();
    std::optional<CopyLaunch::NoticeLine> line;
    if (CopyLaunch::noticeShown(m_dismissed, jobs, m_batch->running(), m_batch->failedCount())) {
        // Without a known start the wait counts as 0 seconds.
        const qint64 elapsed = m_startedAt ? m_startedAt->secsTo(m_clock->now()) : 0;
        line = CopyLaunch::noticeLine(jobs, m_batch->running(), m_batch->doneCount(), m_batch->failedCount(),
                                      m_batch->pollInterval(), m_batch->pollLimit(), elapsed);
    }
    if (!line) {
        hide();
        return;
    }
    const bool failed = line->kind == CopyLaunch::NoticeLine::Kind::failed;
    const QColor fg = failed ? DSColor::danger() : DSColor::warningDeep();
    // A wait in the deep warning ink, a failure in the kind's own.
    m_band->setInk(failed ? std::nullopt : std::optional<QColor>(DSColor::warningDeep()));
    m_band->setMark(failed ? QStringLiteral("⚠") : QStringLiteral("◷"));
    m_band->setNotice(failed ? NoticeBand::Kind::failure : NoticeBand::Kind::warning, line->text);
    m_band->textLabel()->setAccessibleDescription(line->text);
    m_resend->setVisible(line->resendCount >= 1);
    m_resend->setTitle(QStringLiteral("重发这 ") + QString::number(line->resendCount) + QStringLiteral(" 路 ›"));
    for (LabelButton *b : {m_resend, m_close}) {
        // The two buttons are built in different inks, so the first line shown recolours one of
        // them; after that only a switch between waiting and failure does.
        if (b->look().text != fg)
            b->setLook(noticeLook(fg));
    }
    show();
}

void CopyBatchNotice::resendFailed()
{
    const QList<quint64> ids = CopyLaunch::failedAccountIds(m_batch->jobs());
    // With no failed job the form's present selection stays as it is.
    if (ids.isEmpty())
        return;
    // Passed as a set, so an account with two failed routes is chosen once.
    m_launch->setSelected(QSet<quint64>(ids.cbegin(), ids.cend()));
    // Closed before the signal goes out, so listeners find the new selection in place and the
    // notice dealt with.
    m_dismissed = true;
    refresh();
    Q_EMIT resent();
}

void CopyBatchNotice::dismiss()
{
    m_dismissed = true;
    refresh();
}
