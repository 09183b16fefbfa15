#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QFileDialog;
class QWidget;

// Asking for one scene image (a PNG or JPEG file). Main thread only; none of
// these throws or shows a message of its own.

// Asks for one file: none when nothing was chosen.
using PickSceneFile = std::function<std::optional<QString>()>;

// The per-image limit in MB the pick message names.
inline constexpr int kSceneImageLimitMB = 50;

// The sample scene image of the scripted mode: "sample-scene.png" (540 x 960,
// all #D9CEFF) in the folder "vusk-uitest-scene" of the private temporary
// folder, written once and reused by later calls and runs. None when it
// cannot be written. folder replaces the sample folder (tests).
std::optional<QString> makeSampleSceneFile(const QString &folder = QString());
// "<private temporary folder>/vusk-uitest-scene"; none without a private folder.
std::optional<QString> sampleSceneFolder();

// The dialog's one name filter: PNG and JPEG files together.
QString sceneImageNameFilter();

// The open dialog of a pick, not yet run: one existing PNG or JPEG file,
// accept label "上传", the size hint as its title, starting in startFolder when
// given.
QFileDialog *makeSceneFileDialog(QWidget *parent, const std::optional<QUrl> &startFolder);

// The first source that applies: the scripted mode's sample (arguments hold
// "-uiTestMockLogin"); the file named after "-uiTestScenePick"; else what
// runDialog returns.
std::optional<QString> pickSceneImageFileFrom(const QStringList &arguments,
                                              const std::function<std::optional<QString>()> &runDialog,
                                              const QString &sampleFolder = QString());

// The process's own pick: its arguments, read afresh on every call, and a
// modal dialog starting in the "-uiTestTriviewDir" folder.
std::optional<QString> pickSceneImageFile();
