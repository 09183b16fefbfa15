// The fonts read on a helper thread while the program starts: however early
// the program ends, the helper is done before the application object goes,
// and a helper never told to read the database does not keep the program
// from ending. Each case runs this program again as a child that goes
// through one way of starting and ending; the sanitizer builds report a
// helper that outlived what it used.
#include "client/DesignFont.h"
#include "shell/FontWarmUp.h"
#include "shell/ProgramSetup.h"
#include "support/SelfAsChild.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QProcessEnvironment>
#include <QTest>

namespace {

constexpr char childVariable[] = "TESSARAN_FONT_WARMUP_CHILD";

// The window's first text, laid out at once on the main thread while the
// helper reads the database: it waits for the database where it needs it.
qreal firstText()
{
    qreal width = 0;
    for (const qreal size : {11, 12, 14, 15, 17, 46})
        width += QFontMetricsF(designFont(size, QFont::Bold)).horizontalAdvance(QStringLiteral("微信扫码登录 Quellit"));
    return width;
}

int runChild(const QByteArray &mode, int argc, char *argv[])
{
    startFontConfigurationWarmUp();
    if (mode == "before-application")
        return 0; // the helper may still be reading the configuration
    QApplication app(argc, argv);
    ProgramSetup::afterApplication();
    if (mode == "database-never-wanted") {
        finishFontConfigurationWarmUp();
        return firstText() > 0 ? 0 : 1;
    }
    const FontDatabaseWarmUp fonts;
    if (mode == "quit-at-once")
        return 0; // the guard, then the application object, go while the helper reads
    finishFontConfigurationWarmUp();
    const qreal width = firstText();
    return width > 0 && !QFontDatabase::families().isEmpty() ? 0 : 1;
}

ChildEnd runAsChild(const QByteArray &mode)
{
    QProcessEnvironment offscreen;
    offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return runSelfAsChild(childVariable, mode, offscreen);
}

} // namespace

class FontWarmUpTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void endsWithTheProgram_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::newRow("text laid out while the helper reads") << QByteArray("first-text");
        QTest::newRow("application object gone while the helper reads") << QByteArray("quit-at-once");
        QTest::newRow("database never wanted") << QByteArray("database-never-wanted");
        QTest::newRow("program ends before its application object") << QByteArray("before-application");
    }

    void endsWithTheProgram()
    {
        QFETCH(QByteArray, mode);
        // A few times over: the helper and the main thread meet at
        // different moments each run.
        for (int run = 0; run < 3; ++run) {
            const ChildEnd end = runAsChild(mode);
            QVERIFY2(end.ended, "the child crashed or did not end within a minute");
            QVERIFY2(end.exitCode == 0, end.err.constData());
            QVERIFY2(!end.err.contains("Sanitizer"), end.err.constData());
        }
    }
};

static int runTests(int argc, char *argv[]) TESSARAN_TEST_MAIN_BODY(FontWarmUpTest)

int main(int argc, char *argv[])
{
    const QByteArray mode = qgetenv(childVariable);
    if (!mode.isEmpty())
        return runChild(mode, argc, argv);
    return runTests(argc, argv);
}

#include "tst_font_warmup.moc"
