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

constexpr qreal kCardRadius = 8;
constexpr int kInset = 4;
constexpr qreal kRowRadius = 5;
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
            WidgetPaint::paintCard(*painter, QRectF(option.rect).adjusted(kInset, 1, -kInset, -1), kRowRadius,
                                   DSColor::brandSoft());
        const bool chosen = index.row() == m_combo->currentIndex();
        QFont font = m_combo->font();
        font.setWeight(chosen ? QFont::DemiBold : QFont::Normal);
        painter->setFont(font);
        painter->setPen(!(option.state & QStyle::State_Enabled) ? DSColor::inkFaint()
                        : lit                                     ? DSColor::brandDeep()
                                                                  : DSColor::ink());
        const QRect text = option.rect.adjusted(kInset + kRowHPadding, 0, -(kInset + kRowHPadding), 0);
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                          QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                        text.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        QFont font = m_combo->font();
        font.setWeight(QFont::DemiBold);
        const QFontMetrics metrics(font);
        return QSize(metrics.horizontalAdvance(index.data(Qt::DisplayRole).toString()) + 2 * (kInset + kRowHPadding),
                     metrics.height() + 2 * kRowVPadding);
    }

private:
    QComboBox *m_combo;
};

// The list's window: the white card drawn under the rows and its corners cut
// round.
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
        if (watched != m_container)
            return false;
        if (event->type() == QEvent::Resize) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(m_container->rect()), kCardRadius, kCardRadius);
            m_container->setMask(QRegion(shape.toFillPolygon().toPolygon()));
        } else if (event->type() == QEvent::Paint) {
            QPainter painter(m_container);
            painter.setRenderHint(QPainter::Antialiasing);
            WidgetPaint::paintCard(painter, QRectF(m_container->rect()), kCardRadius, DSColor::white(),
                                   PickerFace::outline(), 1.0);
            return true;
        }
        return false;
    }

private:
    QWidget *m_container;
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
    new CardFrame(container);
}

} // namespace PickerList
