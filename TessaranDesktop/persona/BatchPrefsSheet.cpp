/*
 * Builds the sheet that sets generation defaults for several accounts at once. The choices live in
 * a shared BatchPrefsStore, not in the widgets: a control writes to the store, the store's changed
 * signal queues a rebuild(), and that draws the content anew from the store. Header and footer are
 * made once; m_content alone is cleared and refilled. Callbacks in the widgets hold the store
 * weakly, while a running apply shares ownership and can finish after the sheet is deleted. If no
 * account failed, the apply clears the selection and closes the sheet; otherwise the sheet stays
 * open with the result.
 */
#include "persona/BatchPrefsSheet.h"

#include "accounts/AccountsStore.h"
#include "assets/AssetTexts.h"
#include "ui/ClearLayout.h"
#include "ui/KeyboardFocus.h"
#include "ui/NoticeBand.h"
#include "ui/CancelButton.h"
#include "ui/PlainLabel.h"
#include "ui/RoundCloseButton.h"
#include "ui/RoundedBox.h"
#include "ui/SegmentedControl.h"
#include "client/DSColor.h"
#include "ui/SceneThumb.h"
#include "client/Spawn.h"
#include "client/DesignFont.h"
#include "ui/SquareThumb.h"
#include "ui/WrappedLabel.h"
#include "client/Texts.h"
#include "persona/GradientTile.h"
#include "persona/PersonaRules.h"
#include "persona/PersonaSheet.h"
#include "persona/PersonaWidgets.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

namespace {

using AvatarChoice = BatchPrefsStore::AvatarChoice;
using RefChoice = BatchPrefsStore::RefChoice;

// The key names the segment and comes back from it on a click, where addAvatarSection() turns it
// into the choice again. Both directions have to change together.
QString avatarKey(AvatarChoice choice)
{
    return choice == AvatarChoice::own ? QStringLiteral("own") : QStringLiteral("unified");
}

// Without a default label the compiler can warn about a choice that has no case here. The video
// case leaves the switch for the shared return, so every path yields a key.
QString refKey(RefChoice choice)
{
    switch (choice) {
    case RefChoice::scene:
        return QStringLiteral("scene");
    case RefChoice::keep:
        return QStringLiteral("keep");
    case RefChoice::video:
        break;
    }
    return QStringLiteral("video");
}

// One option of a picker row's menu.
struct PickerOption
{
    // Becomes the menu action's object name.
    QString id;
    QString title;
    // Runs when the action is triggered. The callers below write the choice to the store and leave
    // the redraw to its changed signal.
    std::function<void()> choose;
};

// A picker row: thumbnail, title and caption, and the "换 ▾" menu.
RoundedBox *makePickerRow(const QString &base, QWidget *thumb, const QString &title, const QString &caption, bool ready,
                      const QList<PickerOption> &options)
{
    // Made without a parent; the section column that the caller adds it to gives it one.
    auto *row = new RoundedBox(DSColor::surface(), 11);
    row->setObjectName(base + QStringLiteral(".row"));
    row->setOutline(DSColor::hairline());
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(11, 9, 11, 9); // inside the outline
    layout->setSpacing(10);
    // The row takes over the thumbnail, so callers pass a fresh widget and do not keep it.
    thumb->setParent(row);
    // One size for all three kinds of thumbnail, so the rows match whichever is passed.
    thumb->setFixedSize(30, 40);
    layout->addWidget(thumb);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleLabel = makeLabel(title, 12, QFont::DemiBold, DSColor::ink(), row);
    titleLabel->setObjectName(base + QStringLiteral(".row.title"));
    texts->addWidget(titleLabel);
    auto *state = makeLabel(caption, 11, QFont::Normal, ready ? DSColor::successDeep() : DSColor::warning(), row);
    state->setObjectName(base + QStringLiteral(".row.state"));
    texts->addWidget(state);
    layout->addLayout(texts, 1);
    auto *change = Buttons::make(QStringLiteral("换 ▾"), Buttons::text(DSColor::brand(), 11, QFont::Medium),
                                 base + QStringLiteral(".change"), row);
    // The caption is the same in each picker row, so the description tells a screen reader which
    // item the button changes.
    change->setAccessibleDescription(title);
    // Owned by the button, so the menu goes away with the row when the content is rebuilt.
    auto *menu = new QMenu(change);
    for (const auto &option : options) {
        // Qt reads an ampersand in an action's text as a shortcut mark, and these titles come from
        // data.
        QAction *action = menu->addAction(mnemonicSafe(option.title));
        action->setObjectName(option.id);
        // The connection keeps its own copy of the callback, as the options list is gone once the
        // section is built. With the row as context, it ends with the row.
        QObject::connect(action, &QAction::triggered, row, option.choose);
    }
    // Opens at the button's lower left corner: for a button 20 high whose top left is at 300, 400
    // on the screen, the menu starts at 300, 420. popup() returns at once, so no nested event loop
    // runs inside the click.
    QObject::connect(change, &QAbstractButton::clicked, menu,
                     [menu, change] { menu->popup(change->mapToGlobal(QPoint(0, change->height()))); });
    layout->addWidget(change);
    return row;
}

// Returns the bordered card and hands its column back through the second argument. The card has no
// parent until the caller adds it to m_content.
RoundedBox *makeSectionCard(const QString &id, QVBoxLayout **column)
{
    auto *card = new RoundedBox(Qt::transparent, 11);
    card->setObjectName(id);
    card->setOutline(DSColor::hairline());
    *column = new QVBoxLayout(card);
    (*column)->setContentsMargins(13, 13, 13, 13); // inside the outline
    (*column)->setSpacing(7);
    return card;
}

// The object name is set just for notes whose caller passes one.
QLabel *wrappedNote(const QString &text, const QColor &color, QWidget *parent, const QString &id = QString())
{
    QLabel *label = makeWrappedLabel(text, designFont(11), color, parent);
    if (!id.isEmpty())
        label->setObjectName(id);
    return label;
}

} // namespace

// The preferences store receives the accounts selected at this moment, or an empty list when there
// is no accounts store. The initialiser reads the parameter and not m_accounts, so it does not
// depend on the order of the members.
BatchPrefsSheet::BatchPrefsSheet(AccountsStore *accounts, std::shared_ptr<VideoService> video, std::function<void()> onDone,
                                 bool scriptedMode, QWidget *parent)
    : Sheet(parent)
    , m_accounts(accounts)
    , m_store(std::make_shared<BatchPrefsStore>(accounts ? selectedAccounts(accounts->accounts(), accounts->selection())
                                                         : QList<TPAccount>(),
                                                std::move(video)))
    , m_onDone(std::move(onDone))
    , m_scriptedMode(scriptedMode)
{
    setObjectName(QStringLiteral("bprefs.sheet"));
    setWindowTitle(QStringLiteral("批量设生成偏好"));
    // The sheet is destroyed on closing, possibly during an apply, which is why runApply() works
    // from its own copies.
    setAttribute(Qt::WA_DeleteOnClose);
    // Just the width is fixed; rebuild() fits the height to the content.
    setFixedWidth(640);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 22, 20);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(makeLabel(QStringLiteral("批量设生成偏好"), 15, QFont::Bold, DSColor::ink(), this));
    // Written once and counts the accounts given to the store. The apply button counts the
    // eligible ones, so the two numbers can differ.
    auto *count = makeLabel(QStringLiteral("应用到已选的 ") + QString::number(m_store->accounts().size()) + QStringLiteral(" 个账号"),
                            11, QFont::Normal, DSColor::inkMuted(), this);
    count->setObjectName(QStringLiteral("bprefs.sheet.count"));
    header->addWidget(count);
    header->addStretch(1);
    auto *close = roundCloseButton(QStringLiteral("bprefs.sheet.close"), this);
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    column->addLayout(header);

    // The part that rebuild() empties. Anything that must survive a redraw, such as the footer's
    // buttons and their connections, belongs outside it.
    m_content = new QVBoxLayout;
    m_content->setSpacing(9);
    column->addLayout(m_content);

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(0, 8, 0, 0);
    footer->setSpacing(9);
    auto *cancel = cancelButtonLabel(this);
    cancel->setObjectName(QStringLiteral("bprefs.cancel"));
    cancel->setFixedWidth(197);
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    footer->addWidget(cancel);
    // The caption stays blank until rebuild() sets it together with the button's state.
    m_apply = Buttons::make(QString(), actionLook(true), QStringLiteral("bprefs.apply"), this);
    m_apply->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_apply->setFixedHeight(40);
    connect(m_apply, &QAbstractButton::clicked, this, &BatchPrefsSheet::startApply);
    footer->addWidget(m_apply, 1);
    column->addLayout(footer);

    // With three signals in one turn, the first sets the flag and posts the call, and the other
    // two return early. The sheet is the context, so the connection ends with it even if a running
    // apply keeps the store alive.
    connect(m_store.get(), &BatchPrefsStore::changed, this, [this] {
        // Coalesced: one rebuild per turn, however many fields changed.
        if (m_rebuildQueued)
            return;
        m_rebuildQueued = true;
        // Queued because the signal may come from a click on a control that rebuild() is about to
        // remove; the click's handlers return first. A call still pending when the sheet is
        // destroyed is dropped.
        QMetaObject::invokeMethod(this, [this] {
            // Cleared before the redraw, so a change raised during rebuild() queues another one
            // and is not lost.
            m_rebuildQueued = false;
            rebuild();
        }, Qt::QueuedConnection);
    });
    // Drawn directly, since a queued rebuild would leave the content empty until control returns
    // to the event loop.
    rebuild();
    spawn(m_store->load(), "BatchPrefsSheet.load");
}

// From here on the guard handed to runApply() reports the sheet as gone.
BatchPrefsSheet::~BatchPrefsSheet()
{
    m_lifetime.end();
}

// Builds a segmented control over text keys and reports the chosen key, not its index. For video,
// scene and keep with scene current, segment 1 is marked, and a click on the third segment calls
// choose with keep. currentKey has to be one of the listed keys, or indexOf() gives -1.
QWidget *BatchPrefsSheet::makeChoiceControl(const QString &prefix, const QList<std::pair<QString, QString>> &keysAndLabels,
                                            const QString &currentKey, std::function<void(const QString &)> choose)
{
    auto *control = new SegmentedControl;
    control->setObjectName(prefix + QStringLiteral(".choice"));
    control->setFont(designFont(11.5));
    control->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The sheet is made anew from the store's choice, once it is made.
    control->setWaitsForOwner(true);
    // A value to pick, read as options rather than tabs.
    control->setChoicesAreOptions(true);
    QStringList keys;
    for (const auto &[key, label] : keysAndLabels) {
        // The list's size before the append is the new segment's index, so this line has to stay
        // ahead of it.
        control->addSegment(label, int(keys.size()), prefix + QLatin1Char('.') + key);
        keys.append(key);
    }
    control->setCurrent(int(keys.indexOf(currentKey)));
    // Connected after setCurrent(), so marking the present value cannot be taken for a user's
    // choice. The keys are captured by copy because the list is local.
    connect(control, &SegmentedControl::chosen, this, [choose, keys](int index) { choose(keys.at(index)); });
    return control;
}

void BatchPrefsSheet::addAvatarSection()
{
    QVBoxLayout *column = nullptr;
    auto *card = makeSectionCard(QStringLiteral("bprefs.avatar.section"), &column);
    auto *titleRow = new QHBoxLayout;
    auto *title = makeLabel(QStringLiteral("数字人 / 声音"), 12.5, QFont::DemiBold, DSColor::ink(), card);
    // Both sections use this title width, so their controls line up.
    title->setFixedWidth(90);
    titleRow->addWidget(title);
    // The callbacks live in widgets and hold the store weakly, so a leftover control cannot
    // prolong its life.
    std::weak_ptr<BatchPrefsStore> weak = m_store;
    titleRow->addWidget(makeChoiceControl(QStringLiteral("bprefs.avatar"),
                                          {{QStringLiteral("own"), QStringLiteral("各用各的(推荐)")},
                                           {QStringLiteral("unified"), QStringLiteral("统一用一个")}},
                                          avatarKey(m_store->avatarChoice()), [weak](const QString &key) {
                                              // If the store is gone the click does nothing.
                                              if (const auto store = weak.lock())
                                                  store->setAvatarChoice(key == QLatin1String("own") ? AvatarChoice::own
                                                                                                   : AvatarChoice::unified);
                                          }));
    titleRow->addStretch(1);
    column->addLayout(titleRow);
    const bool unified = m_store->avatarChoice() == AvatarChoice::unified;
    column->addWidget(wrappedNote(unified ? QStringLiteral("所有账号统一换成同一个数字人,声音跟随其默认音色")
                                          : QStringLiteral("各号用自己绑定的数字人和默认声音 · 没数字人的号会被列出来单独处理"),
                                  DSColor::inkMuted(), card));
    if (unified) {
        // There are three outcomes: no ready avatar gives a warning, a chosen one gives the picker
        // row, and ready avatars without a choice give neither.
        if (m_store->readyAvatars().isEmpty()) {
            column->addWidget(wrappedNote(QStringLiteral("还没有就绪的数字人,先在数字资产里做一个"), DSColor::warning(), card,
                                          QStringLiteral("bprefs.avatar.empty")));
        } else if (const auto avatar = m_store->chosenAvatar()) {
            QList<PickerOption> options;
            for (const auto &item : m_store->readyAvatars()) {
                // Copied out of the loop because the callback runs long after the item reference
                // has ended.
                const quint64 id = item.id;
                options.append({QStringLiteral("bprefs.avatar.opt.") + QString::number(id), avatarOptionTitle(item), [weak, id] {
                                     if (const auto store = weak.lock())
                                         store->setChosenAvatarId(id);
                                 }});
            }
            // The status test decides just the caption's colour: 4 gives the success colour, any
            // other value the warning one.
            column->addWidget(makePickerRow(QStringLiteral("bprefs.avatar"),
                                            new GradientTile(avatar->id, QSize(30, 40), 6), avatarOptionTitle(*avatar),
                                            avatarOptionCaption(*avatar), avatar->status == 4, options));
        }
    }
    m_content->addWidget(card);
}

// Draws the choice row and then one body for the current choice. Video and scene offer a picker,
// keep has just a note.
void BatchPrefsSheet::addReferenceSection()
{
    QVBoxLayout *column = nullptr;
    auto *card = makeSectionCard(QStringLiteral("bprefs.ref.section"), &column);
    auto *titleRow = new QHBoxLayout;
    auto *title = makeLabel(QStringLiteral("默认参考"), 12.5, QFont::DemiBold, DSColor::ink(), card);
    title->setFixedWidth(90);
    titleRow->addWidget(title);
    std::weak_ptr<BatchPrefsStore> weak = m_store;
    titleRow->addWidget(makeChoiceControl(QStringLiteral("bprefs.ref"),
                                          {{QStringLiteral("video"), QStringLiteral("统一一条参考视频")},
                                           {QStringLiteral("scene"), QStringLiteral("统一一张场景图")},
                                           {QStringLiteral("keep"), QStringLiteral("保留各自的")}},
                                          refKey(m_store->refChoice()), [weak](const QString &key) {
                                              const auto store = weak.lock();
                                              if (!store)
                                                  return;
                                              // The reverse of refKey(): a key that is neither
                                              // scene nor keep counts as video, just as refKey()
                                              // falls back to video.
                                              store->setRefChoice(key == QLatin1String("scene")  ? RefChoice::scene
                                                                  : key == QLatin1String("keep") ? RefChoice::keep
                                                                                                 : RefChoice::video);
                                          }));
    titleRow->addStretch(1);
    column->addLayout(titleRow);
    switch (m_store->refChoice()) {
    case RefChoice::video:
        // As with the avatars, an empty list gives a warning, and a list without a selected entry
        // adds no row.
        if (m_store->refVideos().isEmpty()) {
            column->addWidget(wrappedNote(QStringLiteral("还没有就绪的参考视频,先在任一账号里贴一条链接"), DSColor::warning(), card,
                                          QStringLiteral("bprefs.ref.video.empty")));
        } else if (const auto ref = m_store->selectedRefVideo()) {
            QList<PickerOption> options;
            for (const auto &item : m_store->refVideos()) {
                const quint64 id = item.id;
                options.append({QStringLiteral("bprefs.ref.video.opt.") + QString::number(id), refVideoOptionTitle(item), [weak, id] {
                                     if (const auto store = weak.lock())
                                         store->setChosenRefVideoId(id);
                                 }});
            }
            // The cover is optional; the thumbnail also gets a seed made from the video's id. Here
            // status 1 gives the success colour.
            column->addWidget(makePickerRow(QStringLiteral("bprefs.ref.video"),
                                            new SquareThumb(m_scriptedMode, ref->coverURL.value_or(QString()), thumbnailSeed(ref->id), std::nullopt),
                                            refVideoOptionTitle(*ref), refVideoOptionCaption(*ref), ref->status == 1, options));
        }
        break;
    case RefChoice::scene:
        if (m_store->scenes().isEmpty()) {
            column->addWidget(wrappedNote(QStringLiteral("还没有可用的场景图"), DSColor::warning(), card,
                                          QStringLiteral("bprefs.ref.scene.empty")));
        } else if (const auto scene = m_store->selectedScene()) {
            QList<PickerOption> options;
            for (const auto &entry : m_store->scenes()) {
                // Scenes are selected by the entry's own key, while the object name uses the
                // number of the item inside it. The callback has to pass the key.
                const QString key = entry.id();
                options.append({QStringLiteral("bprefs.ref.scene.opt.") + QString::number(entry.item.id), sceneOptionTitle(entry.item),
                                [weak, key] {
                                    if (const auto store = weak.lock())
                                        store->setSelectedSceneKey(key);
                                }});
            }
            // Refers into scene, which lives to the end of this branch.
            const SceneItem &item = scene->item;
            // The colour test runs the other way round from the video row: status 1 gives the
            // warning colour and anything else the success one. A missing status counts as 0, and
            // 0 is not 1, so it shows as success.
            column->addWidget(makePickerRow(QStringLiteral("bprefs.ref.scene"),
                                            new SceneThumb(item.url.value_or(QString()), thumbnailSeed(item.id), m_scriptedMode),
                                            sceneOptionTitle(item), standardizeStatusText(item.standardizeStatus),
                                            item.standardizeStatus.value_or(0) != 1, options));
        }
        break;
    case RefChoice::keep:
        column->addWidget(wrappedNote(QStringLiteral("每个号保留它现在设的参考视频/场景图,不做改动"), DSColor::inkMuted(), card));
        break;
    }
    m_content->addWidget(card);
}

void BatchPrefsSheet::rebuild()
{
    // A choice made from the keyboard keeps the keyboard on it.
    const KeyboardFocus::KeepPlace keepPlace(this);
    // Runs after keepPlace has been made, so the focused control still exists when its place is
    // noted.
    clearLayout(m_content);
    // Counted outside the branches because the button below needs it during the load as well.
    const int eligible = int(m_store->eligibleAccounts().size());
    // While loading, a placeholder stands in for both sections, so they are not drawn from lists
    // that are still being read.
    if (m_store->loading()) {
        auto *loading = makeLabel(QStringLiteral("正在读这批账号的素材与偏好…"), 12, QFont::Normal, DSColor::inkTertiary(), nullptr);
        loading->setObjectName(QStringLiteral("bprefs.loading"));
        loading->setAlignment(Qt::AlignCenter);
        loading->setMinimumHeight(80);
        m_content->addWidget(loading);
    } else {
        addAvatarSection();
        addReferenceSection();
        if (const auto skip = m_store->skipLine()) {
            // A local copy of the style, so the heavier weight and darker ink affect this band
            // alone.
            NoticeBand::Style style = NoticeBand::Style::inCard();
            style.weight = QFont::Medium;
            style.ink = DSColor::warningDeep();
            auto *banner = new NoticeBand(NoticeBand::Kind::warning, QStringLiteral("bprefs.skip.band"), style);
            banner->setText(*skip);
            // The label inside the band gets its own object name, and screen readers get the full
            // text as its name and the number of skipped accounts as its description.
            QLabel *text = banner->textLabel();
            text->setObjectName(QStringLiteral("bprefs.skip"));
            text->setAccessibleName(*skip);
            text->setAccessibleDescription(QStringLiteral("跳过 ") + QString::number(m_store->skippedAccounts().size())
                                           + QStringLiteral(" 个"));
            m_content->addWidget(banner);
        }
        // A run with failures leaves the sheet open, and this line then tells the outcome, in the
        // danger colour if at least one account failed.
        if (const auto result = m_store->resultLine()) {
            QLabel *line = makeWrappedLabel(*result, designFont(11),
                                            m_store->lastFailedCount() > 0 ? DSColor::danger() : DSColor::inkTertiary(),
                                            nullptr);
            line->setObjectName(QStringLiteral("bprefs.result"));
            m_content->addWidget(line);
        }
    }
    const QString countText = QStringLiteral("应用到 ") + QString::number(eligible) + QStringLiteral(" 个号");
    // With 3 eligible accounts the button reads 应用到 3 个号. It is enabled when nothing is loading or
    // being applied and at least one account is eligible.
    setPrimaryState(m_apply, m_store->applying() ? QStringLiteral("应用中…") : countText,
                    !m_store->applying() && !m_store->loading() && eligible > 0);
    // Keeps the count available to screen readers while the caption shows the running state.
    m_apply->setAccessibleDescription(countText);
    // The width is fixed, so this changes the height to suit the new content.
    adjustSize();
}

void BatchPrefsSheet::startApply()
{
    // Tested again here because the button's state follows the store through a queued rebuild, and
    // a second click could arrive before it is disabled.
    if (m_store->applying() || m_store->loading())
        return;
    spawn(runApply(m_store, m_accounts, m_onDone, m_lifetime.guard(), this), "BatchPrefsSheet.apply");
}

// Takes all it needs as parameters, which are copied into the coroutine's frame, and reads no
// member of the sheet. The plain sheet pointer may be used just after sheetAlive has been tested.
QCoro::Task<void> BatchPrefsSheet::runApply(std::shared_ptr<BatchPrefsStore> store, QPointer<AccountsStore> accounts,
                                            std::function<void()> onDone, Lifetime::Guard sheetAlive, BatchPrefsSheet *sheet)
{
    // The shared pointer in this frame keeps the store alive through the wait, even if the sheet
    // is deleted.
    co_await store->apply();
    // A single failure ends here: the selection stays, the callback is not called and the sheet
    // remains open for another try.
    if (store->lastFailedCount() != 0)
        co_return;
    if (accounts) {
        // Iterates over a copy, since toggling changes the selection itself. It is read now rather
        // than at opening, so ids selected meanwhile are toggled too: 4 and 9 selected means one
        // toggle for each.
        const auto selected = accounts->selection();
        for (const quint64 id : selected)
            accounts->toggleSelection(id);
        // Called after the toggles, so the caller finds the selection already updated. Without an
        // accounts store the callback is skipped, but the sheet still closes below.
        if (onDone)
            onDone();
    }
    if (sheetAlive)
        sheet->accept();
}

// The callback and scriptedMode come in the opposite order to the constructor's. The sheet deletes
// itself on closing, so the returned pointer must not be used after that.
QDialog *presentBatchPrefsSheet(QWidget *parent, AccountsStore *accounts, std::shared_ptr<VideoService> video,
                                bool scriptedMode, std::function<void()> onDone)
{
    return openWindowModal(new BatchPrefsSheet(accounts, std::move(video), std::move(onDone), scriptedMode, parent));
}
