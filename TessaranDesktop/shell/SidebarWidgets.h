#pragma once

#include "ui/ElidedLabel.h"
#include "ui/KitButton.h"
#include "ui/PlainLabel.h"

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QWidget>

// Small pieces shared by the sidebar and the settings sheet.

// A plain text button: the text alone in its font and colour, the whole text
// rectangle being the hit area.
class PlainTextButton final : public KitButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlainTextButton)

public:
    PlainTextButton(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};

// The enterprise's avatar: a circle with a gradient from #D0B0FF at the top
// left to the brand colour at the bottom right, the name's first character
// in white on it. Hidden from accessibility.
class EnterpriseAvatar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EnterpriseAvatar)

public:
    EnterpriseAvatar(int diameter, qreal fontSize, QWidget *parent = nullptr);

    // The first character (grapheme) of name.
    void setName(const QString &name);
    QString initial() const { return m_initial; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_initial;
};

// Sets the text colour (WindowText and ButtonText) of a widget.
void setForeground(QWidget *widget, const QColor &color);
