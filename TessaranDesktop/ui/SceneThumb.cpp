#include "ui/SceneThumb.h"

#include "client/DSColor.h"
#include "ui/ThumbImage.h"
#include "ui/WidgetPaint.h"

#include <QPainter>
#include <QResizeEvent>

namespace {

class Gradient final : public QWidget
{
public:
    Gradient(std::pair<QColor, QColor> colors, QWidget *parent)
        : QWidget(parent)
        , m_colors(std::move(colors))
    {
        // Every pixel is painted: nothing beneath is painted for it.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        gradient.setColorAt(0, m_colors.first);
        gradient.setColorAt(1, m_colors.second);
        WidgetPaint::fillRectKeptOnThread(painter, rect(), gradient);
    }

private:
    std::pair<QColor, QColor> m_colors;
};

} // namespace

SceneThumb::SceneThumb(QString url, qint64 seed, bool scriptedMode, QWidget *parent)
    : QWidget(parent)
    , m_seed(seed)
{
    // The image fills this widget (placed by resizeEvent: a layout of one
    // child costs every card of a gallery a layout pass as it shows).
    m_image = new ThumbImage(std::optional<QString>(std::move(url)), ThumbImage::ContentMode::Fill,
                             new Gradient(placeholderColors(seed), nullptr), scriptedMode, this);
}

QSize SceneThumb::sizeHint() const
{
    return m_image->sizeHint().expandedTo(m_image->minimumSizeHint()).expandedTo(QSize(0, 0));
}

QSize SceneThumb::minimumSizeHint() const
{
    return m_image->minimumSizeHint().expandedTo(QSize(0, 0));
}

void SceneThumb::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_image->setGeometry(rect());
}

int SceneThumb::placeholderRow(qint64 seed)
{
    // The remainder keeps the sign of seed; its magnitude is below 10.
    const qint64 rest = seed % 10;
    return int(rest < 0 ? -rest : rest);
}

std::pair<QColor, QColor> SceneThumb::placeholderColors(qint64 seed)
{
    const int row = placeholderRow(seed);
    return {DSColor::scenePlaceholderStart(row), DSColor::scenePlaceholderEnd(row)};
}
