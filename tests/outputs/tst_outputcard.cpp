// The output card, its texts and its download area, offscreen.

#include "ui/ProgressBar.h"
#include "client/AvatarPlaceholder.h"
#include "ui/LabelButton.h"
#include "outputs/OutputButtons.h"
#include "outputs/OutputCard.h"
#include "outputs/OutputCardTexts.h"
#include "outputs/OutputDownloadArea.h"
#include "outputs/OutputTextLine.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include <cmath>
#include <limits>

// Lets DownloadState be a column type in the data tables below. The macro has to stand at global
// scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(DownloadState)

namespace {

// A complete item that tests then change in one respect. The address ends in the task id, so t9
// gives a path ending in t9.mp4; the download state stays at its default.
OutputItem sampleItem(const QString &taskId = QStringLiteral("t1"))
{
    OutputItem item;
    item.taskId = taskId;
    item.accountName = QStringLiteral("小王");
    item.title = QStringLiteral("面试官最爱问的五个问题");
    item.seconds = 61;
    item.costSettled = 12345;
    item.compositeURL = QStringLiteral("https://cdn.example/v/") + taskId + QStringLiteral(".mp4");
    item.finishedAtText = QStringLiteral("今天 14:05 合成");
    return item;
}

// One value per state, paired with a name that identifies the failing state when a check inside a
// loop goes wrong.
QList<std::pair<QString, DownloadState>> allStates()
{
    return {{QStringLiteral("idle"), DownloadState::idle()},
            {QStringLiteral("queued"), DownloadState::queued()},
            {QStringLiteral("downloading"), DownloadState::downloading(0.42)},
            {QStringLiteral("paused"), DownloadState::paused(0.3)},
            {QStringLiteral("done"), DownloadState::done(QStringLiteral("/tmp/a.mp4"))},
            {QStringLiteral("failed"), DownloadState::failed(QStringLiteral("网络断了"))}};
}

// Gives the text only when exactly one button has the name. None and several both give the
// placeholder text, so a leftover duplicate fails a comparison with a real title instead of
// passing by chance.
QString buttonTitle(QWidget *root, const QString &id)
{
    const QList<QAbstractButton *> found = root->findChildren<QAbstractButton *>(id);
    return found.size() == 1 ? found.first()->text() : QStringLiteral("<none>");
}

// Hidden widgets count as well, and so do those waiting for deleteLater(). A test that expects a
// widget to be gone may have to deliver the deferred deletes first.
bool exists(QWidget *root, const QString &id)
{
    return !root->findChildren<QWidget *>(id).isEmpty();
}

// The colour at a point of a widget as drawn.
QColor pixel(QWidget *widget, QPoint at)
{
    // grab() renders the widget even when it is not shown, so callers need only give the card a
    // size first.
    return widget->grab().toImage().pixelColor(at);
}

} // namespace

// Cards get their content through setItem(), which takes the item, its position and the
// auto-download flag. The position becomes part of the object names, so position 3 gives
// output.card.3.state, and widgets are looked up by such names after the call. Each test builds
// its own cards, so no state passes from one to another.
class TestOutputCard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void durationText_data()
    {
        // Minutes are not carried into hours: 6000 s is 100 * 60 and gives 100:00, while 3599 s is
        // 59 * 60 + 59 and gives 59:59. Negative values count as 0.
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("negative") << qint64(-5) << QStringLiteral("00:00");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("00:00");
        QTest::newRow("61") << qint64(61) << QStringLiteral("01:01");
        QTest::newRow("3599") << qint64(3599) << QStringLiteral("59:59");
        QTest::newRow("6000") << qint64(6000) << QStringLiteral("100:00");
    }

    void durationText()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(OutputCardTexts::durationText(seconds), text);
        OutputItem item = sampleItem();
        item.seconds = seconds;
        // The subtitle must start with the same text, so the duration on the card and in the
        // player cannot drift apart.
        const auto target = OutputCardTexts::playTarget(item, std::nullopt);
        QVERIFY(target);
        QCOMPARE(target->subtitle, text + QStringLiteral(" · 只在 APP 里看,要留档请用「下载」"));
    }

    void metaText_data()
    {
        QTest::addColumn<qint64>("cost");
        QTest::addColumn<QString>("finish");
        QTest::addColumn<QString>("text");
        // A cost of 0 or less means not settled yet and shows the pending text; 1 is the first
        // amount to be shown. From four digits on the amount is grouped, as 12345 becomes 12,345.
        // An empty finish text is replaced by a general one.
        QTest::newRow("negative") << qint64(-1) << QStringLiteral("今天 14:05 合成")
                                  << QStringLiteral("今天 14:05 合成 · 实扣待结算");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("今天 14:05 合成")
                              << QStringLiteral("今天 14:05 合成 · 实扣待结算");
        QTest::newRow("one") << qint64(1) << QStringLiteral("今天 14:05 合成")
                             << QStringLiteral("今天 14:05 合成 · 实扣 1 词元");
        QTest::newRow("grouped") << qint64(12345) << QStringLiteral("03-07 14:05 合成")
                                 << QStringLiteral("03-07 14:05 合成 · 实扣 12,345 词元");
        QTest::newRow("no finish text") << qint64(0) << QString() << QStringLiteral("已合成 · 实扣待结算");
    }

    void metaText()
    {
        QFETCH(qint64, cost);
        QFETCH(QString, finish);
        QFETCH(QString, text);
        OutputItem item = sampleItem();
        item.costSettled = cost;
        item.finishedAtText = finish;
        QCOMPARE(OutputCardTexts::metaText(item), text);
    }

    // The meta line never follows the download state; its value does.
    void metaLineAcrossStates()
    {
        for (const qint64 cost : {qint64(0), qint64(12345)}) {
            // One card goes through all the states in turn, so text left over from the previous
            // state would be noticed.
            OutputCard card(nullptr, false);
            OutputItem item = sampleItem();
            item.costSettled = cost;
            const QString expected = OutputCardTexts::metaText(item);
            for (const auto &[name, state] : allStates()) {
                item.download = state;
                card.setItem(item, 3, true);
                auto *meta = findByName<QLabel>(&card, QStringLiteral("output.card.3.state"));
                QVERIFY2(meta, qPrintable(name));
                QCOMPARE(meta->text(), expected);
                // The label itself stays the same, so the accessible description is where the
                // download state has to change.
                QCOMPARE(meta->accessibleDescription(), OutputCardTexts::downloadStateText(state));
            }
        }
    }

    void playTarget_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("plays");
        // Only http and https addresses play. The ftp row has a scheme of the wrong kind, and the
        // www row has none at all.
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("ftp") << QStringLiteral("ftp://x/a.mp4") << false;
        QTest::newRow("no scheme") << QStringLiteral("www.x/a.mp4") << false;
        QTest::newRow("https") << QStringLiteral("https://cdn.example/v/t1.mp4") << true;
        QTest::newRow("http") << QStringLiteral("http://cdn.example/v/t1.mp4") << true;
    }

    void playTarget()
    {
        QFETCH(QString, url);
        QFETCH(bool, plays);
        OutputItem item = sampleItem();
        item.compositeURL = url;
        const auto target = OutputCardTexts::playTarget(item, std::nullopt);
        QCOMPARE(target.has_value(), plays);
        // A replacement address changes where the player goes, not whether it plays: an item
        // without a playable address of its own gets no target even with this one.
        const QUrl hole(QStringLiteral("https://10.255.255.1/x.mp4"));
        const auto holed = OutputCardTexts::playTarget(item, hole);
        QCOMPARE(holed.has_value(), plays);
        OutputCard card(nullptr, false);
        card.setItem(item, 0, true);
        QCOMPARE(card.preview()->isEnabled(), plays);
        QCOMPARE(card.preview()->objectName(), QStringLiteral("output.card.0.preview"));
        // Without a target there is nothing to inspect, and reading through an empty optional
        // would be undefined.
        if (!plays)
            return;
        QCOMPARE(target->id, QStringLiteral("composite-t1"));
        QCOMPARE(target->title, QStringLiteral("成片预览"));
        QCOMPARE(target->url, QUrl(url));
        QCOMPARE(holed->url, hole);
        QCOMPARE(holed->id, QStringLiteral("composite-t1"));
    }

    void previewPlays()
    {
        QList<OutputItem> played;
        OutputCard card(nullptr, false);
        QObject::connect(&card, &OutputCard::playRequested, &card,
                         [&](const OutputItem &item) { played.append(item); });
        card.setItem(sampleItem(QStringLiteral("t9")), 0, true);
        // mouseClick() aims at the centre of the widget, so the card gets a real size and is shown
        // before the click.
        card.resize(320, card.sizeHint().height());
        card.show();
        QTest::mouseClick(card.preview(), Qt::LeftButton);
        QCOMPARE(played.size(), 1);
        QCOMPARE(played.first().taskId, QStringLiteral("t9"));
    }

    void downloadPercent_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<int>("percent");
        QTest::addColumn<double>("filled");
        // The percentage is rounded with halves going up: 0.125 is 12.5 and gives 13, 0.995 is
        // 99.5 and gives 100. The bar keeps the exact fraction, limited to the range 0 to 1. NaN
        // and infinity count as 0, so infinity does not show as complete the way 1.7 does.
        QTest::newRow("0") << 0.0 << 0 << 0.0;
        QTest::newRow("-1") << -1.0 << 0 << 0.0;
        QTest::newRow("0.005") << 0.005 << 1 << 0.005;
        QTest::newRow("0.125") << 0.125 << 13 << 0.125;
        QTest::newRow("0.995") << 0.995 << 100 << 0.995;
        QTest::newRow("1.7") << 1.7 << 100 << 1.0;
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << 0 << 0.0;
        QTest::newRow("inf") << std::numeric_limits<double>::infinity() << 0 << 0.0;
    }

    void downloadPercent()
    {
        QFETCH(double, fraction);
        QFETCH(int, percent);
        QFETCH(double, filled);
        QCOMPARE(OutputCardTexts::downloadPercent(fraction), percent);
        // The manager keeps fractions in range; the area still copes.
        ProgressBar bar;
        bar.setFraction(fraction);
        QCOMPARE(bar.fraction(), filled);
        OutputDownloadArea area(nullptr);
        OutputItem item = sampleItem();
        // The area is put in the downloading state first, because its progress bar is used right
        // after.
        item.download = DownloadState::downloading(0.5);
        area.setItem(item, 0, true);
        area.progressBar()->setFraction(fraction);
        QCOMPARE(area.progressBar()->fraction(), filled);
    }

    void stateTexts_data()
    {
        QTest::addColumn<DownloadState>("state");
        QTest::addColumn<QString>("text");
        QTest::newRow("downloading") << DownloadState::downloading(0.42) << QStringLiteral("下载中 42%");
        QTest::newRow("paused") << DownloadState::paused(0.125) << QStringLiteral("已暂停 13%");
        QTest::newRow("done") << DownloadState::done(QStringLiteral("/a")) << QStringLiteral("已下载");
        // The reason given to failed() is left out of this short text; the download area is where
        // it is added, as areaPerState() checks.
        QTest::newRow("failed") << DownloadState::failed(QStringLiteral("断网")) << QStringLiteral("下载失败");
        QTest::newRow("queued") << DownloadState::queued() << QStringLiteral("排队等下载");
        QTest::newRow("idle") << DownloadState::idle() << QStringLiteral("未下载");
    }

    void stateTexts()
    {
        QFETCH(DownloadState, state);
        QFETCH(QString, text);
        QCOMPARE(OutputCardTexts::downloadStateText(state), text);
    }

    void areaPerState_data()
    {
        QTest::addColumn<DownloadState>("state");
        QTest::addColumn<bool>("autoDownload");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("pause");
        QTest::addColumn<bool>("copy");
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("download");
        // Stands in a button column for a button that must be absent, matching what buttonTitle()
        // returns when it finds none.
        const QString none = QStringLiteral("<none>");
        QTest::newRow("idle") << DownloadState::idle() << true << QString() << none << true << none
                              << QStringLiteral("下载");
        QTest::newRow("queued") << DownloadState::queued() << true << QStringLiteral("排队等下载")
                                << QStringLiteral("暂停") << true << none << none;
        QTest::newRow("downloading") << DownloadState::downloading(0.42) << true << QStringLiteral("下载中 42%")
                                     << QStringLiteral("暂停") << true << none << none;
        QTest::newRow("paused") << DownloadState::paused(0.0) << true << QStringLiteral("已暂停 0%")
                                << QStringLiteral("恢复") << true << none << none;
        // The two done rows differ only in the auto-download flag and expect different status
        // texts. They are also the only rows without a copy button.
        QTest::newRow("done auto") << DownloadState::done(QStringLiteral("/a")) << true << QStringLiteral("✓ 已自动下载")
                                   << none << false << QStringLiteral("打开文件夹") << none;
        QTest::newRow("done manual") << DownloadState::done(QStringLiteral("/a")) << false << QStringLiteral("✓ 已下载")
                                     << none << false << QStringLiteral("打开文件夹") << none;
        QTest::newRow("failed") << DownloadState::failed(QStringLiteral("网络断了")) << true
                                << QStringLiteral("下载失败 · 网络断了") << none << true << none
                                << QStringLiteral("重新下载");
        // Without a reason the separator has to go too, leaving the bare failure text.
        QTest::newRow("failed without message") << DownloadState::failed(QString()) << true << QStringLiteral("下载失败")
                                                << none << true << none << QStringLiteral("重新下载");
    }

    void areaPerState()
    {
        QFETCH(DownloadState, state);
        QFETCH(bool, autoDownload);
        QFETCH(QString, status);
        QFETCH(QString, pause);
        QFETCH(bool, copy);
        QFETCH(QString, open);
        QFETCH(QString, download);
        OutputCard card(nullptr, false);
        // Reached from another state: the area is rebuilt for the new one.
        OutputItem item = sampleItem();
        item.download = DownloadState::downloading(0.1);
        // The first pass uses the opposite auto-download flag, so the second call changes both the
        // state and the flag, and a value kept from the first would show.
        card.setItem(item, 4, !autoDownload);
        item.download = state;
        card.setItem(item, 4, autoDownload);
        // Widgets replaced in the area may be waiting for deletion, which normally needs the event
        // loop. Delivering it here keeps the old buttons from being counted by buttonTitle() and
        // exists().
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(card.downloadArea()->statusText(), status);
        QCOMPARE(buttonTitle(&card, QStringLiteral("output.card.4.pause")), pause);
        QCOMPARE(exists(&card, QStringLiteral("output.card.4.copy")), copy);
        if (copy)
            QCOMPARE(buttonTitle(&card, QStringLiteral("output.card.4.copy")), QStringLiteral("复制文案"));
        QCOMPARE(buttonTitle(&card, QStringLiteral("output.card.4.open")), open);
        QCOMPARE(buttonTitle(&card, QStringLiteral("output.card.4.download")), download);
        // No button of the area is ever disabled.
        for (QAbstractButton *button : card.downloadArea()->findChildren<QAbstractButton *>())
            QVERIFY(button->isEnabled());
        // Renamed with the position.
        card.setItem(item, 7, autoDownload);
        QVERIFY(!exists(&card, QStringLiteral("output.card.4.copy")));
        QCOMPARE(exists(&card, QStringLiteral("output.card.7.copy")), copy);
        QCOMPARE(card.objectName(), QStringLiteral("output.card.7"));
        // A done card is drawn fainter, at 0.88, with either value of the auto-download flag; the
        // other states are drawn in full.
        QCOMPARE(card.drawnOpacity(), state.isDone() ? 0.88 : 1.0);
    }

    // Turning auto-download off relabels a done card at once.
    void doneTextFollowsTheSetting()
    {
        OutputCard card(nullptr, false);
        OutputItem item = sampleItem();
        item.download = DownloadState::done(QStringLiteral("/a"));
        card.setItem(item, 0, true);
        QCOMPARE(card.downloadArea()->statusText(), QStringLiteral("✓ 已自动下载"));
        // The item is the same as before and only the flag differs, so a card that skipped equal
        // items without comparing the flag would keep the old text.
        card.setItem(item, 0, false);
        QCOMPARE(card.downloadArea()->statusText(), QStringLiteral("✓ 已下载"));
    }

    // A new fraction moves the bar and the text in place.
    void progressInPlace()
    {
        OutputCard card(nullptr, false);
        OutputItem item = sampleItem();
        item.download = DownloadState::downloading(0.35);
        card.setItem(item, 0, true);
        // The addresses of the button and the bar are kept and compared after the update. A click
        // needs its press and release on the same button, so rebuilding it at each progress report
        // could swallow the click.
        auto *pause = findByName<QAbstractButton>(&card, QStringLiteral("output.card.0.pause"));
        ProgressBar *bar = card.downloadArea()->progressBar();
        item.download = DownloadState::downloading(0.7);
        card.setItem(item, 0, true);
        QCOMPARE(findByName<QAbstractButton>(&card, QStringLiteral("output.card.0.pause")), pause);
        QCOMPARE(card.downloadArea()->progressBar(), bar);
        QCOMPARE(bar->fraction(), 0.7);
        QCOMPARE(card.downloadArea()->statusText(), QStringLiteral("下载中 70%"));
    }

    void accountRow_data()
    {
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<std::optional<QString>>("avatar");
        QTest::addColumn<QString>("shownName");
        QTest::addColumn<QString>("letter");
        QTest::addColumn<bool>("picture");
        // A missing name and an empty one are different cases: the missing one gets a fallback
        // name and the letter 号, the empty one stays blank with no letter. An avatar of two spaces
        // counts as no picture.
        QTest::newRow("missing name") << std::optional<QString>() << std::optional<QString>() << QStringLiteral("未知账号")
                                      << QStringLiteral("号") << false;
        QTest::newRow("empty name") << std::optional<QString>(QString()) << std::optional<QString>()
                                    << QString() << QString() << false;
        QTest::newRow("blank avatar") << std::optional<QString>(QStringLiteral("小王"))
                                      << std::optional<QString>(QStringLiteral("  ")) << QStringLiteral("小王")
                                      << QStringLiteral("小") << false;
        QTest::newRow("picture") << std::optional<QString>(QStringLiteral("小王"))
                                 << std::optional<QString>(QStringLiteral("https://img.example/a.png"))
                                 << QStringLiteral("小王") << QString() << true;
    }

    void accountRow()
    {
        QFETCH(std::optional<QString>, name);
        QFETCH(std::optional<QString>, avatar);
        QFETCH(QString, shownName);
        QFETCH(QString, letter);
        QFETCH(bool, picture);
        OutputItem item = sampleItem();
        item.accountName = name;
        item.avatar = avatar;
        OutputCard card(nullptr, false);
        card.setItem(item, 0, true);
        QCOMPARE(findByName<OutputTextLine>(&card, QStringLiteral("output.account"))->text(), shownName);
        // Read straight after setItem(), with no turn of the event loop between, so it tells that
        // the card chose a picture and not that an image has loaded.
        QCOMPARE(card.hasAvatarPicture(), picture);
        if (!picture)
            QCOMPARE(findByName(&card, QStringLiteral("output.avatar.circle"))->accessibleName(), letter);
    }

    void title()
    {
        OutputCard card(nullptr, false);
        OutputItem item = sampleItem();
        // An empty title is replaced by a fallback text, so the line is not left blank.
        item.title.clear();
        card.setItem(item, 0, true);
        auto *title = findByName<OutputTextLine>(&card, QStringLiteral("output.title"));
        QCOMPARE(title->text(), QStringLiteral("未命名成片"));
        // Five characters repeated 20 times make 100, far more than two lines of 150 pixels can
        // hold, so the text must stop at the second line and end in an ellipsis.
        item.title = QStringLiteral("很长的标题").repeated(20);
        card.setItem(item, 0, true);
        title->resize(150, title->height());
        const QStringList lines = title->shownLines();
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.last().endsWith(QStringLiteral("…")));
    }

    // Placeholder colours follow the position: covers repeat every five
    // cards, avatars every six.
    void gradientsByPosition()
    {
        const auto coverAt = [](int index) {
            OutputCard card(nullptr, false);
            OutputItem item = sampleItem();
            // Without an address the preview shows the placeholder cover, whose colours are what
            // is compared here.
            item.compositeURL.clear();
            card.setItem(item, index, true);
            card.resize(320, card.sizeHint().height());
            return pixel(card.preview(), QPoint(35, 20));
        };
        // Five covers in turn put position 5 back at the colours of 0. The check against position
        // 1 makes sure that the colours vary at all; one fixed colour would pass the first check.
        QCOMPARE(coverAt(0), coverAt(5));
        QVERIFY(coverAt(0) != coverAt(1));
        const auto avatarAt = [](int index) {
            OutputCard card(nullptr, false);
            OutputItem item = sampleItem();
            // An empty name, not a missing one: a missing name would draw the letter 号 in the
            // circle, and the sampled point might then hit the letter instead of the background.
            item.accountName = QString();
            card.setItem(item, index, true);
            card.resize(320, card.sizeHint().height());
            return pixel(findByName(&card, QStringLiteral("output.avatar.circle")), QPoint(8, 8));
        };
        QCOMPARE(avatarAt(0), avatarAt(6));
        QVERIFY(avatarAt(0) != avatarAt(1));
        // The same card moved to another position takes that position's colours.
        OutputCard card(nullptr, false);
        OutputItem item = sampleItem();
        item.compositeURL.clear();
        card.setItem(item, 1, true);
        card.resize(320, card.sizeHint().height());
        // Going from 1 to 5 must change the cover, and since 5 has the colours of 0 the result can
        // be compared with a new card at position 0.
        card.setItem(item, 5, true);
        QCOMPARE(pixel(card.preview(), QPoint(35, 20)), coverAt(0));
    }

    // A card used again for an item at the position it had (its names were
    // taken away when it was dropped) is named again, its parts too.
    void reuseAtTheSamePositionNamesItAgain()
    {
        // Collects the names that carry a position, from the card itself and from the widgets
        // below it, as findChildren() leaves out the card. Names such as output.title have no
        // position and are skipped. Sorting makes two lists comparable whatever the order of the
        // widgets.
        const auto named = [](OutputCard &card) {
            QStringList names;
            if (card.objectName().startsWith(QLatin1String("output.card.")))
                names.append(card.objectName());
            for (QWidget *widget : card.findChildren<QWidget *>()) {
                if (widget->objectName().startsWith(QLatin1String("output.card.")))
                    names.append(widget->objectName());
            }
            names.sort();
            return names;
        };
        OutputCard card(nullptr, false);
        card.setItem(sampleItem(), 3, true);
        const QStringList shown = named(card);
        QVERIFY(shown.contains(QStringLiteral("output.card.3")));
        QVERIFY(shown.size() > 3); // the card, its preview, its state line and the area's buttons
        // Takes the names away by hand, as happens when a card is dropped, so that the next
        // setItem() has to restore them.
        card.setObjectName(QString());
        for (QWidget *widget : card.findChildren<QWidget *>()) {
            if (widget->objectName().startsWith(QLatin1String("output.card.")))
                widget->setObjectName(QString());
        }
        // The position is 3 both before and after, so a card that renamed itself only on a change
        // of position would stay nameless. This call has to come before setItem() to make it start
        // afresh.
        card.prepareForReuse();
        card.setItem(sampleItem(), 3, true);
        QCOMPARE(named(card), shown);
    }

    // A preview drawn once and then handed another position and duration
    // looks as a new card's preview for them does (its drawing is kept
    // between paints).
    void previewFollowsAChangeAfterPainting()
    {
        // Each call ends in a grab, so the preview has really been painted before the next call
        // changes the item. That is what would expose a stored drawing that is not renewed.
        const auto previewOf = [](OutputCard &card, int index, int seconds) {
            OutputItem item = sampleItem();
            item.compositeURL.clear();
            item.seconds = seconds;
            card.setItem(item, index, true);
            card.resize(320, card.sizeHint().height());
            return card.preview()->grab().toImage();
        };
        OutputCard fresh(nullptr, {});
        const QImage expected = previewOf(fresh, 7, 125);
        OutputCard card(nullptr, false);
        const QImage before = previewOf(card, 1, 61);
        // Shows that the two settings look different to begin with. If they looked alike, the
        // comparison that follows would pass even for a preview that never changed.
        QVERIFY(before != expected);
        QCOMPARE(previewOf(card, 7, 125), expected);
        // The same position with another duration.
        OutputCard other(nullptr, {});
        // Here the position stays at 7 and only the duration goes from 61 s to 125 s, so a stored
        // drawing keyed on the position alone would be caught.
        QVERIFY(previewOf(other, 7, 61) != expected);
        QCOMPARE(previewOf(other, 7, 125), expected);
    }
};

TESSARAN_TEST_MAIN(TestOutputCard)
#include "tst_outputcard.moc"
