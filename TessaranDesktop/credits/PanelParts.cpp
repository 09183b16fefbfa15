/*
 * Builds the credits panels' labels by resolving size and weight to the design font before calling
 * makePlainLabel.
 */
#include "credits/PanelParts.h"

#include "ui/PlainLabel.h"
#include "client/DesignFont.h"

#include <QLabel>

namespace PanelParts {

QLabel *makeLabel(const QString &text, qreal points, QFont::Weight weight, const QColor &color, QWidget *parent)
{
    return makePlainLabel(text, designFont(points, weight), color, parent);
}

} // namespace PanelParts
