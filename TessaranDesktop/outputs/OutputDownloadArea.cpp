/*
 * Builds the bottom strip of a card from a download state and swaps its content when the state
 * calls for other widgets. setItem() stores the state, then either has rebuild() create a fresh
 * content widget or adjusts the bar, the status text and the object names in place. Clicks go
 * through whenClicked() to the store. Nothing here changes the download state itself: the strip
 * moves on when setItem() is called with a new one. The bar, status and button members refer to
 * the current content and are reset together with it.
 */
#include "outputs/OutputDownloadArea.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/BareLayout.h"
#include "ui/Buttons.h"
#include "ui/PlainLabel.h"
#include "ui/ProgressBar.h"
#include "ui/WidgetPaint.h"
#include "ui/WrappedLabel.h"
#include "outputs/OutputButtons.h"
#include "outputs/OutputCardTexts.h"
#include "outputs/OutputStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The card's secondary actions: 11 points on a radius-7 fill, 27 high.
constexpr Buttons::Size kActionSize{11, QFont::Normal, 10, 0, 7};

// An action 27 high; stretch spreads it over the width offered, else it hugs
// its title.
LabelButton *action(const QString &title, const LabelButton::Look &look, bool stretch, QWidget *parent)
{
    LabelButton *button = Buttons::make(title, look, QString(), parent);
    button->setFixedHeight(27);
    button->setSizePolicy(stretch ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

// Two buttons side by side, sharing the width.
QHBoxLayout *buttonRow(QWidget *first, QWidget *second)
{
    // The row starts without a parent; the caller must put it into a layout or set it on a widget,
    // which then owns it.
    auto *row = bareRow(nullptr, 6);
    row->addWidget(first, 1);
    row->addWidget(second, 1);
    return row;
}

} // namespace

OutputDownloadArea::OutputDownloadArea(OutputStore *store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    // rebuild() and dropContent() reach this column through layout(), so it must exist before the
    // first setItem(). It holds one content widget at a time.
    bareColumn(this, 0);
}

void OutputDownloadArea::setItem(const OutputItem &item, int index, bool autoDownload)
{
    m_taskId = item.taskId;
    // Compared before m_index is overwritten; the auto-download comparison below depends on the
    // same order.
    const bool renamed = index != m_index;
    m_index = index;
    // The setting shows up in the done text alone, so in other states a change of it needs no
    // rebuild.
    const bool doneTextChanged = item.download.isDone() && autoDownload != m_autoDownload;
    m_autoDownload = autoDownload;
    m_state = item.download;
    // Rebuilds on the first call, when m_builtKind is still empty, and whenever the widgets or
    // their fixed text would differ. Going from downloading at 0.41 to 0.42 passes this test and
    // updates in place; going from downloading to paused rebuilds, because the toggle button
    // changes.
    if (!m_builtKind || *m_builtKind != m_state.kind() || doneTextChanged
        || (m_state.isFailed() && m_state.message() != m_builtMessage)) {
        // No renaming is needed on this path: m_index is already new, and addButton() names the
        // new buttons from it.
        rebuild();
        return;
    }
    if (renamed)
        renameButtons();
    // The bar exists only in the queued, downloading and paused content, so it doubles as the test
    // for that content. The kind is unchanged at this point, which means the bar and the status
    // label belong to the present state.
    if (m_bar) {
        const double fraction = m_state.isQueued() ? 0.0 : m_state.fraction();
        m_bar->setFraction(fraction);
        m_status->setText(OutputCardTexts::downloadStateText(m_state));
    }
}

void OutputDownloadArea::setIndex(int index)
{
    if (index == m_index)
        return;
    m_index = index;
    renameButtons();
}

QString OutputDownloadArea::statusText() const
{
    // The idle content has no status label, which gives an empty string.
    return m_status ? m_status->text() : QString();
}

void OutputDownloadArea::whenClicked(QAbstractButton *button, std::function<void(OutputStore &, const QString &)> act)
{
    // The area is the connection's context object, so the handler is disconnected when the area is
    // destroyed.
    connect(button, &QAbstractButton::clicked, this, [store = m_store, taskId = m_taskId, act = std::move(act)] {
        if (store)
            act(*store, taskId);
    });
}

void OutputDownloadArea::addButton(QAbstractButton *button, const QString &part)
{
    // The part is kept beside the button so that renameButtons() can compose the name again for
    // another index: part "copy" at index 3 is "output.card.3.copy".
    m_buttons.append({button, part});
    button->setObjectName(QStringLiteral("output.card.") + QString::number(m_index) + QLatin1Char('.') + part);
}

void OutputDownloadArea::renameButtons()
{
    const QString prefix = QStringLiteral("output.card.") + QString::number(m_index) + QLatin1Char('.');
    for (const auto &[button, part] : m_buttons) {
        if (button)
            button->setObjectName(prefix + part);
    }
}

void OutputDownloadArea::rebuild()
{
    // Must run before the members below are reset, since dropContent() finds the old buttons and
    // status label through them.
    if (m_content)
        dropContent();
    m_content = new QWidget(this);
    // The old bar and label live on until their deferred deletion. Kinds without a bar leave this
    // null, which keeps setItem() from writing to a bar that is on its way out.
    m_bar = nullptr;
    m_status = nullptr;
    m_buttons.clear();
    // Records what the content was built for; setItem() compares the next state with this and with
    // the failure message.
    m_builtKind = m_state.kind();
    m_builtMessage = m_state.isFailed() ? m_state.message() : QString();
    layout()->addWidget(m_content);

    QWidget *host = m_content;
    switch (m_state.kind()) {
    case DownloadState::Kind::Queued:
    case DownloadState::Kind::Downloading:
    case DownloadState::Kind::Paused:
        buildProgress(host);
        break;
    case DownloadState::Kind::Done:
        buildDone(host);
        break;
    case DownloadState::Kind::Failed:
        buildFailed(host);
        break;
    case DownloadState::Kind::Idle: {
        QWidget *download = makeDownloadButton(QStringLiteral("下载"), host);
        auto *row = buttonRow(download, makeCopyButton(host));
        host->setLayout(row);
        break;
    }
    }
    // A child added to a parent that is already visible has to be shown explicitly. Doing it last
    // means the content appears with its widgets in place.
    m_content->show();
}

// A button of the old content may be the one being clicked: it goes later,
// nameless and hidden.
void OutputDownloadArea::dropContent()
{
    // Old and new content exist side by side until the event loop deletes the old one, so a lookup
    // by object name could otherwise find the outgoing button.
    for (const auto &entry : m_buttons) {
        if (entry.first)
            entry.first->setObjectName(QString());
    }
    if (m_status)
        m_status->setObjectName(QString());
    layout()->removeWidget(m_content);
    m_content->hide();
    m_content->deleteLater();
}

QAbstractButton *OutputDownloadArea::makeCopyButton(QWidget *host)
{
    LabelButton *copy = action(QStringLiteral("复制文案"), Buttons::secondary(kActionSize), true, host);
    whenClicked(copy, [](OutputStore &store, const QString &taskId) { store.copyScript(taskId); });
    addButton(copy, QStringLiteral("copy"));
    return copy;
}

// Serves both the first download and the retry after a failure. Both get the part "download" and
// make the same store call, so they differ in title alone.
QAbstractButton *OutputDownloadArea::makeDownloadButton(const QString &title, QWidget *host)
{
    auto *button = makeOutputDownloadButton(title, host);
    whenClicked(button, [](OutputStore &store, const QString &taskId) { store.download(taskId); });
    addButton(button, QStringLiteral("download"));
    return button;
}

// Queued, downloading or paused: the bar and its text over pause (or
// resume) and copy.
void OutputDownloadArea::buildProgress(QWidget *host)
{
    auto *column = bareColumn(host, 7);
    auto *progress = bareRow(nullptr, 6);
    m_bar = new ProgressBar(3.5, host);
    m_bar->setObjectName(QStringLiteral("output.progress"));
    // A queued item shows an empty bar whatever its fraction; setItem() applies the same rule to
    // later updates.
    m_bar->setFraction(m_state.isQueued() ? 0.0 : m_state.fraction());
    m_status = makePlainLabel(OutputCardTexts::downloadStateText(m_state), designFont(10, QFont::DemiBold),
                              DSColor::brand(), host);
    m_status->setObjectName(QStringLiteral("output.status"));
    // The label keeps the width of its text, and the bar takes the rest through its stretch of 1.
    m_status->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    progress->addWidget(m_bar, 1);
    progress->addWidget(m_status);
    column->addLayout(progress);
    LabelButton *toggle = nullptr;
    // Queued and downloading both get the pause button. A switch between those two still rebuilds,
    // as the kind differs.
    if (m_state.isPaused()) {
        LabelButton::Look resume = Buttons::secondary(kActionSize);
        resume.fill = DSColor::brandSoft();
        resume.text = DSColor::brandDeep();
        toggle = action(QStringLiteral("恢复"), resume, true, host);
        whenClicked(toggle, [](OutputStore &store, const QString &taskId) { store.downloads().resume(taskId); });
    } else {
        LabelButton::Look pause = Buttons::secondary(kActionSize);
        pause.text = DSColor::inkTertiary();
        toggle = action(QStringLiteral("暂停"), pause, true, host);
        whenClicked(toggle, [](OutputStore &store, const QString &taskId) { store.downloads().pause(taskId); });
    }
    // Resume is registered as "pause" too, so the toggle keeps one object name in either state.
    addButton(toggle, QStringLiteral("pause"));
    column->addLayout(buttonRow(toggle, makeCopyButton(host)));
}

// Done: the done text and the folder button.
void OutputDownloadArea::buildDone(QWidget *host)
{
    auto *row = bareRow(host, 6);
    // This wording depends on the auto-download setting, which is why setItem() rebuilds a done
    // item when the setting changes.
    m_status = makeWrappedLabel(m_autoDownload ? QStringLiteral("✓ 已自动下载") : QStringLiteral("✓ 已下载"), 11,
                                QFont::DemiBold, DSColor::successDeep(), host, QStringLiteral("output.status"));
    // Without stretch the button hugs its title and leaves the remaining width to the done text.
    LabelButton *open = action(QStringLiteral("打开文件夹"), Buttons::secondary(kActionSize), false, host);
    whenClicked(open, [](OutputStore &store, const QString &taskId) { store.showInFinder(taskId); });
    addButton(open, QStringLiteral("open"));
    row->addWidget(m_status, 1);
    row->addWidget(open);
}

// Failed: the failure line over re-download and copy.
void OutputDownloadArea::buildFailed(QWidget *host)
{
    auto *column = bareColumn(host, 5);
    // The message is written into the label once, here; setItem() rebuilds when a failed item
    // arrives with a different one.
    const QString message = m_state.message();
    const QString line = message.isEmpty() ? QStringLiteral("下载失败") : QStringLiteral("下载失败 · ") + message;
    m_status = makePlainLabel(line, designFont(10.5), DSColor::danger(), host);
    m_status->setObjectName(QStringLiteral("output.status"));
    // One line: a long message is cut at the area's width.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    column->addWidget(m_status);
    QWidget *retry = makeDownloadButton(QStringLiteral("重新下载"), host);
    column->addLayout(buttonRow(retry, makeCopyButton(host)));
}
