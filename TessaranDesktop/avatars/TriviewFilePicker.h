#pragma once

#include <QUrl>

#include <optional>

// The three upper-body photos of a material set.
struct PickedTriview
{
    QUrl front;
    QUrl left;
    QUrl right;

    bool operator==(const PickedTriview &) const = default;
};

// Picks the files of the avatar materials sheet. Each call blocks (a modal
// panel) until answered; none means cancelled. Main thread.
class TriviewFilePicker
{
public:
    virtual ~TriviewFilePicker() = default;

    virtual std::optional<PickedTriview> pickTriview() = 0;
    virtual std::optional<QUrl> pickOutfit() = 0;
    virtual std::optional<QUrl> pickVoice() = 0;
};

// The scripted picker: answers at once with sample files it writes into the
// private temporary folder (three coloured photos, one full-body photo, a
// 12-second silent WAV). Without a folder (or when a write fails) it answers
// none.
class MockTriviewFilePicker final : public TriviewFilePicker
{
public:
    // folder: where the samples go; the private temporary folder when empty.
    explicit MockTriviewFilePicker(QString folder = QString());

    std::optional<PickedTriview> pickTriview() override;
    std::optional<QUrl> pickOutfit() override;
    std::optional<QUrl> pickVoice() override;

private:
    QString folder() const;

    QString m_folder;
};
