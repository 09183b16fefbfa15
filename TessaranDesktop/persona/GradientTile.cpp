/*
 * Paints a rounded, fixed-size gradient tile: the setters store a value and schedule a repaint
 * when it differs, and paintEvent() draws from the stored values.
 */
#include "persona/GradientTile.h"

#include "client/AvatarTileGradient.h"

#include <QPainter>
#include <QPainterPath>

GradientTile::GradientTile(quint64 seed, QSize size, qreal radius, qreal opacity, QWidget *parent)
    : QWidget(parent)
    , m_seed(seed)
    , m_radius(radius)
    , m_opacity(opacity)
{
    setFixedSize(size);
}

void GradientTile::setSeed(quint64 seed)
{
    if (m_seed == seed)
        return;
    m_seed = seed;
    update();
}

void GradientTile::setOpacity(qreal opacity)
{
    // The comparison is relative, so rounding noise causes no repaint, while a step from 0 to 0.5
    // does.
    if (qFuzzyCompare(m_opacity, opacity))
        return;
    m_opacity = opacity;
    update();
}

void GradientTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    painter.fillPath(path, avatarTileGradient(m_seed));
}
