// The baseline of bench_startup: the smallest Qt Widgets program that shows
// text as the client does, a window of the client's default content size
// (1200 x 780) with one line of text, the sign-in page's first one
// ("Quellit" and its edition, "企业版"), built as the sign-in page builds it:
// the application's font drawn unhinted (as the client's set-up makes it),
// each part a plain-text label in the design font at its size, weight and
// colour (the edition without the capsule the page draws behind it), in a
// row 11 apart at the page's brand inset. A window without text never reads
// the font configuration nor lays out or draws a glyph, which every program
// that shows a word pays before its first frame. Built with the client's
// compiler flags, linking Qt Widgets only. It reports its first frame
// through the same opt-in diagnostic as the client (TESSARAN_STARTUP_TRACE,
// shell/StartupTrace).

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "shell/LoginView.h"
#include "shell/StartupTrace.h"
#include "ui/PlainLabel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    useUnhintedApplicationFont();
    QWidget window;
    window.resize(1200, 780);
    auto *line = new QWidget(&window);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(11);
    row->addWidget(makePlainLabel(QStringLiteral("Quellit"), designFont(19, QFont::ExtraBold), DSColor::ink(), line), 0,
                   Qt::AlignVCenter);
    row->addWidget(makePlainLabel(QStringLiteral("企业版"), designFont(11, QFont::Bold), DSColor::brandDeep(), line), 0,
                   Qt::AlignVCenter);
    // Sized to its text before the window shows, at the sign-in page's brand
    // inset, as the page places its brand column.
    line->adjustSize();
    line->move(LoginView::brandInsetLeft, LoginView::brandInsetTop);
    StartupTrace::watchFirstFrame(&window);
    window.show();
    return app.exec();
}
