// Decoding one envelope that holds a page of 5,000 accounts (about 1.5 MB)
// through the shared envelope and record readers, on the wall clock, 20 runs,
// the first one too. Target: at least 100 MB/s, judged on the median run's
// time (the slowest run is printed).

#include "accounts/TPAccount.h"
#include "client/APIClient.h"
#include "BenchMeasure.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

constexpr int kAccounts = 5000;

// About 300 bytes of JSON per account: every required field, the optional
// texts most accounts have, and the persona fields on every third account.
QJsonObject accountJson(int id)
{
    QJsonObject o{{QStringLiteral("id"), 7000000000LL + id},
                  {QStringLiteral("nickname"), QStringLiteral("林晓的美食日记%1").arg(id)},
                  {QStringLiteral("avatar"), QStringLiteral("https://p3.douyinpic.com/img/a%1.jpeg").arg(id)},
                  {QStringLiteral("fans_count"), 128000 + id},
                  {QStringLiteral("status"), 3},
                  {QStringLiteral("video_count"), 128},
                  {QStringLiteral("vip_expiry_time"), 1735660800000LL + id},
                  {QStringLiteral("is_vip"), true},
                  {QStringLiteral("child_tag_name"), QStringLiteral("美食探店")},
                  {QStringLiteral("sec_user_id"), QStringLiteral("MS4wLjABAAAA%1").arg(id)},
                  {QStringLiteral("today_output_count"), id % 4}};
    if (id % 3 == 0) {
        o.insert(QStringLiteral("persona_mode"), 2);
        o.insert(QStringLiteral("persona_source_tpa_id"), 901);
        o.insert(QStringLiteral("persona_source_nickname"), QStringLiteral("深夜食堂君"));
    }
    return o;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QJsonArray list;
    for (int i = 0; i < kAccounts; ++i)
        list.append(accountJson(i));
    const QJsonObject envelope{{QStringLiteral("code"), 0},
                               {QStringLiteral("msg"), QString()},
                               {QStringLiteral("data"), QJsonObject{{QStringLiteral("total"), kAccounts}, {QStringLiteral("list"), list}}}};
    const QByteArray bytes = QJsonDocument(envelope).toJson(QJsonDocument::Compact);
    const double megabytes = double(bytes.size()) / 1e6;

    Bench::Report report;
    bool whole = true;
    QList<double> times;
    for (int run = 0; run < 20; ++run) {
        TPAccountPage page;
        const double ms = Bench::wallMs([&] { page = APIClient::unwrap<TPAccountPage>(bytes); });
        times.append(ms);
        whole = whole && page.list.size() == kAccounts && page.list.last().id == 7000000000ULL + kAccounts - 1;
        std::printf("run %d: %.2f MB in %.2f ms = %.0f MB/s (%d accounts)\n", run, megabytes, ms, megabytes / (ms / 1e3),
                    int(page.list.size()));
    }
    report.check("every page decoded whole", whole);
    std::printf("decode rate: median run %.0f MB/s, slowest run %.0f MB/s\n", megabytes / (Bench::median(times) / 1e3),
                megabytes / (Bench::worst(times) / 1e3));
    // 100 MB/s is this page in megabytes * 10 ms.
    report.time("page decode (target from 100 MB/s)", times, megabytes * 10);
    return report.finish();
}
