#pragma once

#include "notifications/NotificationService.h"
#include "ui/KitButton.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QFont>
#include <QHash>

#include <array>
#include <functional>
#include <memory>

#include <QTextLayout>

class NotifyButton;

// A notification's body (line breaks start new lines) in the row's body font,
// shaped once and laid out at one text width at a time; its height is kept
// per width. The panel measures rows with it and hands it to the row it makes.
class NotifyBodyText final
{
    Q_DISABLE_COPY_MOVE(NotifyBodyText)

public:
    explicit NotifyBodyText(const QString &body);
    ~NotifyBodyText();

    const QString &body() const { return m_body; }
    int height(int textWidth);
    // Laid out at the width.
    const QTextLayout &layout(int textWidth);
    // How many times the body was laid out (tests).
    int layoutsMade() const { return m_layoutsMade; }

private:
    QString m_body;
    QTextLayout m_layout;
    int m_width = -1;
    int m_layoutsMade = 0;
    QHash<int, int> m_heights;
};

// A quick guess of a row's height at a width, for rows not measured yet: the
// body's lines from the advances of its characters (one advance for all wide
// characters), summed once per body, without shaping or laying the text out.
// Its fonts are measured when it is made, or a part at a time (each part
// loads fonts of its own, the first time in a process): made with
// `inParts`, `measureNextPart` measures one, answering whether there was one
// left; it is asked for heights only once measured.
class NotifyRowEstimate final
{
public:
    enum class Measure { whole, inParts };
    explicit NotifyRowEstimate(Measure measure = Measure::whole);

    bool measureNextPart();
    bool measured() const { return m_partsMeasured == kParts; }

    int height(const NotificationItem &item, int width) const;

private:
    // The advance of each paragraph of a body, worked out once per body.
    struct Profile
    {
        QString body;
        // The first paragraph's advance, then those of the others.
        qreal first = 0;
        QList<qreal> more;
    };
    const Profile &profile(const NotificationItem &item) const;
    qreal advance(QChar c) const;

    // The body font's Latin advances, its wide advance and line, then the
    // title lines.
    static constexpr int kParts = 3;
    int m_partsMeasured = 0;
    QFont m_bodyFont;
    qreal m_bodyLineHeight = 0;
    qreal m_wideAdvance = 0;
    std::array<qreal, 128> m_asciiAdvances{};
    mutable QHash<char16_t, qreal> m_otherAdvances;
    mutable QHash<quint64, Profile> m_profiles;
    int m_readLineHeight = 0;
    int m_unreadLineHeight = 0;
};

// Kind pictogram of a row: the symbol's name, tile and symbol colours.
struct NotifyRowIcon
{
    QString symbol;
    QColor tile;
    QColor ink;
};
NotifyRowIcon notifyRowIcon(const NotificationItem &item);
// "打开成片下载 ›", "查看消费记录 ›", "去充值 ›", "去续费 ›"; empty without a link.
QString notifyActionText(std::optional<NotificationLink> link);

// One notification in the panel's list ("notify.row.<id>", value "未读" or
// "已读"): kind tile, title with the unread dot and the time, the body, and
// the action link ("notify.row.<id>.action") when the item has one. A click
// on the row sends clicked; a click on the link sends only actionRequested. The row
// paints its texts itself (always as plain text) and lays out the body once
// per width, so a long list stays cheap to build. The panel keeps one row
// per id and hands it each new version; it measures rows it has not made
// with heightFor.
class NotifyRowView final : public KitButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotifyRowView)

public:
    NotifyRowView(const NotificationItem &item, const QDateTime &now, QWidget *parent = nullptr);
    ~NotifyRowView() override;

    void setItem(const NotificationItem &item, const QDateTime &now);
    const NotificationItem &item() const { return m_item; }

    QString timeText() const { return m_time; }
    // The title as drawn at the row's width (cut with "…" when too long).
    QString shownTitle() const;
    // The kind's pictogram, as painted on the tile.
    NotifyRowIcon icon() const { return notifyRowIcon(m_item); }
    // The unread dot is drawn.
    bool showsDot() const { return !m_item.isRead; }
    // None without a link.
    NotifyButton *actionLink() const { return m_action; }

    // A row's height for the item (with its body) at a width, without making
    // the row: the same as heightForWidth of a row showing it.
    static int heightFor(const NotificationItem &item, NotifyBodyText &body, int width);
    // Uses the body the panel measured with (when it is the item's).
    void shareBody(std::shared_ptr<NotifyBodyText> body);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The action link was clicked.
    void actionRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void apply(const QDateTime &now, bool force);
    void placeChildren();
    int titleLineHeight() const;
    // The body laid out for a text width.
    const QTextLayout &bodyLayout(int textWidth) const;
    // The body's height at a text width, remembered per width: layouts ask
    // at more than one width in one pass.
    int bodyHeight(int textWidth) const;

    NotificationItem m_item;
    QString m_time;
    NotifyButton *m_action = nullptr;
    QFont m_titleFont;
    QFont m_timeFont;
    std::shared_ptr<NotifyBodyText> m_body;
    int m_lineHeight = 0;
    int m_timeWidth = 0;
    QDateTime m_timeNow;
    mutable int m_titleWidth = -1;
    mutable QString m_shownTitle;
};
