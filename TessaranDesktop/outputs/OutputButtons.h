#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include "ui/KitButton.h"

// The labels of the outputs screen's plain buttons.

// A button whose label is the "down to line" arrow and a title in one
// colour on a rounded fill; the whole rectangle answers clicks.
class OutputSymbolButton final : public KitButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OutputSymbolButton)

public:
    struct Look
    {
        qreal symbolSize = 9;
        qreal titleSize = 11;
        int spacing = 5;
        int hPadding = 10;
        int vPadding = 6;
        qreal radius = 7;
        QColor fill;
        QColor ink;
    };

    OutputSymbolButton(const QString &title, const Look &look, QWidget *parent = nullptr);

    void setLook(const Look &look);
    const Look &look() const { return m_look; }
    void setTitle(const QString &title);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look m_look;
    QFont m_titleFont;
};

// The download label of a card: white on the brand colour, 27 high,
// stretched over the width offered.
OutputSymbolButton *makeOutputDownloadButton(const QString &title, QWidget *parent);
