#include "assets/AssetsStore.h"
#include "avatars/AudioRecorder.h"
#include "avatars/AvatarAssetsSheet.h"
#include "avatars/AvatarGridView.h"
#include "avatars/AvatarOutfitsStore.h"
#include "avatars/AvatarSetsStore.h"
#include "avatars/AvatarTileView.h"
#include "avatars/TriviewFilePicker.h"
#include "avatars/VoicePreviewPlayer.h"
#include "scripted/MockCopywritingService.h"
#include "scripted/MockVideoService.h"
#include "support/FakeClock.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Playing does nothing, and the factories that create it ignore the URL and the events, so no
// sound is produced and no playback event is reported.
class SilentPlayback final : public VoicePlayback
{
public:
    void play() override {}
};

// Answers the request inside the call itself, so recording can start without a system prompt or a
// wait for a later event.
class GrantedMicrophone final : public MicrophoneAccess
{
public:
    MicrophoneAuthorization status() const override { return MicrophoneAuthorization::authorized; }
    void request(std::function<void(bool)> answer) override { answer(true); }
};

} // namespace

// The avatar tab on the scripted back-end, the way an operator goes through
// it: avatars 11 to 15, the materials sheet of 15 with a recorded voice, a
// three-photo set and an outfit added, made default and deleted, and the
// new-avatar note.
class TestAvatarsScripted final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void operatorRoad()
    {
        // Declared first because the options, the store and the sheet's parts all take its
        // address; locals are destroyed in reverse order, so the clock goes last.
        FakeClock clock;
        MockVideoService::Options options;
        options.clock = &clock;
        auto service = MockVideoService::create(options);
        // The copywriting mock gets the system clock, so advancing the fake clock moves the store
        // but not that service.
        AssetsStore store(service, nullptr, MockCopywritingService::create(&Clock::system()), &clock);
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath(QStringLiteral("takes")));
        auto sets = std::make_shared<AvatarSetsStore>(service);
        // Becomes null by itself when the sheet is destroyed, which is how the end of the scenario
        // detects that it closed.
        QPointer<AvatarAssetsSheet> sheet;
        // Captures locals by reference, which holds because the grid that keeps this callback is
        // declared after them and so is destroyed before them.
        auto open = [&](QWidget *parent, AssetsStore *s, std::shared_ptr<AvatarSetsStore> setsStore, quint64 id,
                        AvatarAssetsSheet::Focus focus) -> QDialog * {
            AvatarAssetsSheet::Parts parts;
            parts.picker = std::make_unique<MockTriviewFilePicker>(dir.path());
            parts.recorder = std::make_shared<StubAudioRecorder>(dir.filePath(QStringLiteral("takes")));
            parts.microphone = std::make_shared<GrantedMicrophone>();
            parts.player = std::make_unique<VoicePreviewPlayer>(
                [](const QUrl &, VoicePlayback::Events) { return std::make_unique<SilentPlayback>(); });
            parts.outfits = std::make_shared<AvatarOutfitsStore>(service);
            // Reports 12 for whatever URL it is given, so no media has to be decoded.
            parts.duration = [](const QUrl &) { return std::optional<qint64>(12); };
            parts.clock = &clock;
            parts.scriptedMode = false;
            auto *created = new AvatarAssetsSheet(s, std::move(setsStore), id, focus, std::move(parts), parent);
            // Without this attribute closing would only hide the dialog, and the later wait for
            // `sheet` to turn null would time out.
            created->setAttribute(Qt::WA_DeleteOnClose);
            created->show();
            sheet = created;
            return created;
        };
        auto player = std::make_unique<VoicePreviewPlayer>(
            [](const QUrl &, VoicePlayback::Events) { return std::make_unique<SilentPlayback>(); });
        AvatarGridView grid(&store, false, nullptr, std::move(player), sets, open);
        grid.resize(1200, 900);
        grid.show();
        QTRY_COMPARE(grid.tiles().size(), 5);
        QList<quint64> ids;
        for (const AvatarTile &tile : grid.tiles())
            ids.append(tile.id);
        QCOMPARE(ids, (QList<quint64>{11, 12, 13, 14, 15}));
        // Card object names use the position in the grid, not the avatar id: among 11 to 15, id 15
        // sits at index 4, so the names below start with "avatar.card.4".
        const int at15 = int(ids.indexOf(15));
        // The tile list and the card widgets are separate, so five entries in the list don't prove
        // that this card exists yet.
        QTRY_VERIFY(grid.tile(at15));
        QCOMPARE(findByName(grid.tile(at15), QStringLiteral("avatar.card.%1.state").arg(at15))->accessibleDescription(),
                 QStringLiteral("待完善"));
        QTRY_VERIFY(findByName(grid.tile(0), QStringLiteral("avatar.triview.badge")));

        findByName<QAbstractButton>(&grid, QStringLiteral("avatar.card.%1.manage").arg(at15))->click();
        QTRY_VERIFY(sheet);
        QCOMPARE(sheet->avatarId(), quint64(15));
        // The starting count is read only once the sets have loaded; a count taken earlier could
        // be too low and spoil the "one more" check below.
        QTRY_VERIFY(sets->phase().kind == AvatarSetsStore::Phase::Kind::loaded);
        const qsizetype setsBefore = sets->sets().size();

        // A recording uploads and ends "音色已就绪".
        auto click = [&](const QString &name) {
            // QAbstractButton::click() does nothing on a disabled button, so the state is checked
            // first and the failure message carries the button's name.
            auto *button = findByName<QAbstractButton>(sheet, name);
            QVERIFY2(button && button->isEnabled(), qPrintable(name));
            button->click();
        };
        auto status = [&] { return findByName(sheet, QStringLiteral("asheet.status"))->accessibleDescription(); };
        click(QStringLiteral("asheet.voice.record"));
        QTRY_VERIFY(sheet->isRecording());
        // The same button stops the recording, and stopping is what starts the upload. The busy
        // phase is checked before the clock is advanced, while it can still be seen.
        click(QStringLiteral("asheet.voice.record"));
        QTRY_VERIFY(store.upload().kind == UploadKind::voice && store.upload().phase.isBusy());
        QVERIFY(sheet->isBusy());
        QVERIFY(clock.advanceUntil([&] { return !store.upload().phase.isBusy(); }, 500, 120000));
        QTRY_COMPARE(status(), QStringLiteral("ok:音色已就绪"));
        // The recorder was given this folder, so an empty listing shows that no take is left
        // behind after the upload.
        QCOMPARE(QDir(dir.filePath(QStringLiteral("takes"))).entryList(QDir::Files), QStringList());

        // Three photos add a set.
        click(QStringLiteral("asheet.triview.pick"));
        // Picked photos are numbered from 0, so the entry ending in 2 is the third and the pick is
        // complete.
        QTRY_VERIFY(findByName(sheet, QStringLiteral("asheet.triview.picked.2")));
        click(QStringLiteral("asheet.triview.upload"));
        QTRY_VERIFY(store.upload().phase.isBusy() || store.upload().phase.kind == UploadPhase::Kind::ready);
        QVERIFY(clock.advanceUntil([&] { return !store.upload().phase.isBusy(); }, 500, 120000));
        // The list of sets can grow later than the upload ends, so it has its own wait. Each QTRY
        // attempt advances fake time, and the event loop runs between attempts.
        QTRY_VERIFY(clock.advanceUntil([&] { return sets->sets().size() == setsBefore + 1; }, 100, 5000));
        QTRY_COMPARE(sets->sets().size(), setsBefore + 1);

        // An outfit is added, made default and deleted.
        AvatarOutfitsStore *outfits = sheet->outfits();
        const qsizetype outfitsBefore = outfits->outfits().size();
        QTRY_VERIFY(findByName(sheet, QStringLiteral("asheet.outfit.add")));
        // The first pass waits for outfitsBefore + 1 outfits and the second for outfitsBefore + 2.
        // Waiting for the store to be idle as well keeps the next click from landing during a
        // running change.
        for (int added = 1; added <= 2; ++added) {
            QTRY_VERIFY(findByName<QAbstractButton>(sheet, QStringLiteral("asheet.outfit.add"))->isEnabled());
            click(QStringLiteral("asheet.outfit.add"));
            QTRY_VERIFY(clock.advanceUntil(
                [&] { return outfits->outfits().size() == outfitsBefore + added && !outfits->isBusy(); }, 100, 10000));
        }
        // Rows count from 0, so with one outfit at the start there are now three, and the last is
        // row 2, which is outfitsBefore + 1.
        QTRY_VERIFY(findByName(sheet, QStringLiteral("asheet.outfit.row.%1").arg(outfitsBefore + 1)));
        int nonDefault = -1;
        // There is no break, so the last outfit that isn't the default is taken.
        for (int i = 0; i < outfits->outfits().size(); ++i) {
            if (!outfits->outfits().at(i).isDefault)
                nonDefault = i;
        }
        QVERIFY(nonDefault >= 0);
        // The id is kept because a position can stop pointing at the same outfit once the list
        // changes.
        const quint64 chosen = outfits->outfits().at(nonDefault).id;
        click(QStringLiteral("asheet.outfit.row.%1.default").arg(nonDefault));
        QTRY_VERIFY(clock.advanceUntil(
            [&] {
                for (const AvatarOutfit &o : outfits->outfits()) {
                    if (o.id == chosen)
                        return o.isDefault && !outfits->isBusy();
                }
                return false;
            },
            100, 10000));
        // Once what the change set going has run, the choice still stands.
        Settle::drain();
        // Row names need a position, so it is looked up again from the id after the default has
        // changed.
        int index = -1;
        for (int i = 0; i < outfits->outfits().size(); ++i) {
            if (outfits->outfits().at(i).id == chosen)
                index = i;
        }
        QVERIFY(index >= 0);
        QVERIFY(outfits->outfits().at(index).isDefault);
        QTRY_VERIFY(findByName(sheet, QStringLiteral("asheet.outfit.row.%1.delete").arg(index)));
        click(QStringLiteral("asheet.outfit.row.%1.delete").arg(index));
        QTRY_VERIFY(findByName(sheet, QStringLiteral("asheet.outfit.deleteConfirm"))->isVisible());
        click(QStringLiteral("asheet.outfit.deleteConfirm.confirm"));
        // Done only when the id is gone from the list and the store is idle; an outfit that merely
        // lost its default mark would not pass.
        QTRY_VERIFY(clock.advanceUntil(
            [&] {
                for (const AvatarOutfit &o : outfits->outfits()) {
                    if (o.id == chosen)
                        return false;
                }
                return !outfits->isBusy();
            },
            100, 10000));

        click(QStringLiteral("asheet.done"));
        QTRY_VERIFY(!sheet);

        // "+ 新建数字人" shows the note.
        QAbstractButton *card = nullptr;
        // The name alone may match more than one button, so the one on the grid's canvas that
        // isn't hidden within the grid is chosen.
        for (QAbstractButton *b : grid.findChildren<QAbstractButton *>(QStringLiteral("avatar.new"))) {
            if (b->isVisibleTo(&grid) && b->parentWidget()->objectName() == QStringLiteral("avatar.grid.canvas"))
                card = b;
        }
        QVERIFY(card);
        card->click();
        QTRY_VERIFY(grid.note());
        QVERIFY(findByName(grid.note(), QStringLiteral("avatar.new.note")));
    }
};

TESSARAN_TEST_MAIN(TestAvatarsScripted)
#include "tst_avatarsscripted.moc"
