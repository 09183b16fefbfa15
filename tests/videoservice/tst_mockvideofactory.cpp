// The factory in the scripted mode. This program's application sees the
// scripted-mode switches among its arguments (QtTest gets only its own).

#include "MockVideoSupport.h"

#include "client/LaunchArgs.h"
#include "shell/ServiceFactories.h"
#include "support/Settle.h"
#include "support/TestMain.h"

#include <QTest>

#include <vector>

using namespace MockVideoTest;

class TestMockVideoFactory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { Settle::runPending(); }

    void switchesAreReadFromTheProcess()
    {
        QVERIFY(isMockLoginRun());
        const MockVideoService::Options options = MockVideoService::Options::fromProcess();
        QCOMPARE(options.delayMs, 40);
        QVERIFY(options.compositeFail);
        QVERIFY(!options.rerunUnavailable);
        QVERIFY(options.lostAnswers);
        QCOMPARE(options.slowPrefsDelayMs, std::optional<qint64>(700));
        QCOMPARE(options.insufficientAfter, std::nullopt);
        // The switches carry no clock: the factory hands its owner's.
        QCOMPARE(options.clock, nullptr);
    }

    void everyCallMakesAFreshScriptedService()
    {
        FakeClock clock;
        const std::shared_ptr<VideoService> first = makeVideoService(clock, true);
        const std::shared_ptr<VideoService> second = makeVideoService(Clock::system(), true);
        const auto mockFirst = std::dynamic_pointer_cast<MockVideoService>(first);
        const auto mockSecond = std::dynamic_pointer_cast<MockVideoService>(second);
        QVERIFY(mockFirst);
        QVERIFY(mockSecond);
        QVERIFY(mockFirst != mockSecond);
        // Each on the clock its owner hands the factory.
        QCOMPARE(mockFirst->options().clock, &clock);
        QCOMPARE(mockSecond->options().clock, &Clock::system());
        QVERIFY(mockFirst->options().compositeFail);
        QCOMPARE(mockFirst->options().delayMs, 40);

        // The other three interfaces are reached from the same object.
        const auto outfits = std::dynamic_pointer_cast<AvatarOutfitsServing>(first);
        const auto sets = std::dynamic_pointer_cast<AvatarSetsServing>(first);
        const auto uploads = std::dynamic_pointer_cast<AssetsUploading>(first);
        QVERIFY(outfits && sets && uploads);
        const QString file = QStringLiteral("/nonexistent/x.jpg");
        QCOMPARE(await(outfits->addOutfit(11, file, QString())).id, 7301u);
        await(uploads->uploadTriview(11, file, file, file));
        QCOMPARE(await(sets->listSets(11)).at(0).id, 7101u);

        // A change through one is not seen through the other.
        const auto otherOutfits = std::dynamic_pointer_cast<AvatarOutfitsServing>(second);
        QVERIFY(await(otherOutfits->listOutfits(11)).isEmpty());
        QCOMPARE(await(std::dynamic_pointer_cast<AvatarSetsServing>(second)->listSets(11)).at(0).id, 111u);
        QCOMPARE(await(second->fetchTokenBalance()), qint64(5000));
    }
};

int main(int argc, char *argv[])
{
    QTEST_SET_MAIN_SOURCE_PATH
    return TestMain::runWithLaunchFlags<TestMockVideoFactory>(
        argc, argv, {"-uiTestMockLogin", "-uiTestSlowPrefs", "-uiTestCompositeFail", "-uiTestLostAnswers", "-uiTestMockDelayMs", "40"});
}

#include "tst_mockvideofactory.moc"
