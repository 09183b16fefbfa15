#pragma once

#include <QWidget>

// A rounded tile filled with the account-tile gradient of a seed, at an
// opacity; fixed to the given size.
class GradientTile final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GradientTile)

public:
    GradientTile(quint64 seed, QSize size, qreal radius, qreal opacity = 1.0, QWidget *parent = nullptr);

    void setSeed(quint64 seed);
    void setOpacity(qreal opacity);
    quint64 seed() const { return m_seed; }
    qreal opacity() const { return m_opacity; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    quint64 m_seed;
    qreal m_radius;
    qreal m_opacity;
};
