/*
 * Restyles a combo box's pop-up through a row delegate and event filters, without subclassing the
 * combo. dress installs the delegate, keeps the view from filling its own background, and hands
 * the view's parent to CardFrame, which paints the card, and to cutRound, which masks the corners.
 * The helpers are children of the combo or window they serve and so go with it.
 */
#include "ui/PickerList.h"

#include "client/DSColor.h"
#include "ui/PickerFace.h"
#include "ui/WidgetPaint.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>

namespace PickerList {

namespace {

constexpr int kRowHPadding = 10;
constexpr int kRowVPadding = 6;

// One row: its text, on the soft brand fill while highlighted.
class RowDelegate final : public QStyledItemDelegate
{
public:
    explicit RowDelegate(QComboBox *combo)
        : QStyledItemDelegate(combo)
        , m_combo(combo)
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const bool lit = option.state & (QStyle::State_Selected | QStyle::State_MouseOver);
        if (lit)
            WidgetPaint::paintCard(*painter, QRectF(option.rect).adjusted(rowInset, 1, -rowInset, -1), rowRadius,
                                   DSColor::brandSoft());
        // Read from the combo at paint time: the current row stays semibold while the highlight
        // moves over other rows.
        const bool chosen = index.row() == m_combo->currentIndex();
        QFont font = m_combo->font();
        font.setWeight(chosen ? QFont::DemiBold : QFont::Normal);
        painter->setFont(font);
        // Disabled is tested first, so such a row keeps the faint ink even on a lit fill.
        painter->setPen(!(option.state & QStyle::State_Enabled) ? DSColor::inkFaint()
                        : lit                                     ? DSColor::brandDeep()
                                                                  : DSColor::ink());
        const QRect text = option.rect.adjusted(rowInset + kRowHPadding, 0, -(rowInset + kRowHPadding), 0);
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                          QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                        text.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        QFont font = m_combo->font();
        // Measured in semibold for chosen and other rows alike, so that a row does not outgrow its
        // hint when it becomes the chosen one. A text 80 wide gives 80 + 2 * (4 + 10) = 108, and
        // paint's insets leave 80 again.
        font.setWeight(QFont::DemiBold);
        const QFontMetrics metrics(font);
        return QSize(metrics.horizontalAdvance(index.data(Qt::DisplayRole).toString()) + 2 * (rowInset + kRowHPadding),
                     metrics.height() + 2 * kRowVPadding);
    }

private:
    QComboBox *m_combo;
};

// The list's window: the white card drawn under the rows.
class CardFrame final : public QObject
{
public:
    explicit CardFrame(QWidget *container)
        : QObject(container)
        , m_container(container)
    {
        container->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_container || event->type() != QEvent::Paint)
            return false;
        QPainter painter(m_container);
        painter.setRenderHint(QPainter::Antialiasing);
        WidgetPaint::paintCard(painter, QRectF(m_container->rect()), cardRadius, DSColor::white(),
                               PickerFace::outline(), 1.0);
        // Consumes the event, so the container's own painting does not run over the card; the rows
        // lie in child widgets with paint events of their own.
        return true;
    }

private:
    QWidget *m_container;
};

// Keeps a window's corners cut round at the card's radius as it is resized.
class RoundCorners final : public QObject
{
public:
    explicit RoundCorners(QWidget *window)
        : QObject(window)
        , m_window(window)
    {
        // cutRound looks for this name; the two strings must stay equal.
        setObjectName(QStringLiteral("PickerList.roundCorners"));
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The widget already has its new size when a resize event is delivered, so rect() is
        // current. The event is passed on, since the window must still handle it.
        if (watched == m_window && event->type() == QEvent::Resize) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(m_window->rect()), cardRadius, cardRadius);
            m_window->setMask(QRegion(shape.toFillPolygon().toPolygon()));
        }
        return false;
    }

private:
    QWidget *m_window;
};

} // namespace

void dress(QComboBox *combo)
{
    combo->setItemDelegate(new RowDelegate(combo));
    QAbstractItemView *view = combo->view();
    view->setFrameShape(QFrame::NoFrame);
    view->setAutoFillBackground(false);
    view->viewport()->setAutoFillBackground(false);
    view->setMouseTracking(true);
    view->setAttribute(Qt::WA_Hover);
    view->viewport()->setAttribute(Qt::WA_Hover);
    QWidget *container = view->parentWidget();
    if (!container)
        return;
    if (auto *frame = qobject_cast<QFrame *>(container))
        frame->setFrameShape(QFrame::NoFrame);
    cutRound(container);
    new CardFrame(container);
}

void cutRound(QWidget *window)
{
    // A window cut before keeps its one filter, so repeated calls for the same window add nothing.
    if (!window->findChild<QObject *>(QStringLiteral("PickerList.roundCorners"), Qt::FindDirectChildrenOnly))
        new RoundCorners(window);
}

} // namespace PickerList
