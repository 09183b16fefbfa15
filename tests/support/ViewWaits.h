#pragma once

#include "client/PaintedText.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <algorithm>

// Looks at what a view shows, for checks that wait on it: several views
// catch up with their store on a later turn (rows painted the turn after
// they came, frames built a few a turn, pictures decoded on a worker), so a
// test waits, with QTRY_*, until one of these looks shows what it checks,
// never for the store alone.
namespace ViewWaits {

// The texts one grab of the widget paints, in the order drawn.
inline QList<PaintedText::Drawn> paintedTexts(QWidget *widget)
{
    QList<PaintedText::Drawn> drawn;
    PaintedText::setWatcher([&drawn](const PaintedText::Drawn &text) { drawn.append(text); });
    widget->grab();
    PaintedText::setWatcher({});
    return drawn;
}

// The first of the drawn texts that is `text`; end() when none is.
inline QList<PaintedText::Drawn>::const_iterator findDrawn(const QList<PaintedText::Drawn> &drawn,
                                                           const QString &text)
{
    return std::find_if(drawn.cbegin(), drawn.cend(), [&text](const PaintedText::Drawn &one) { return one.text == text; });
}

// Grabs the widget into `drawn` and tells whether `text` is among what it
// painted: a QTRY_ condition that grabs again until it is.
inline bool paints(QWidget *widget, const QString &text, QList<PaintedText::Drawn> &drawn)
{
    drawn = paintedTexts(widget);
    return findDrawn(drawn, text) != drawn.cend();
}

// Grabs `top` and tells whether it painted a text on `device` (a list's
// viewport, say): a QTRY_ condition that grabs again until the part has
// painted its rows.
inline bool paintsTextOn(QWidget *top, const QWidget *device)
{
    const QList<PaintedText::Drawn> drawn = paintedTexts(top);
    return std::any_of(drawn.cbegin(), drawn.cend(), [device](const PaintedText::Drawn &one) { return one.device == device; });
}

} // namespace ViewWaits
