// The tile model of an avatar card, and the play mark.
#include "avatars/AvatarTile.h"
#include "avatars/PlayTriangle.h"
#include "support/TestMain.h"

#include <QImage>
#include <QTest>

// Lets the enum travel through QTest's data columns and QFETCH, which store values as meta types.
// The macro has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(AvatarTileState)

namespace {

// Sets only id, name and status, so a test that needs another field fills it in itself; id 42
// gives the name "人42".
AvatarCard card(quint64 id, qint64 status)
{
    AvatarCard c;
    c.id = id;
    c.name = QStringLiteral("人%1").arg(id);
    c.status = status;
    return c;
}

} // namespace

class TestAvatarTile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Only 4 is ready and only 5 is failed. The remaining statuses are pending but split by text:
    // 2 and 3 read "待完善", while 0, 1, 6, a negative value and the largest qint64 share "认证中".
    void states_data()
    {
        QTest::addColumn<qint64>("status");
        QTest::addColumn<AvatarTileState>("state");
        QTest::addColumn<QString>("text");
        QTest::newRow("2") << qint64(2) << AvatarTileState::pending << "待完善";
        QTest::newRow("3") << qint64(3) << AvatarTileState::pending << "待完善";
        QTest::newRow("4") << qint64(4) << AvatarTileState::ready << "就绪";
        QTest::newRow("5") << qint64(5) << AvatarTileState::failed << "失败";
        QTest::newRow("0") << qint64(0) << AvatarTileState::pending << "认证中";
        QTest::newRow("1") << qint64(1) << AvatarTileState::pending << "认证中";
        QTest::newRow("6") << qint64(6) << AvatarTileState::pending << "认证中";
        QTest::newRow("-1") << qint64(-1) << AvatarTileState::pending << "认证中";
        QTest::newRow("huge") << std::numeric_limits<qint64>::max() << AvatarTileState::pending << "认证中";
    }

    void states()
    {
        QFETCH(qint64, status);
        QFETCH(AvatarTileState, state);
        QFETCH(QString, text);
        const AvatarTile tile = AvatarTile::fromCard(card(9, status));
        QCOMPARE(tile.state, state);
        QCOMPARE(tile.stateText, text);
    }

    void fields()
    {
        AvatarCard c = card(42, 4);
        c.triviewURL = QStringLiteral("https://t/42");
        c.faceURL = QStringLiteral("https://f/42");
        // Three ids become a usingAccountCount of 3; the tile is checked for the number of
        // accounts, not for their ids.
        c.usedByTpaIds = {1, 2, 3};
        c.missing = {QStringLiteral("15 秒声音")};
        c.isDefault = true;
        // The count alone yields no voice tag: with 7 here and no voiceURL, the tile's voices stay
        // empty.
        c.voiceCount = 7;
        AvatarTile tile = AvatarTile::fromCard(c);
        QCOMPARE(tile.id, quint64(42));
        QCOMPARE(tile.name, QStringLiteral("人42"));
        QCOMPARE(tile.usingAccountCount, qint64(3));
        QCOMPARE(tile.triviewComposite, c.triviewURL);
        QCOMPARE(tile.facePhoto, c.faceURL);
        QCOMPARE(tile.missing, c.missing);
        QVERIFY(tile.voices.isEmpty()); // no voice address

        // The leading space is deliberate input: the expected tag holds c.voiceURL as it is, so
        // the address must arrive untrimmed, in a single default tag with id 0.
        c.voiceURL = QStringLiteral(" https://v/42.m4a");
        tile = AvatarTile::fromCard(c);
        QCOMPARE(tile.voices, (QList<AvatarVoiceTag>{{0, QStringLiteral("默认音色"), true, c.voiceURL}}));
    }

    void tilesKeepOrderAndCount()
    {
        // Ids 3, 1, 2 with mixed statuses would come out differently if the tiles were sorted by
        // id or grouped by state.
        const QList<AvatarCard> cards{card(3, 4), card(1, 5), card(2, 0)};
        const QList<AvatarTile> tiles = avatarTiles(cards);
        QCOMPARE(tiles.size(), 3);
        QCOMPARE(tiles.at(0).id, quint64(3));
        QCOMPARE(tiles.at(1).id, quint64(1));
        QCOMPARE(tiles.at(2).id, quint64(2));
        QVERIFY(avatarTiles({}).isEmpty());
    }

    void playTriangle()
    {
        PlayTriangle mark(QColor(0x7B61FF));
        QCOMPARE(mark.size(), QSize(6, 8));
        QImage image(6, 8, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // Passing DrawChildren alone leaves out the window background, so pixels outside the
        // triangle keep the transparent fill and their alpha can be tested.
        mark.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // Filled near the left edge's middle, empty at the right corners.
        QCOMPARE(image.pixelColor(1, 4).rgb(), QColor(0x7B61FF).rgb());
        QCOMPARE(image.pixelColor(5, 0).alpha(), 0);
        QCOMPARE(image.pixelColor(5, 7).alpha(), 0);
    }
};

TESSARAN_TEST_MAIN(TestAvatarTile)
#include "tst_avatartile.moc"
