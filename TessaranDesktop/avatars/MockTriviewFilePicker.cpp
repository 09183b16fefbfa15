/*
 * Answers each pick without a dialog, by making sample images or a WAV file in one folder and
 * returning where they are.
 */
#include "avatars/SampleMediaFiles.h"
#include "avatars/TriviewFilePicker.h"

#include "client/PrivateTempDir.h"

MockTriviewFilePicker::MockTriviewFilePicker(QString folder)
    : m_folder(std::move(folder))
{
}

QString MockTriviewFilePicker::folder() const
{
    if (!m_folder.isEmpty())
        return m_folder;
    // Without a private temp folder this is an empty string, which the picks pass on as it is.
    return privateTempFolder().value_or(QString());
}

std::optional<PickedTriview> MockTriviewFilePicker::pickTriview()
{
    const QString where = folder();
    // The first image that cannot be made ends the pick with none, as a cancelled one would, so a
    // caller gets three files or nothing.
    const auto front = makeSampleImageFileIn(where, QStringLiteral("front"), 0xE8D5B5);
    if (!front)
        return std::nullopt;
    const auto left = makeSampleImageFileIn(where, QStringLiteral("left"), 0xDDC9A8);
    if (!left)
        return std::nullopt;
    const auto right = makeSampleImageFileIn(where, QStringLiteral("right"), 0xD2BD9A);
    if (!right)
        return std::nullopt;
    return PickedTriview{*front, *left, *right};
}

std::optional<QUrl> MockTriviewFilePicker::pickOutfit()
{
    return makeSampleImageFileIn(folder(), QStringLiteral("fullbody"), 0xC8D5E8);
}

std::optional<QUrl> MockTriviewFilePicker::pickVoice()
{
    return makeSampleWAVFileIn(folder(), 12, QStringLiteral("pick"));
}
