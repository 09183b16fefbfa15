#include "ui/SceneThumb.h"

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

SceneThumb::SceneThumb(QString url, qint64 seed, QWidget *parent, bool scriptedMode)
    : QWidget(parent)
    , m_seed(seed)
{
    // The image fills this widget (placed by resizeEvent: a layout of one
    // child costs every card of a gallery a layout pass as it shows).
    m_image = new ThumbImage(std::optional<QString>(std::move(url)), ThumbImage::ContentMode::Fill,
                             new Gradient(placeholderColors(seed), nullptr), this, scriptedMode);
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
    static const std::pair<const char *, const char *> rows[10] = {
        {"#E8DCC8", "#A89078"}, {"#D8C8B0", "#8A7050"}, {"#C8D5E0", "#6A8098"}, {"#D5E0C8", "#80986A"},
        {"#E0D0C8", "#987A6A"}, {"#D0C8E0", "#7A6A98"}, {"#C8D0D8", "#5F6D7A"}, {"#D8D2C0", "#8A8060"},
        {"#C0D4D8", "#607E86"}, {"#DCC8C8", "#8A5F5F"},
    };
    const auto &row = rows[placeholderRow(seed)];
    return {QColor(QLatin1String(row.first)), QColor(QLatin1String(row.second))};
}
