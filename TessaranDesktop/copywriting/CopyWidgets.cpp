#include "copywriting/CopyWidgets.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/PlainLabel.h"

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace CopyWidgets {

QPushButton *plainButton(const QString &text, const QString &id, const QFont &font, const QColor &color,
                         QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(id);
    button->setFlat(true);
    button->setFont(font);
    button->setCursor(Qt::PointingHandCursor);
    setButtonColor(button, color);
    return button;
}

void setButtonColor(QPushButton *button, const QColor &color)
{
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0px; color: %1; background: transparent; }")
                              .arg(color.name()));
}

QLabel *label(const QString &text, qreal size, QFont::Weight weight, const QColor &color, QWidget *parent,
              const QString &id)
{
    QLabel *l = makePlainLabel(text, designFont(size, weight), color, parent);
    if (!id.isEmpty())
        l->setObjectName(id);
    return l;
}

QPlainTextEdit *textBox(const QString &id, QWidget *parent)
{
    auto *edit = new QPlainTextEdit(parent);
    edit->setObjectName(id);
    edit->setFont(designFont(12));
    edit->setFixedHeight(80);
    // Transparent inside, so the rounded border's corners are not covered
    // by the square text area.
    edit->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 8px; background: transparent; }")
                            .arg(DSColor::brand().name()));
    return edit;
}

QWidget *hairline(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    QColor color(0, 0, 0);
    color.setAlphaF(0.07);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(color.name(QColor::HexArgb)));
    return line;
}

void clearLayout(QVBoxLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
}

} // namespace CopyWidgets
