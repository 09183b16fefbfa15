#pragma once

#include "client/Lifetime.h"
#include "videoservice/VideoRecords.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class AvatarOutfitsStore;
class QVBoxLayout;

// The detail line of an outfit row: "03-05 上传", with " · 生成时未指定就用这套"
// for the default outfit (alone when there is no date).
QString outfitRowDetail(const AvatarOutfit &outfit);
// "免费 · ≤50MB · 仅作身形与服装参考，人脸以认证三张为准"
QString outfitAddCaption();
// "3 / 5 套"
QString outfitCountText(qsizetype count);

// The outfits block of the materials sheet over one AvatarOutfitsStore: the
// heading with the count, the two fixed lines, the list state (placeholder,
// error with a retry, empty card, or one row per outfit), the add card, the
// upload and rejection hints and the last error. Renders again one
// event-loop turn after the store changes. Identifiers begin with
// "asheet.outfit".
class AvatarOutfitsSection final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AvatarOutfitsSection)

public:
    // scriptedMode: the period's mode (the thumbnails load no picture in the
    // scripted one).
    AvatarOutfitsSection(AvatarOutfitsStore *store, bool scriptedMode, QWidget *parent = nullptr);
    ~AvatarOutfitsSection() override;

    void refreshNow();

Q_SIGNALS:
    // The add button or the empty card's upload button: pick an outfit's
    // photo.
    void addRequested();

private:
    void scheduleRefresh();
    QWidget *makeListArea();
    QWidget *makeRow(const AvatarOutfit &outfit, int index);
    QWidget *makeEmptyCard();

    Lifetime m_lifetime;
    QPointer<AvatarOutfitsStore> m_store;
    bool m_scriptedMode;
    bool m_scheduled = false;
    QVBoxLayout *m_column;
};
