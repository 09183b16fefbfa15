/*
 * Builds the columns of fixed text that the outputs screen shows while loading, when a list is
 * empty and at its foot, and asks the user for a download folder. Each column builder creates a
 * host widget under the given parent, lays a centred column in it and fills it from the text
 * functions, so wording can change without touching the layout. The chooser comes in two steps:
 * one function sets the dialog up, the other runs it and hands back the path. Nothing here keeps
 * state between calls.
 */
#include "outputs/OutputNotes.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/ActivityIndicator.h"
#include "ui/BareLayout.h"
#include "ui/FolderDialog.h"
#include "ui/WrappedLabel.h"

#include <QFileDialog>
#include <QLabel>
#include <QVBoxLayout>

namespace OutputNotes {

QString loadingTitle()
{
    return QStringLiteral("正在加载成片…");
}

QString loadingHint()
{
    return QStringLiteral("正在把服务器上的成片和本地下载记录对上,通常几秒钟。");
}

QString emptyTitle(OutputTab tab)
{
    return tab == OutputTab::Today ? QStringLiteral("今天还没有合成好的成片") : QStringLiteral("还没有合成好的成片");
}

QString emptyHint()
{
    return QStringLiteral("去「批次工作台」把段抽满意,点「本批次全部合成」;合成完会自动落到这里。");
}

QString emptyAfterword()
{
    return QStringLiteral("成片无 BGM / 字幕,下载后用剪辑软件后期,再发各平台。");
}

QStringList footerTexts()
{
    // makeFooterNotes reads these by position, 0 to 2, and gives each its own size or shade, so
    // the order and the number of entries must change together with it.
    return {QStringLiteral("成片无 BGM / 字幕"), QStringLiteral("下载后用剪辑软件后期,再发各平台"),
            QStringLiteral("V2 · 平台授权后在此直接排期自动发布")};
}

namespace {

QVBoxLayout *centredColumn(QWidget *host, int spacing)
{
    auto *column = bareColumn(host, spacing);
    column->setAlignment(Qt::AlignCenter);
    return column;
}

QLabel *centredText(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    QLabel *label = makeWrappedLabel(text, font, color, parent);
    // Centres the lines of a wrapped text inside the label; the column's alignment places the
    // layout, not the lines within a label.
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

} // namespace

QWidget *makeLoadingNotes(QWidget *parent)
{
    auto *host = new QWidget(parent);
    QVBoxLayout *column = centredColumn(host, 8);
    auto *spinner = new ActivityIndicator(14, host);
    spinner->setObjectName(QStringLiteral("output.loading.spinner"));
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    column->addWidget(centredText(loadingTitle(), designFont(13.5, QFont::DemiBold), DSColor::ink(), host));
    column->addWidget(centredText(loadingHint(), designFont(11), DSColor::inkMuted(), host));
    return host;
}

QWidget *makeEmptyNotes(OutputTab tab, QWidget *parent)
{
    auto *host = new QWidget(parent);
    QVBoxLayout *column = centredColumn(host, 8);
    QLabel *title = centredText(emptyTitle(tab), designFont(13.5, QFont::DemiBold), DSColor::ink(), host);
    title->setObjectName(QStringLiteral("output.empty.title"));
    column->addWidget(title);
    column->addWidget(centredText(emptyHint(), designFont(11), DSColor::inkMuted(), host));
    column->addWidget(centredText(emptyAfterword(), designFont(11), DSColor::inkFaint(), host));
    return host;
}

QWidget *makeFooterNotes(QWidget *parent)
{
    auto *host = new QWidget(parent);
    QVBoxLayout *column = centredColumn(host, 5);
    const QStringList texts = footerTexts();
    column->addWidget(centredText(texts.at(0), designFont(12), DSColor::inkMuted(), host));
    column->addWidget(centredText(texts.at(1), designFont(11), DSColor::inkFaint(), host));
    column->addWidget(centredText(texts.at(2), designFont(11), DSColor::inkPale(), host));
    return host;
}

} // namespace OutputNotes

QFileDialog *makeOutputFolderDialog(QWidget *parent)
{
    auto *dialog = new QFileDialog(parent, QStringLiteral("成片下载到哪个文件夹"));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setOption(QFileDialog::ReadOnly, false);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("选这里"));
    return dialog;
}

std::optional<QString> pickOutputFolder(const QStringList &arguments, QWidget *parent)
{
    // Tested before the dialog is built, because a modal chooser would wait for an answer. The
    // caller sees the same empty result as after a cancel.
    if (arguments.contains(QStringLiteral("-uiTestMockLogin")))
        return std::nullopt;
    return runFolderDialog(makeOutputFolderDialog(parent));
}
