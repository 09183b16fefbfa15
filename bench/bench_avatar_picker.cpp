// The avatar picker sheet, offscreen, over a loopback back-end listing 300
// ready digital humans: the time from the list's arrival to the end of the
// sheet's first paint (grid built for the rows in view, then painted).
// Target: 100 ms. Prints the figure of each of five rounds and the slowest;
// exits 1 when the slowest misses the target.

#include "BenchApplication.h"
#include "pickers/AvatarVoiceSheet.h"
#include "pickers/PickerFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTest>

#include <cstdio>

namespace {

constexpr qint64 kTargetMs = 100;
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
    qint64 worst = 0;

private Q_SLOTS:
    void firstPaint()
    {
        for (int round = 0; round < kRounds; ++round) {
            PickerFixture x;
            x.setUp();
            QJsonArray items;
            for (int i = 0; i < kAvatars; ++i)
                items.append(avatar(1000 + i, QStringLiteral("数字人%1").arg(i),
                                    x.f.api->server.url(QStringLiteral("/covers/%1.png").arg(i)).toString()));
            x.avatarItems = items;
            x.f.backend.prefs.insert(7, LaunchBackend::genPrefs(0, 21, 32, QStringLiteral("video"), 702));
            x.loadRows();
            LaunchFixture::settle(50);

            auto *model = new AvatarPickerModel(x.f.store.get(), x.target(), x.f.video);
            // From just before the sheet handles the list's arrival to just
            // after, then the first paint.
            QElapsedTimer timer;
            qint64 built = -1;
            connect(model, &AvatarPickerModel::changed, this, [&] {
                if (!model->loading())
                    timer.start();
            });
            auto sheet = std::make_unique<AvatarVoiceSheet>(model, [&x] { return x.makeAssets(); });
            connect(model, &AvatarPickerModel::changed, this, [&] {
                if (!model->loading() && built < 0)
                    built = timer.elapsed();
            });
            sheet->show();
            QTRY_VERIFY_WITH_TIMEOUT(built >= 0, 30000);
            timer.start();
            sheet->grab();
            const qint64 ms = built + timer.elapsed();
            std::printf("avatar picker, %d avatars: first paint %lld ms\n", kAvatars, static_cast<long long>(ms));
            worst = std::max(worst, ms);
            sheet.reset();
            LaunchFixture::settle(50);
            x.tearDown();
        }
    }
};

int main(int argc, char *argv[])
{
    BenchApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    BenchAvatarPicker bench;
    const int rc = QTest::qExec(&bench, argc, argv);
    const bool met = bench.worst <= kTargetMs;
    std::printf("avatar picker first paint: slowest %lld ms (target %lld ms) %s\n", static_cast<long long>(bench.worst),
                static_cast<long long>(kTargetMs), met ? "met" : "MISSED");
    return rc != 0 ? rc : (met ? 0 : 1);
}

#include "bench_avatar_picker.moc"
