#pragma once

#include <QString>
#include <QWidget>

#include <optional>

// A section of the materials sheet that hands work to the assets store's one
// upload flow (the three photos, the voice): what it tells the sheet, which
// shows its messages in the status line, keeps itself from closing while an
// upload it started runs and refreshes all its parts.
class AvatarFlowSection : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AvatarFlowSection)

public:
    explicit AvatarFlowSection(QWidget *parent = nullptr);
    ~AvatarFlowSection() override;

Q_SIGNALS:
    // A message for the sheet's status line, or none to clear it.
    void deviceErrorChanged(const std::optional<QString> &text);
    // An upload this section hands to the store starts now.
    void uploadStarted();
    // What the sheet shows elsewhere changed: it refreshes.
    void changed();
};
