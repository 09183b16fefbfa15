#pragma once

#include "review/ReviewCardRef.h"
#include "review/ReviewStore.h"
#include "review/ReviewWidgets.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

class ActivityIndicator;
class Chip;
class LabelButton;
class NoticeBand;
class QGridLayout;
class QHBoxLayout;
class QLabel;

// One copy card: length, title, six lines of text (or all of it), the pick
// button and the refine and edit buttons. Identifiers "review.g<g>.c<c>.*".
// What its buttons ask of the desk comes out as signals.
class ReviewCardWidget final : public RoundedBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReviewCardWidget)

public:
    // Width at which the expand button is decided.
    static constexpr qreal kEstimateWidth = 230;
    static constexpr int kCollapsedLines = 6;

    explicit ReviewCardWidget(QWidget *parent = nullptr);

    // Redraws only what changed.
    void setCard(const ReviewStore::Card &card, int cardIndex, int groupIndex, const QString &accountName,
                 bool expanded);
    void setPickEnabled(bool enabled);
    const ReviewStore::Card &card() const { return m_card; }
    ReviewCardRef ref() const;

    // The card places its parts itself (no layout to walk on every pass of
    // the desk's grid) and remembers its height for the last width asked.
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The pick button: withdraw when picked, else pick.
    void pickToggleRequested(quint64 copyId, bool picked);
    void refineRequested(const ReviewCardRef &card);
    void editRequested(const ReviewCardRef &card);
    // The expand button: expand or collapse the card's text.
    void expandToggleRequested(quint64 copyId);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    static constexpr int kMargin = 13;
    static constexpr int kMetaSpacing = 7;
    static constexpr int kMetaGap = 8;
    static constexpr int kTitleGap = 7;
    static constexpr int kActionsGap = 11;
    static constexpr int kActionHeight = 30;
    static constexpr int kActionSpacing = 6;
    static constexpr int kSideActionWidth = 54;

    void applyIds();
    void applyNames();
    void applyExpanded();
    void remeasure();
    void placeParts();
    bool expandShown() const;
    int metaHeight() const;
    int fixedHeight() const;
    int titleHeight(int inner) const;
    int bodyHeight(int inner) const;

    mutable int m_measuredWidth = -1;
    mutable int m_measuredHeight = 0;

    ReviewStore::Card m_card;
    int m_cardIndex = -1;
    int m_groupIndex = -1;
    QString m_accountName;
    bool m_expanded = false;
    bool m_first = true;

    QLabel *m_pickLabel = nullptr;
    QLabel *m_length = nullptr;
    ReviewWidgets::WrapLabel *m_title = nullptr;
    ReviewWidgets::WrapLabel *m_body = nullptr;
    LabelButton *m_expand = nullptr;
    LabelButton *m_pick = nullptr;
    LabelButton *m_refine = nullptr;
    LabelButton *m_edit = nullptr;
};

// One account's group on the desk: header (avatar, name, persona, source,
// status), the card grid with generating placeholders, and the failure row.
// Identifier "review.group.<i>"; the focused group has a brand outline.
//
// A frame is made empty, a box of the group's estimated height, and builds
// its parts only when the desk asks (when it comes near the shown part):
// until then a change of its group is only kept. A built frame may be told
// to keep a change for later too (one that makes new parts), which the desk
// has it take a few frames a turn. Its cards' signals are its own.
class ReviewGroupFrame final : public RoundedBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReviewGroupFrame)

public:
    static constexpr int kColumns = 3;

    explicit ReviewGroupFrame(QWidget *parent = nullptr);

    // Rebuilds only the parts that differ from what is shown (kept for
    // later while the frame is not built).
    void setGroup(const ReviewStore::Group &group, int index, const QString &sourceLine,
                  const QSet<quint64> &expanded, bool pickEnabled);
    // Keeps the group for build() to show (a change of index is shown at
    // once, as setGroup does).
    void setGroupLater(const ReviewStore::Group &group, int index, const QString &sourceLine,
                       const QSet<quint64> &expanded, bool pickEnabled);
    // Whether showing the group makes new parts in this built frame (its
    // cards, placeholders or failure row).
    bool makesPartsFor(const ReviewStore::Group &group) const;
    void setFocused(bool focused);
    void setPickEnabled(bool enabled);
    bool built() const { return m_built; }
    // Built and showing the group last given.
    bool upToDate() const { return m_built && !m_pending; }
    // Makes the parts (when not made yet) and shows the group last given.
    void build();
    // The card widget of the copy, when shown here.
    ReviewCardWidget *cardWidget(quint64 copyId) const;

    const ReviewStore::Group &group() const { return m_pending ? m_pending->group : m_group; }
    int index() const { return m_index; }
    bool focused() const { return m_focused; }
    bool pickEnabled() const { return m_pickEnabled; }
    const QString &sourceLine() const { return m_pending ? m_pending->sourceLine : m_sourceLine; }

    static int placeholderCount(const ReviewStore::Group &group);
    // The height of a frame of the group before it is built.
    static int estimatedHeight(const ReviewStore::Group &group);

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    static QColor statusColor(const ReviewStore::Group &group);

Q_SIGNALS:
    // What its cards ask, as ReviewCardWidget asks it.
    void pickToggleRequested(quint64 copyId, bool picked);
    void refineRequested(const ReviewCardRef &card);
    void editRequested(const ReviewCardRef &card);
    void expandToggleRequested(quint64 copyId);

private:
    void makeParts();
    void apply(const ReviewStore::Group &group, int index, const QString &sourceLine, const QSet<quint64> &expanded,
               bool pickEnabled);
    void setHeader(const ReviewStore::Group &group, const QString &sourceLine);
    void relayoutGrid();

    ReviewStore::Group m_group;
    int m_index = -1;
    QString m_sourceLine;
    bool m_focused = false;
    bool m_pickEnabled = true;
    bool m_first = true;
    bool m_built = false;
    // What setGroup gave while the frame was not built, or setGroupLater.
    struct Pending
    {
        ReviewStore::Group group;
        int index = -1;
        QString sourceLine;
        QSet<quint64> expanded;
    };
    std::optional<Pending> m_pending;

    ReviewWidgets::InitialCircle *m_avatar = nullptr;
    QLabel *m_name = nullptr;
    QHBoxLayout *m_headerRow = nullptr;
    Chip *m_persona = nullptr;
    QLabel *m_source = nullptr;
    ActivityIndicator *m_spinner = nullptr;
    QLabel *m_status = nullptr;
    QWidget *m_grid = nullptr;
    QGridLayout *m_gridLayout = nullptr;
    QList<ReviewCardWidget *> m_cards;
    QList<QWidget *> m_placeholders;
    NoticeBand *m_failed = nullptr;
};

// Replaces the chip in its layout by one with the text and colours, when
// they differ; the old chip is deleted.
void replaceChip(QHBoxLayout *layout, Chip *&chip, const QString &text, const QColor &fg, const QColor &bg,
                 const QString &id);
