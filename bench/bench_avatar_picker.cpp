// The avatar picker sheet, on the private X server (BenchApplication.h), over a loopback back-end listing 300
// ready digital humans: the wall time from the list's arrival to the sheet's
// first frame on screen after it (the tiles of the first batch built, the
// event loop running on to the paint as it does for the user).
// Target: <= 100 ms on the first round of fresh processes (BenchMeasure.h),
// the median and the slowest of five rounds in one process shown beside it.
// Also shown, not judged: the longest turn of the main thread while the
// rest of the tiles are built after the first paint, beside the idle loop.

#include "BenchApplication.h"
#include "BenchMeasure.h"
#include "pickers/AvatarVoiceSheet.h"
#include "pickers/PickerFixture.h"

#include <QApplication>
#include <QJsonArray>
#include <QTest>

#include <cstdio>

namespace {

constexpr double kTargetMs = 100;
constexpr int kAvatars = 300;
constexpr int kRounds = 5;

QJsonObject avatar(quint64 id, const QString &name, const QString &triview)
{
    return QJsonObject{{"id", qint64(id)}, {"name", name}, {"status", 4}, {"is_default", id == 1000},
                       {"triview_url", triview}};
}

} // namespace

class BenchAvatarPicker : public QObject
{
    Q_OBJECT

public:
    QList<double> firstPaints;
    QList<double> longest;
    QList<double> idle;

private Q_SLOTS:
    void firstPaint()
    {
        for (int round = 0; round < Bench::repeats(kRounds); ++round) {
            PickerFixture x;
            x.setUp();
            QJsonArray items;
            for (int i = 0; i < kAvatars; ++i)
                items.append(avatar(1000 + i, QStringLiteral("数字人%1").arg(i),
                                    x.f.api->server.url(QStringLiteral("/covers/%1.png").arg(i)).toString()));
            x.avatarItems = items;
            x.f.backend.prefs.insert(7, LaunchBackend::genPrefs(0, 21, 32, QStringLiteral("video"), 702));
            x.loadRows();
            Bench::settle(50);
            idle.append(Bench::idleLoopGap(300));

            auto *model = new AvatarPickerModel(x.f.store.get(), x.target(), x.f.video);
            // From just before the sheet handles the list's arrival, through
            // the turns that follow, to its next frame on screen.
            Bench::FrameWatch frame;
            bool arrived = false;
            Bench::TurnMeter meter;
            connect(model, &AvatarPickerModel::changed, this, [&] {
                if (!model->loading() && !arrived) {
                    arrived = true;
                    frame.restart();
                    meter.start();
                }
            });
            auto sheet = std::make_unique<AvatarVoiceSheet>(model, [&x] { return x.makeAssets(); }, MaterialsSheetOpener(), false);
            frame.watch(*sheet);
            sheet->show();
            Bench::runUntil([&] { return arrived && frame.frameMs() >= 0; }, 30000);
            QVERIFY(arrived && frame.frameMs() >= 0);
            const double painted = frame.frameMs();
            // The rest of the tiles are built after the paint.
            Bench::settle(500);
            longest.append(meter.stop());
            std::printf("avatar picker, %d avatars: first paint %.1f ms; longest turn %.1f ms, idle loop %.1f ms\n",
                        kAvatars, painted, longest.last(), idle.last());
            firstPaints.append(painted);
            sheet.reset();
            Bench::settle(50);
            x.tearDown();
        }
    }
};

int main(int argc, char *argv[])
{
    BenchApplication app(argc, argv);
    Bench::runFirstUse();
    app.setAttribute(Qt::AA_Use96Dpi, true);
    BenchAvatarPicker bench;
    const int rc = QTest::qExec(&bench, argc, argv);
    Bench::Report report;
    report.firstUse("avatar picker, first paint after the list arrives", bench.firstPaints, kTargetMs);
    QList<double> over;
    for (qsizetype i = 0; i < bench.longest.size(); ++i)
        over.append(bench.longest.at(i) - bench.idle.value(i));
    report.info("avatar picker, longest turn while the tiles are built, over the idle loop", over);
    report.check("avatar picker, every round ran", rc == 0 && bench.firstPaints.size() == Bench::repeats(kRounds));
    return report.finish();
}

#include "bench_avatar_picker.moc"
