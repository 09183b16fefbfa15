#pragma once

#include "ui/DimmedOverlay.h"
#include "ui/RoundedBox.h"
#include "invites/InviteService.h"
#include "invites/InviteStore.h"

#include <QImage>

#include <functional>

class LabelButton;
class QLabel;

// The 132 x 132 QR box: the picture scaled without smoothing on white, or the
// placeholder with its two-line hint; a 1-point #E5E5EA border either way.
class InviteQRBox final : public QWidget
{
    Q_OBJECT

public:
    // The store decodes the pictures at this size.
    static constexpr int side = InviteStore::qrPictureSide;

    explicit InviteQRBox(QWidget *parent = nullptr);

    // A null image shows the placeholder.
    void setImage(const QImage &image);
    bool showsPicture() const { return !m_scaled.isNull(); }
    // The picture as drawn (132 x 132), null with the placeholder.
    const QImage &drawnImage() const { return m_scaled; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_scaled;
    qint64 m_sourceKey = 0;
    QLabel *m_placeholder = nullptr;
};

// One pending code: its name and progress line and the actions "看码",
// "复制链接" and "重发". Named "invite.row." + its position.
class InviteRowView final : public RoundedBox
{
    Q_OBJECT

public:
    explicit InviteRowView(const InviteItem &item, QWidget *parent = nullptr);

    // Updates the texts; setText of an unchanged text costs nothing.
    void setItem(const InviteItem &item);
    const InviteItem &item() const { return m_item; }
    void setPosition(int position);
    void setBusy(bool busy);

Q_SIGNALS:
    // "看码", "复制链接" and "重发", with the row's item.
    void revealRequested(const InviteItem &item);
    void copyLinkRequested(const InviteItem &item);
    void resendRequested(const InviteItem &item);

private:
    InviteItem m_item;
    int m_position = -1;
    bool m_busy = false;
    QLabel *m_name = nullptr;
    QLabel *m_state = nullptr;
    LabelButton *m_qr = nullptr;
    LabelButton *m_link = nullptr;
    LabelButton *m_resend = nullptr;
};

// The resend confirm over the panel: backdrop, a 280-wide card with the title,
// the warning and "再想想" (also Escape and the backdrop) / "仍要重发", the
// focus starting on "再想想".
class InviteResendConfirm final : public DimmedOverlay
{
    Q_OBJECT

public:
    explicit InviteResendConfirm(QWidget *host);

    // Shows the card for the item, or hides it.
    void present(const std::optional<InviteItem> &item);
    QString title() const;

Q_SIGNALS:
    // "再想想", Escape or the backdrop.
    void cancelled();
    // "仍要重发".
    void confirmed();

protected:
    void backdropClicked() override;

private:
    QLabel *m_title = nullptr;
};
