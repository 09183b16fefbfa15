/*
 * Drives two real pairs of store and section over fake services and judges them by widget names,
 * accessible texts, button states and the fake's log of calls. A typical test fills the service's
 * lists for an id, spawns a store request, lets Settle run the pending work and has the section
 * refresh before it looks for widgets. Gates on the service keep a request in flight, so that
 * loading and busy states can be seen; a release lets it finish. Gates and list contents must
 * therefore be set before the step they are meant to affect.
 */
#include "FakeAvatarServices.h"

#include "avatars/AvatarMaterialParts.h"
#include "avatars/AvatarOutfitsSection.h"
#include "avatars/AvatarOutfitsStore.h"
#include "avatars/AvatarSetsSection.h"
#include "avatars/AvatarSetsStore.h"
#include "client/DSColor.h"
#include "ui/LabelButton.h"
#include "client/Spawn.h"
#include "support/ButtonKeys.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QAbstractButton>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using namespace AvatarsTest;

namespace {

// The first set is the default and ids start at 10, so three sets carry 10, 11 and 12. The delete
// test relies on this when it expects id 11 from row 1.
QList<TriviewSet> triviews(int count)
{
    QList<TriviewSet> list;
    for (int i = 0; i < count; ++i)
        list.append(triview(10 + i, i == 0, QStringLiteral("2024-03-05 10:00:00")));
    return list;
}

// The first outfit is the default one, so row 0 has no set-default control and row 1 is the first
// that can be pressed to change the default.
QList<AvatarOutfit> outfits(int count)
{
    QList<AvatarOutfit> list;
    for (int i = 0; i < count; ++i)
        list.append(outfit(20 + i, i == 0));
    return list;
}

// Searches the whole tree below root, not just its direct children; root itself is not matched.
// Hidden widgets count as well, so a negative check demands that the widget is gone from the tree,
// not that it is merely out of sight.
bool present(QWidget *root, const QString &name)
{
    return !root->findChildren<QWidget *>(name).isEmpty();
}

// A section over its store over a fake service; actions counts the
// section's add (or pick) requests.
template<class Service, class Store, class Section>
struct SectionView
{
    // The members are built in the order they are declared: the store takes the service and the
    // section takes a pointer to the store. Destruction runs the other way, so the section goes
    // while its store still exists. Reordering the fields would break both.
    SectionView()
        : service(std::make_shared<Service>())
        , store(service)
        , section(&store, false)
    {
        // The lambda keeps this, so a view has to stay where it was built and must not be copied
        // or moved.
        QObject::connect(&section, &Section::addRequested, &section, [this] { ++actions; });
        section.resize(560, 800);
        section.show();
    }
    // Runs one load and draws the outcome. If the service's gate is held, the request is still
    // waiting when this returns and the section shows that state instead of a result.
    void load(quint64 id = 1)
    {
        spawn(store.load(id), "test.load");
        Settle::runPending();
        section.refreshNow();
    }
    // Shared with the store and kept here too, so a test can change lists and gates or count calls
    // after the store was built.
    std::shared_ptr<Service> service;
    Store store;
    Section section;
    int actions = 0;
};

using SetsView = SectionView<FakeSets, AvatarSetsStore, AvatarSetsSection>;
using OutfitsView = SectionView<FakeOutfits, AvatarOutfitsStore, AvatarOutfitsSection>;

} // namespace

// The material sets and outfits sections of the materials sheet: which
// state shows, the limits of their add cards, busy locks and texts.
class TestMaterialSections final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void texts()
    {
        // Texts are compared whole. The limits written into them, 10 sets here and 5 outfits
        // below, are the same ones the add card tests check, so a changed limit has to be changed
        // in both places.
        QCOMPARE(setsGateText(), QStringLiteral("上半身正面 + 上半身左斜 + 上半身右斜 · 单张 ≤50MB · 免费 · 最多 10 套 · 传完自动处理，就绪即可选用"));
        QCOMPARE(setsFooterText(3), QStringLiteral("共 3 套 · 到底了"));
        // Without a detail the word stands alone, with no separator left behind it.
        QCOMPARE(setUploadingText(QString()), QStringLiteral("上传中"));
        QCOMPARE(setUploadingText(QStringLiteral("正在上传三张照片")), QStringLiteral("上传中 · 正在上传三张照片"));
        QCOMPARE(outfitAddCaption(), QStringLiteral("免费 · ≤50MB · 仅作身形与服装参考，人脸以认证三张为准"));
        QCOMPARE(outfitCountText(3), QStringLiteral("3 / 5 套"));
    }

    // The detail joins up to two parts, the upload day and the note for the default outfit. The
    // separator appears when both are there, and a part that is missing leaves nothing behind.
    void outfitDetail_data()
    {
        QTest::addColumn<QString>("createdAt");
        QTest::addColumn<bool>("isDefault");
        QTest::addColumn<QString>("detail");
        // The two dated rows sit near both ends of the day and must both read 03-05. Moving the
        // first forward by a minute would give 03-06, and moving the second back by more than an
        // hour would give 03-04, so a time zone shift would show up here.
        QTest::newRow("dated") << "2023-03-05 23:59:00" << false << "03-05 上传";
        QTest::newRow("dated default") << "2023-03-05 01:00:00" << true << "03-05 上传 · 生成时未指定就用这套";
        QTest::newRow("undated") << "" << false << "";
        // Text that is no date is dropped, not shown raw, while the default note stays.
        QTest::newRow("unparsable default") << "yesterday" << true << "生成时未指定就用这套";
    }
    void outfitDetail()
    {
        QFETCH(QString, createdAt);
        QFETCH(bool, isDefault);
        QFETCH(QString, detail);
        AvatarOutfit o = outfit(1, isDefault);
        o.createdAt = createdAt;
        QCOMPARE(outfitRowDetail(o), detail);
    }

    // Loading without rows shows the placeholder; loading with rows keeps
    // them; a failed load replaces kept rows by the error card (footer
    // stays); no sets is the empty card.
    void setsStates()
    {
        SetsView v;
        QVERIFY(present(&v.section, QStringLiteral("asheet.empty")));
        v.service->lists[1] = triviews(3);
        // The gate stays on until the retry further down. releaseAll lets the waiting request go,
        // but the reload that follows is held again, which is what makes loading without rows and
        // loading with rows both visible.
        v.service->gates.hold = true;
        spawn(v.store.load(1), "test.load");
        Settle::runPending();
        v.section.refreshNow();
        QVERIFY(present(&v.section, QStringLiteral("asheet.loading")));
        v.service->gates.releaseAll();
        Settle::runPending();
        v.section.refreshNow();
        QVERIFY(!present(&v.section, QStringLiteral("asheet.loading")));
        // Three sets give rows 0 to 2, so finding index 2 shows that the last one was drawn too.
        QVERIFY(present(&v.section, QStringLiteral("asheet.set.2")));
        QCOMPARE(findByName(&v.section, QStringLiteral("asheet.sets.footer"))->accessibleDescription(),
                 QStringLiteral("共 3 套 · 到底了"));

        spawn(v.store.reload(), "test.reload");
        Settle::runPending();
        v.section.refreshNow();
        QVERIFY(!present(&v.section, QStringLiteral("asheet.loading")));
        QVERIFY(present(&v.section, QStringLiteral("asheet.set.0")));

        // Set while the reload is already waiting. The fake settles its answer after the gate, so
        // it is this held read that fails once it is released.
        v.service->listError = APIError::network(QStringLiteral("offline"));
        v.service->gates.releaseAll();
        Settle::runPending();
        v.section.refreshNow();
        QVERIFY(present(&v.section, QStringLiteral("asheet.error")));
        QVERIFY(!present(&v.section, QStringLiteral("asheet.set.0")));
        QVERIFY(present(&v.section, QStringLiteral("asheet.sets.footer")));

        // Retry reads again.
        v.service->gates.hold = false;
        // The error has to be cleared, and the gate opened, before the click. Otherwise the new
        // read would fail again or be left waiting, and row 0 could not come back.
        v.service->listError.reset();
        // Counted right before the click, so the comparison below shows that one press sends one
        // request, not two.
        const auto before = v.service->calls.size();
        findByName<QAbstractButton>(&v.section, QStringLiteral("asheet.error.retry"))->click();
        Settle::runPending();
        v.section.refreshNow();
        QCOMPARE(v.service->calls.size(), before + 1);
        QVERIFY(present(&v.section, QStringLiteral("asheet.set.0")));

        // An entry with an empty list is a successful read of nothing, not a failure. Loading it
        // under another id also shows that the rows of id 1 do not linger.
        v.service->lists[2] = {};
        v.load(2);
        QVERIFY(present(&v.section, QStringLiteral("asheet.empty")));
        QVERIFY(!present(&v.section, QStringLiteral("asheet.sets.footer")));
        QVERIFY(!present(&v.section, QStringLiteral("asheet.sets.gate")));
    }

    // A failure text that equals the card's title must not be repeated beneath it. The test
    // branches on the text the store keeps in its phase: if it is the title's wording, the message
    // line has to be absent, otherwise the line has to carry that text.
    void setsErrorTitleOnce()
    {
        SetsView v;
        v.service->listError = APIError::business(1, QStringLiteral("素材套没读出来，网络好像不太稳"));
        v.load();
        if (v.store.phase().text == QStringLiteral("素材套没读出来，网络好像不太稳"))
            QVERIFY(!present(&v.section, QStringLiteral("asheet.error.msg")));
        else
            QCOMPARE(findByName(&v.section, QStringLiteral("asheet.error.msg"))->accessibleDescription(),
                     v.store.phase().text);
    }

    // The limit is 10 sets. With 9 the card is open; with 10 it is closed and its description says
    // why. With 9 and an upload running it is closed as well but keeps its normal wording, because
    // the limit is not the reason.
    void setsLimit_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("uploading");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("value");
        QTest::newRow("9") << 9 << false << true << "新增一套（3 张上半身照）";
        QTest::newRow("10") << 10 << false << false << "最多 10 套,删一套再加";
        QTest::newRow("9 uploading") << 9 << true << false << "新增一套（3 张上半身照）";
    }
    void setsLimit()
    {
        QFETCH(int, count);
        QFETCH(bool, uploading);
        QFETCH(bool, enabled);
        QFETCH(QString, value);
        SetsView v;
        v.service->lists[1] = triviews(count);
        v.load();
        // The section is told about the upload directly here, while the outfits' hint comes from
        // the store's own add. The text is passed even when uploading is false, so those rows also
        // show that a text alone brings out no hint.
        v.section.setUploading(uploading, QStringLiteral("正在上传三张照片"));
        v.section.refreshNow();
        auto *add = findByName<QAbstractButton>(&v.section, QStringLiteral("asheet.sets.add"));
        QVERIFY(add);
        QCOMPARE(add->isEnabled(), enabled);
        QCOMPARE(add->accessibleDescription(), value);
        QCOMPARE(present(&v.section, QStringLiteral("asheet.uploading")), uploading);
        if (uploading)
            QCOMPARE(findByName<QLabel>(&v.section, QStringLiteral("asheet.uploading.text"))->text(),
                     QStringLiteral("上传中 · 正在上传三张照片"));
    }

    // The empty card's upload stays usable while an upload runs.
    void emptyCardUploadWhileUploading()
    {
        // Nothing is loaded, because a section over a fresh store already shows the empty card.
        SetsView v;
        v.section.setUploading(true, QString());
        v.section.refreshNow();
        auto *upload = findByName<QAbstractButton>(&v.section, QStringLiteral("asheet.empty.upload"));
        QVERIFY(upload && upload->isEnabled());
        upload->click();
        // A disabled button ignores click(), so the count shows that the press got through to the
        // owner.
        QCOMPARE(v.actions, 1);
    }

    // While a set-default runs every row's buttons are locked; a delete
    // asks for confirmation without any request.
    void setsBusyLockAndDeleteRequest()
    {
        SetsView v;
        v.service->lists[1] = triviews(3);
        v.load();
        auto *remove = findByName<QAbstractButton>(&v.section, QStringLiteral("asheet.set.1.delete"));
        remove->click();
        QVERIFY(v.store.pendingDelete());
        QCOMPARE(v.store.pendingDelete()->id, quint64(11));
        // The logged calls are joined into one string, so a delete is found by substring wherever
        // it stands in the log.
        QVERIFY(!v.service->calls.join(QLatin1Char(',')).contains(QStringLiteral("delete")));
        // The pending delete is dropped first, so that the lock checked below comes from the
        // set-default alone.
        v.store.cancelDelete();

        // Holding the request keeps the store busy for as long as the checks need. Without the
        // gate, runPending would finish it before the section is drawn.
        v.service->gates.hold = true;
        findByName<QAbstractButton>(&v.section, QStringLiteral("asheet.set.1.default"))->click();
        Settle::runPending();
        v.section.refreshNow();
        QVERIFY(v.store.busyRow());
        // The lock covers all three rows, the default row 0 and the untouched row 2 included, and
        // not just row 1, whose button was pressed.
        for (int i = 0; i < 3; ++i) {
            auto *locked = findByName<LabelButton>(&v.section, QStringLiteral("asheet.set.%1.delete").arg(i));
            QVERIFY(!locked->isEnabled());
            // "删除" keeps its colours while locked.
            QCOMPARE(locked->drawnOpacity(), 1.0);
            QCOMPARE(locked->look().text, DSColor::inkSecondary());
        }
        // Unlike the delete button, this one changes its text colour while locked. The drawn
        // opacity still has to be 1.0, so the greying comes from the colour and not from fading
        // the whole button.
        auto *setDefault = findByName<LabelButton>(&v.section, QStringLiteral("asheet.set.2.default"));
        QVERIFY(!setDefault->isEnabled());
        QCOMPARE(setDefault->look().text, DSColor::inkFaint());
        QCOMPARE(setDefault->drawnOpacity(), 1.0);
        // The default row has no set-default control.
        QVERIFY(!present(&v.section, QStringLiteral("asheet.set.0.default")));
        // The hold goes off before the release, so that a request following the set-default runs
        // through and does not wait at the gate again.
        v.service->gates.hold = false;
        v.service->gates.releaseAll();
        Settle::runPending();
    }

    void setRowPhases()
    {
        SetsView v;
        TriviewSet processing = triview(30);
        processing.triviewURL.clear();
        processing.frontURL = QStringLiteral("https://cdn.example/p.jpg");
        v.service->lists[1] = {triview(10, true)};
        v.load();
        auto *row = findByName(&v.section, QStringLiteral("asheet.set.0"));
        QVERIFY(row);
        // Rows are counted from 1 for the user but from 0 in widget names, so asheet.set.0 reads 套
        // 1.
        QCOMPARE(row->accessibleName(), QStringLiteral("套 1"));
        QCOMPARE(row->accessibleDescription(), QStringLiteral("就绪"));
        QVERIFY(present(&v.section, QStringLiteral("asheet.set.0.badge")));
    }

    void outfitsStates()
    {
        OutfitsView v;
        QVERIFY(present(&v.section, QStringLiteral("asheet.outfit.empty")));
        // With no outfits the count label is absent, yet the section still tells the count through
        // its own accessible description.
        QCOMPARE(v.section.accessibleDescription(), QStringLiteral("0 / 5 套"));
        QVERIFY(!present(&v.section, QStringLiteral("asheet.outfit.count")));
        QVERIFY(present(&v.section, QStringLiteral("asheet.outfit.reject")));
        v.service->lists[1] = outfits(3);
        v.service->gates.hold = true;
        spawn(v.store.load(1), "test.load");
        Settle::runPending();
        v.section.refreshNow();
        QVERIFY(present(&v.section, QStringLiteral("asheet.outfit.loading")));
        v.service->gates.releaseAll();
        Settle::runPending();
        v.section.refreshNow();
        QCOMPARE(findByName(&v.section, QStringLiteral("asheet.outfit.count"))->accessibleDescription(),
                 QStringLiteral("3 / 5 套"));
        QCOMPARE(findByName(&v.section, QStringLiteral("asheet.outfit.row.0"))->accessibleDescription(),
                 QStringLiteral("默认"));
        QCOMPARE(findByName(&v.section, QStringLiteral("asheet.outfit.row.1"))->accessibleDescription(),
                 QStringLiteral("就绪"));
        // Row 0 is the default already and offers no way to become it; the others do.
        QVERIFY(!present(&v.section, QStringLiteral("asheet.outfit.row.0.default")));
        QVERIFY(present(&v.section, QStringLiteral("asheet.outfit.row.2.default")));
        QVERIFY(present(&v.section, QStringLiteral("asheet.outfit.row.2.thumb")));

        // A failed read with outfits kept shows the error block.
        spawn(v.store.reload(), "test.reload");
        // The gate is still held from the first load, so this reload waits and the earlier rows
        // stay on view.
        Settle::runPending();
        v.section.refreshNow();
        QVERIFY(present(&v.section, QStringLiteral("asheet.outfit.row.0")));
        // Taking the entry away makes the waiting read fail. An entry with an empty list would
        // instead count as having no outfits and lead to the empty card.
        v.service->lists.remove(1);
        v.service->gates.releaseAll();
        Settle::runPending();
        v.section.refreshNow();
        QVERIFY(present(&v.section, QStringLiteral("asheet.outfit.error")));
        QVERIFY(!present(&v.section, QStringLiteral("asheet.outfit.row.0")));
        QVERIFY(present(&v.section, QStringLiteral("asheet.outfit.reject")));
        v.service->gates.hold = false;
    }

    // The limit is 5 outfits: with 4 the card is open, with 5 it is closed and its description
    // names the limit.
    void outfitsLimit_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("value");
        QTest::newRow("4") << 4 << true << "新增服装套 · 只传 1 张全身正面照";
        QTest::newRow("5") << 5 << false << "已达 5 套上限 · 请先删除旧的";
    }
    void outfitsLimit()
    {
        QFETCH(int, count);
        QFETCH(bool, enabled);
        QFETCH(QString, value);
        OutfitsView v;
        v.service->lists[1] = outfits(count);
        v.load();
        auto *add = findByName<DashedAddCard>(&v.section, QStringLiteral("asheet.outfit.add"));
        QVERIFY(add);
        QCOMPARE(add->isEnabled(), enabled);
        QCOMPARE(add->accessibleDescription(), value);
        // The caption changes along with the description: the photo requirements while there is
        // room, the limit message once it is reached.
        QCOMPARE(add->caption(), enabled ? outfitAddCaption() : outfitLimitMessage());
        if (enabled) {
            add->click();
            QCOMPARE(v.actions, 1);
        }
    }

    // A running set-default locks every row and the add card without an
    // uploading hint; an add shows the hint and greys the empty card's button.
    void outfitsBusy()
    {
        OutfitsView v;
        v.service->lists[1] = outfits(2);
        v.load();
        // Set after the load, which has to finish first so that there are rows to press.
        v.service->gates.hold = true;
        findByName<QAbstractButton>(&v.section, QStringLiteral("asheet.outfit.row.1.default"))->click();
        Settle::runPending();
        v.section.refreshNow();
        QVERIFY(!findByName<QAbstractButton>(&v.section, QStringLiteral("asheet.outfit.add"))->isEnabled());
        auto *locked = findByName<LabelButton>(&v.section, QStringLiteral("asheet.outfit.row.0.delete"));
        QVERIFY(!locked->isEnabled());
        QCOMPARE(locked->drawnOpacity(), 1.0);
        QCOMPARE(locked->look().fill, QColor(242, 242, 247));
        QVERIFY(!present(&v.section, QStringLiteral("asheet.outfit.uploading")));
        // A delete request while busy changes nothing.
        QVERIFY(!v.store.requestDelete(v.store.outfits().at(0)));
        // The hold is still on, so a request started after the first release would wait in its
        // turn. The second round lets that one finish too.
        v.service->gates.releaseAll();
        Settle::runPending();
        v.service->gates.releaseAll();
        Settle::runPending();

        OutfitsView empty;
        empty.service->lists[1] = {};
        empty.load();
        empty.service->gates.hold = true;
        // The held add keeps the upload running while the section is drawn, which brings out the
        // hint.
        spawn(empty.store.add(QStringLiteral("/tmp/x.png"), QString()), "test.add");
        Settle::runPending();
        empty.section.refreshNow();
        QVERIFY(present(&empty.section, QStringLiteral("asheet.outfit.uploading")));
        // This is the opposite of the sets' empty card, whose upload button stays enabled during
        // an upload.
        QVERIFY(!findByName<QAbstractButton>(&empty.section, QStringLiteral("asheet.outfit.empty.upload"))->isEnabled());
        empty.service->gates.hold = false;
        empty.service->gates.releaseAll();
        Settle::runPending();
    }

    // The outfits' error card reads the list again, as the sets' does; a
    // card whose store went away reads nothing.
    void errorCardRetry()
    {
        OutfitsView v;
        // No list was set for id 1, so this load fails and leaves the error card to press.
        v.load(1);
        QVERIFY(present(&v.section, QStringLiteral("asheet.outfit.error")));
        v.service->lists[1] = outfits(2);
        const auto before = v.service->calls.size();
        findByName<QAbstractButton>(&v.section, QStringLiteral("asheet.outfit.error.retry"))->click();
        Settle::runPending();
        v.section.refreshNow();
        QCOMPARE(v.service->calls.size(), before + 1);
        QVERIFY(present(&v.section, QStringLiteral("asheet.outfit.row.0")));

        // The store sits in a unique_ptr so that it can be destroyed underneath the card. The
        // service is held separately, so its calls can still be counted afterwards.
        auto service = std::make_shared<FakeOutfits>();
        auto store = std::make_unique<AvatarOutfitsStore>(service);
        spawn(store->load(1), "test.load");
        Settle::runPending();
        QWidget host;
        QWidget *card = materialErrorCard(QStringLiteral("x.error"), QStringLiteral("读取失败"), QStringLiteral("offline"),
                                          store.get(), &host);
        auto *retry = findByName<QAbstractButton>(card, QStringLiteral("x.error.retry"));
        const auto loaded = service->calls.size();
        // A first press while the store lives shows that the button works. Without it, the
        // unchanged count after the reset could just as well come from a dead button.
        retry->click();
        Settle::runPending();
        QCOMPARE(service->calls.size(), loaded + 1);
        store.reset();
        Settle::runPending();
        retry->click();
        Settle::runPending();
        QCOMPARE(service->calls.size(), loaded + 1);
        QCOMPARE(liveSpawnedTasks(), 0);
    }

    // "再想想" and "确认删除" each tell the owner once.
    void addCardsAnswerReturnAndSpace_data()
    {
        // Both cards go through the same key rows; the name in a row decides which section the
        // test builds.
        addPressKeyRows({QStringLiteral("asheet.sets.add"), QStringLiteral("asheet.outfit.add")});
    }

    // The dashed add cards are pressed by Return, Enter and Space alike.
    void addCardsAnswerReturnAndSpace()
    {
        QFETCH(QString, name);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        // Takes a plain QWidget, so it serves both section types. The card has to be enabled
        // first, since a disabled one would give no clicks whatever the key.
        const auto pressed = [&](QWidget *section) {
            auto *card = findByName<QAbstractButton>(section, name);
            QVERIFY(card && card->isEnabled());
            QCOMPARE(clicksFromKey(card, key, modifiers), 1);
        };
        // Two items are below both limits, so either card is open. The checks ask for one click
        // from the key and then for one request from the section.
        if (name.startsWith(QLatin1String("asheet.sets"))) {
            SetsView v;
            v.service->lists[1] = triviews(2);
            v.load();
            pressed(&v.section);
            QCOMPARE(v.actions, 1);
        } else {
            OutfitsView v;
            v.service->lists[1] = outfits(2);
            v.load();
            pressed(&v.section);
            QCOMPARE(v.actions, 1);
        }
    }

    void deleteConfirmButtons()
    {
        // The host is declared before its child on the stack, so the child is destroyed first and
        // detaches itself. In the other order the host would delete an object it does not own.
        QWidget host;
        host.resize(600, 600);
        MaterialDeleteConfirm confirm(QStringLiteral("x.deleteConfirm"), 320, &host);
        QSignalSpy cancelled(&confirm, &MaterialDeleteConfirm::cancelled);
        QSignalSpy confirmed(&confirm, &MaterialDeleteConfirm::confirmed);
        confirm.present(QStringLiteral("删除「套 1」？"), QStringLiteral("删了不能恢复"));
        host.show();
        findByName<QAbstractButton>(&confirm, QStringLiteral("x.deleteConfirm.cancel"))->click();
        QCOMPARE(cancelled.count(), 1);
        QCOMPARE(confirmed.count(), 0);
        // The dialog is not presented again, and both counters run on: cancelled has to stay at 1
        // while confirmed goes from 0 to 1.
        findByName<QAbstractButton>(&confirm, QStringLiteral("x.deleteConfirm.confirm"))->click();
        QCOMPARE(cancelled.count(), 1);
        QCOMPARE(confirmed.count(), 1);
    }

    void destroyedWhileLoading()
    {
        // The service outlives the inner scope, so its gates can still be examined after the store
        // is gone.
        auto service = std::make_shared<FakeSets>();
        service->gates.hold = true;
        service->lists[1] = triviews(2);
        {
            AvatarSetsStore store(service);
            // Declared after the store and therefore destroyed before it, the usual order. The
            // second half of the test turns it round.
            AvatarSetsSection section(&store, false);
            spawn(store.load(1), "test.load");
            Settle::runPending();
            QCOMPARE(service->gates.heldCount(), 1);
        }
        Settle::runPending();
        // The load went with its store.
        QCOMPARE(service->gates.heldCount(), 0);
        QCOMPARE(service->gates.inFlight, 0);
        // Nothing should be waiting by now; releasing and settling once more shows that no
        // leftover of the load resumes.
        service->gates.releaseAll();
        Settle::runPending();
        auto outfitsService = std::make_shared<FakeOutfits>();
        outfitsService->gates.hold = true;
        {
            auto store = std::make_unique<AvatarOutfitsStore>(outfitsService);
            AvatarOutfitsSection section(store.get(), {});
            spawn(store->load(1), "test.load");
            Settle::runPending();
            QCOMPARE(outfitsService->gates.heldCount(), 1);
            // The store goes first while the section still points at it, so the section has to
            // cope with losing its store, both now and in its own destructor.
            store.reset();
            Settle::runPending();
        }
        // The load went with its store, before the section that showed it.
        QCOMPARE(outfitsService->gates.heldCount(), 0);
        QCOMPARE(outfitsService->gates.inFlight, 0);
        outfitsService->gates.releaseAll();
        Settle::runPending();
        QCOMPARE(liveSpawnedTasks(), 0);
    }
};

TESSARAN_TEST_MAIN(TestMaterialSections)
#include "tst_materialsections.moc"
