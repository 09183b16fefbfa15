#pragma once

#include "avatars/TriviewFilePicker.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QFileDialog;

// What one open panel asks for.
struct OpenPanelOptions
{
    QString title;      // window title
    QString prompt;     // the accept button's label
    QString message;    // shown as the window title here (no message line)
    QStringList filters; // name filters, the first selected
    std::optional<QUrl> directory; // where the panel opens; none: anywhere

    bool operator==(const OpenPanelOptions &) const = default;
};

// The picker of system open panels: modal QFileDialogs of one existing file.
// Image panels start in the test folder of "-uiTestTriviewDir" when there is
// one; "-uiTestTriviewAutoPick" answers the triview and outfit picks without
// a panel.
class PanelTriviewFilePicker final : public TriviewFilePicker
{
public:
    // Runs one panel and answers its file, or none when cancelled.
    using PanelRunner = std::function<std::optional<QUrl>(const OpenPanelOptions &options)>;

    // runner: the modal QFileDialog when empty. arguments: the process's when
    // none.
    explicit PanelTriviewFilePicker(PanelRunner runner = {}, std::optional<QStringList> arguments = std::nullopt);

    std::optional<PickedTriview> pickTriview() override;
    std::optional<QUrl> pickOutfit() override;
    std::optional<QUrl> pickVoice() override;

    static OpenPanelOptions imagePanel(const QString &title, const QString &prompt,
                                    const std::optional<QUrl> &directory);
    static OpenPanelOptions voicePanel();
    // Sets up dialog for options: one existing file, title, accept label,
    // filters, starting folder.
    static void configure(QFileDialog &dialog, const OpenPanelOptions &options);
    // The modal panel.
    static std::optional<QUrl> runPanel(const OpenPanelOptions &options);

private:
    std::optional<QList<QUrl>> autoPick() const;
    std::optional<QUrl> triviewDirectory() const;

    PanelRunner m_runner;
    std::optional<QStringList> m_arguments;
};
