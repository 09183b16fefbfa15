/*
 * Checks drawing helpers by painting into off-screen images and reading the pixels back. Where a
 * reference exists, the same shape is also drawn by plain QPainter calls or by another helper, and
 * the two images are compared exactly or within a small channel tolerance. Data slots supply rows
 * of geometry and colours; their test slot then runs once per row. Two of the tests also watch a
 * running byte count of kept pictures, which the process shares, so they compare it before and
 * after a paint instead of expecting a fixed total.
 */
#include "support/TestMain.h"

#include "client/DSColor.h"
#include "ui/RoundedBox.h"
#include "ui/WidgetPaint.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cmath>

// The kit's drawing: cards, outlines, fills, shadows, chips and gradients
// drawn straight or from kept pictures, and painting in bands, each giving
// the pixels of the shape drawn in one go and leaving the painter as it was.
class TestWidgetPaint final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A card or gradient of many pixels (a dashboard box, a panel) is drawn
    // straight and keeps no picture of itself; one of a grid's size is kept.
    // Both show the pixels of the shape drawn in one go.
    void largeChromeKeepsNoPicture_data()
    {
        // Qt Test calls this slot first and then runs the slot without the _data suffix once per
        // row. Column names and types must match the QFETCH lines there, so a renamed column has
        // to change in both places.
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<bool>("kept");
        // The kept card covers 180 x 120 = 21,600 pixels, the boxes below 700 x 400 = 280,000. The
        // limit therefore lies somewhere between the two, and a change to it within that range
        // leaves these rows passing.
        QTest::newRow("grid card") << QRectF(10, 8, 180, 120) << true;
        QTest::newRow("dashboard box") << QRectF(10, 8, 700, 400) << false;
        QTest::newRow("dashboard box between pixels") << QRectF(10.5, 8.25, 700, 400) << false;
    }
    void largeChromeKeepsNoPicture()
    {
        QFETCH(QRectF, box);
        QFETCH(bool, kept);
        const QColor fill = DSColor::surface();
        const QColor stroke = DSColor::hairline();
        const auto canvas = [] {
            // Large enough for the biggest box with a margin around it: 10 + 700 = 710 columns and
            // 8 + 400 = 408 rows. A larger row needs a larger canvas, or its right and bottom
            // edges fall outside the comparison.
            QImage image(730, 420, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            return image;
        };
        // What the card's picture would hold, drawn in one go.
        QImage expected = canvas();
        {
            QPainter painter(&expected);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            QPainterPath path;
            path.addRoundedRect(box, 12, 12);
            painter.drawPath(path);
            QPen pen(stroke, 1.0);
            pen.setJoinStyle(Qt::RoundJoin);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            QPainterPath outline;
            // A pen is centred on its path, so a line one unit wide has to run half a unit inside
            // the box to stay within it. The radius shrinks by the same half, 12 to 11.5, which
            // keeps the outer edge of the line on the curve of the fill.
            outline.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 11.5, 11.5);
            painter.drawPath(outline);
        }
        // Read just before the paint, so that pictures kept by earlier rows or tests don't count.
        // A row that expects a kept picture needs one that isn't held yet, because only growth of
        // the count is taken as proof.
        const qsizetype before = WidgetPaint::keptChromeBytes();
        QImage card = canvas();
        {
            QPainter painter(&card);
            WidgetPaint::paintCard(painter, box, 12, fill, stroke, 1.0);
        }
        QCOMPARE(WidgetPaint::keptChromeBytes() > before, kept);
        int differing = 0;
        for (int y = 0; y < card.height(); ++y) {
            for (int x = 0; x < card.width(); ++x) {
                const QRgb a = expected.pixel(x, y);
                const QRgb b = card.pixel(x, y);
                // Two steps of difference per channel are allowed, since a card blended from a
                // picture may round differently from one drawn directly. Pixels are counted
                // instead of compared one by one, so a failure tells how far the difference
                // spreads.
                if (qAbs(qRed(a) - qRed(b)) > 2 || qAbs(qGreen(a) - qGreen(b)) > 2 || qAbs(qBlue(a) - qBlue(b)) > 2
                    || qAbs(qAlpha(a) - qAlpha(b)) > 2)
                    ++differing;
            }
        }
        QCOMPARE(differing, 0);

        // The gradient needs its own starting count: in the kept row the card above has already
        // raised the total.
        const qsizetype beforeGradient = WidgetPaint::keptChromeBytes();
        QImage gradient = canvas();
        {
            QPainter painter(&gradient);
            WidgetPaint::fillLinearGradient(painter, box, DSColor::brand(), DSColor::white(), Qt::Vertical, 12);
        }
        QCOMPARE(WidgetPaint::keptChromeBytes() > beforeGradient, kept);
        const QPoint middle = box.center().toPoint();
        QVERIFY(qAlpha(gradient.pixel(middle)) == 255);
        // The point is rounded to a whole pixel, so the box at 10.5, 8.25 is probed at (11, 8).
        // That is still well outside an arc of radius 12.
        QCOMPARE(qAlpha(gradient.pixel(box.topLeft().toPoint())), 0); // rounded corner
    }

    // A rounded box widget is drawn straight: painting one, small or large,
    // keeps no picture of it (each size a box takes would cost a picture of
    // its size); its fill, outline and rounded corners are there.
    void roundedBoxKeepsNoPicture_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("a card") << QSize(180, 120);
        QTest::newRow("a group of cards") << QSize(1218, 200);
        QTest::newRow("a panel") << QSize(700, 320);
    }
    void roundedBoxKeepsNoPicture()
    {
        // The widget is never shown. It is rendered straight into an image, so the test doesn't
        // depend on a window being exposed.
        QFETCH(QSize, size);
        RoundedBox box(DSColor::white(), 14);
        box.setOutline(DSColor::ink(), 1.0);
        box.resize(size);
        // Taken after the resize, so that the comparison covers the painting alone. Here the count
        // must be exactly the same, not merely no larger.
        const qsizetype before = WidgetPaint::keptChromeBytes();
        QImage image(box.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Passing DrawChildren alone drops the default DrawWindowBackground flag. With the window
        // background painted, the corners would be filled and the transparency checks below would
        // fail.
        box.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        QCOMPARE(WidgetPaint::keptChromeBytes(), before);
        const QPoint middle(size.width() / 2, size.height() / 2);
        QCOMPARE(image.pixelColor(middle), DSColor::white());
        // The outline is one unit wide and lies inside the box, so the first and last rows and the
        // first column carry its plain colour at their middles. The probes stay away from the
        // corners, where smoothing mixes colours.
        QCOMPARE(image.pixelColor(middle.x(), 0), DSColor::ink());
        QCOMPARE(image.pixelColor(middle.x(), size.height() - 1), DSColor::ink());
        QCOMPARE(image.pixelColor(0, middle.y()), DSColor::ink());
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0); // rounded corner
        QCOMPARE(qAlpha(image.pixel(size.width() - 1, size.height() - 1)), 0);
    }

    void paintCardRestoresPainter()
    {
        QImage image(60, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // Pen, brush and opacity are set to values the card doesn't use, so that any of them left
        // changed by the call shows up in the comparisons.
        painter.setPen(QPen(DSColor::ink(), 3));
        painter.setBrush(DSColor::brandTint());
        painter.setOpacity(0.5);
        const QPainter::RenderHints hints = painter.renderHints();

        WidgetPaint::paintCard(painter, QRectF(0, 0, 60, 40), 10, DSColor::surface(), DSColor::hairline(), 2);
        QCOMPARE(painter.pen().color(), DSColor::ink());
        QCOMPARE(painter.pen().widthF(), 3.0);
        QCOMPARE(painter.brush().color(), DSColor::brandTint());
        QCOMPARE(painter.opacity(), 0.5);
        QCOMPARE(painter.renderHints(), hints);
        // The first card was painted at half opacity only to see that the opacity survives. A
        // second one at full strength goes over it, because the pixel checks below expect unfaded
        // colours.
        painter.setOpacity(1);
        WidgetPaint::paintCard(painter, QRectF(0, 0, 60, 40), 10, DSColor::surface(), DSColor::hairline(), 2);
        painter.end();

        QCOMPARE(image.pixelColor(30, 20), DSColor::surface());
        QCOMPARE(image.pixelColor(30, 0), DSColor::hairline());
        QCOMPARE(image.pixelColor(0, 20), DSColor::hairline());
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0); // rounded corner
    }

    // The straight outline looks like the cached one, touches only the edge
    // and leaves the painter as it was.
    void directOutlineMatchesCachedOne_data()
    {
        // The widths below are written as 0.5, 1.0 and 2.0 because QTest takes the type of each
        // value literally: an int in a qreal column stops the test with a type mismatch.
        QTest::addColumn<qreal>("width");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QRectF>("box");
        const QRectF whole(10, 6, 180, 120);
        QTest::newRow("hairline") << 0.5 << DSColor::ink() << whole;
        QTest::newRow("one point, translucent") << 1.0 << QColor(255, 255, 255, 230) << whole;
        QTest::newRow("two points") << 2.0 << DSColor::brand() << whole;
        QTest::newRow("between pixels") << 1.0 << DSColor::ink() << QRectF(10.5, 6.25, 180, 120);
    }
    void directOutlineMatchesCachedOne()
    {
        QFETCH(qreal, width);
        QFETCH(QColor, color);
        QFETCH(QRectF, box);
        // Written from inside the lambda and only by its direct pass, so it is meaningful only
        // after draw(true) has run.
        bool painterKept = false;
        const auto draw = [&](bool direct) -> QImage {
            QImage image(200, 140, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            // A pen three units wide and a tinted brush serve as markers: neither matches a width
            // or fill of the outline, so finding them unchanged afterwards means that the call put
            // them back.
            painter.setPen(QPen(DSColor::ink(), 3));
            painter.setBrush(DSColor::brandTint());
            const QPainter::RenderHints hints = painter.renderHints();
            if (direct)
                WidgetPaint::strokeRoundedRectDirect(painter, box, 18, color, width);
            else
                WidgetPaint::strokeRoundedRect(painter, box, 18, color, width);
            if (direct) {
                painterKept = painter.pen().widthF() == 3.0 && painter.brush().color() == DSColor::brandTint()
                           && painter.renderHints() == hints;
            }
            painter.end();
            return image;
        };
        const QImage cached = draw(false);
        const QImage direct = draw(true);
        // The comparison covers the whole image and not just the edge, so a stray pixel inside or
        // outside the outline counts as well.
        int differing = 0;
        for (int y = 0; y < direct.height(); ++y) {
            for (int x = 0; x < direct.width(); ++x) {
                const QRgb a = cached.pixel(x, y);
                const QRgb b = direct.pixel(x, y);
                // Blending the cached picture may round a channel by a step or two.
                if (qAbs(qRed(a) - qRed(b)) > 2 || qAbs(qGreen(a) - qGreen(b)) > 2 || qAbs(qBlue(a) - qBlue(b)) > 2
                    || qAbs(qAlpha(a) - qAlpha(b)) > 2)
                    ++differing;
            }
        }
        QVERIFY(painterKept);
        QCOMPARE(differing, 0);
        QVERIFY(qAlpha(direct.pixel(100, 6)) > 0); // the top edge
        QCOMPARE(qAlpha(direct.pixel(100, 66)), 0); // nothing inside
        QCOMPARE(qAlpha(direct.pixel(10, 6)), 0); // rounded corner
    }

    // A rounded rectangle filled straight gives the pixels of one smoothed
    // fill of its shape (a radius over half the shorter side is that half),
    // inside the painter's clip, and leaves the painter as it was.
    void directFillMatchesOneFill_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<qreal>("radius");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QPoint>("translation");
        QTest::addColumn<QRect>("clip");
        const QColor shadow(29, 29, 31, 9);
        // A default QRect is null and stands for no clip; the drawing code tests it with isNull().
        const QRect none;
        QTest::newRow("shadow layer") << QRectF(20, 16, 150, 200) << 18.0 << shadow << QPoint() << none;
        QTest::newRow("opaque") << QRectF(10, 10, 120, 90) << 14.0 << DSColor::white() << QPoint() << none;
        QTest::newRow("translated painter") << QRectF(20, 16, 150, 200) << 18.0 << shadow << QPoint(5, 7) << none;
        QTest::newRow("between pixels") << QRectF(30.5, 25.25, 130, 180) << 14.0 << shadow << QPoint() << none;
        // The radius of 6 is more than half the height of 7, so it is cut to 3.5 and the left and
        // right arcs meet with no straight side between them. In the row of radius 50 the cut
        // gives 20, half of 40.
        QTest::newRow("corners meet") << QRectF(10, 10, 30, 7) << 6.0 << DSColor::brand() << QPoint() << none;
        QTest::newRow("square corners, tall") << QRectF(10, 10, 100, 300) << 0.0 << shadow << QPoint() << none;
        QTest::newRow("radius over half") << QRectF(10, 10, 60, 40) << 50.0 << DSColor::brand() << QPoint() << none;
        // The clip takes columns 0 to 89 and rows 100 to 219, which leaves the lower left part of
        // the shape: one rounded corner, part of the left side and part of the bottom.
        QTest::newRow("clipped") << QRectF(20, 16, 150, 200) << 18.0 << shadow << QPoint() << QRect(0, 100, 90, 120);
    }
    void directFillMatchesOneFill()
    {
        QFETCH(QRectF, rect);
        QFETCH(qreal, radius);
        QFETCH(QColor, color);
        QFETCH(QPoint, translation);
        QFETCH(QRect, clip);
        bool painterKept = false;
        const auto draw = [&](bool direct) -> QImage {
            QImage image(200, 330, QImage::Format_ARGB32_Premultiplied);
            image.fill(QColor(240, 240, 245));
            QPainter painter(&image);
            // The translation comes before the clip, so a clip is read in the moved coordinates.
            // No row here combines the two; one that does must give its clip relative to the moved
            // origin.
            painter.translate(translation);
            if (!clip.isNull())
                painter.setClipRect(clip);
            painter.setPen(QPen(DSColor::ink(), 3));
            painter.setBrush(DSColor::brandTint());
            if (direct) {
                WidgetPaint::fillRoundedRectDirect(painter, rect, radius, color);
                // The comparison of hasClipping() works both ways: a clip that was set must still
                // be on, and a painter without one must not be left with a clip. Smoothing must be
                // off again, as it was before the call.
                painterKept = painter.pen().widthF() == 3.0 && painter.brush().color() == DSColor::brandTint()
                           && !painter.testRenderHint(QPainter::Antialiasing)
                           && painter.hasClipping() == !clip.isNull() && painter.transform().dx() == translation.x();
            } else {
                // The reference cuts the radius itself, to half the shorter side, so that the
                // helper is held to this rule and not to whatever the path would do with too large
                // a radius.
                const qreal r = qMin(radius, qMin(rect.width(), rect.height()) / 2);
                QPainterPath shape;
                shape.addRoundedRect(rect, r, r);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(Qt::NoPen);
                painter.setBrush(color);
                painter.drawPath(shape);
            }
            painter.end();
            return image;
        };
        const QImage one = draw(false);
        const QImage direct = draw(true);
        QVERIFY(painterKept);
        // Exact equality, with no tolerance. If the shape is put together from parts, a
        // translucent colour shows any pixel covered twice as a darker seam and any pixel missed
        // as a gap.
        QCOMPARE(direct, one);
        // Two blank images would be equal too, so the result must also differ from the bare
        // background.
        QImage untouched(direct.size(), direct.format());
        untouched.fill(QColor(240, 240, 245));
        QVERIFY(direct != untouched);
    }

    // A rounded outline drawn straight gives the pixels of one stroke of its
    // whole shape (inside the pixels of rect), large or small, on whole
    // pixels or between them, inside the painter's clip.
    void directOutlineMatchesOneStroke_data()
    {
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<qreal>("radius");
        QTest::addColumn<qreal>("width");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QRect>("clip");
        const QColor hairline(29, 29, 31, 15);
        const QRect none;
        QTest::newRow("card, one point") << QRectF(20, 16, 360, 470) << 18.0 << 1.0 << QColor(255, 255, 255, 230) << none;
        QTest::newRow("card, hairline") << QRectF(20, 16, 360, 470) << 18.0 << 0.5 << hairline << none;
        QTest::newRow("two points") << QRectF(10, 6, 180, 120) << 18.0 << 2.0 << DSColor::brand() << none;
        QTest::newRow("between pixels") << QRectF(10.5, 6.25, 180, 120) << 18.0 << 1.0 << DSColor::ink() << none;
        QTest::newRow("corners meet") << QRectF(10, 6, 40, 30) << 14.0 << 1.0 << DSColor::ink() << none;
        // With a radius of 0 the round join alone shapes the outer corners, so this row tells a
        // round join from a mitred one.
        QTest::newRow("square corners") << QRectF(10, 6, 180, 300) << 0.0 << 1.0 << DSColor::ink() << none;
        QTest::newRow("clipped") << QRectF(20, 16, 360, 470) << 18.0 << 1.0 << DSColor::ink() << QRect(0, 200, 120, 300);
    }
    void directOutlineMatchesOneStroke()
    {
        QFETCH(QRectF, box);
        QFETCH(qreal, radius);
        QFETCH(qreal, width);
        QFETCH(QColor, color);
        QFETCH(QRect, clip);
        const auto draw = [&](bool direct) -> QImage {
            QImage image(400, 500, QImage::Format_ARGB32_Premultiplied);
            image.fill(QColor(240, 240, 245));
            QPainter painter(&image);
            if (!clip.isNull())
                painter.setClipRect(clip);
            if (direct) {
                WidgetPaint::strokeRoundedRectDirect(painter, box, radius, color, width);
            } else {
                // The reference is held to the whole pixels that the box touches: for 10.5, 6.25,
                // 180 x 120 these are columns 10 to 190 and rows 6 to 126. Intersecting, instead
                // of replacing, keeps the clip of the row in force.
                painter.setClipRect(box.toAlignedRect(), Qt::IntersectClip);
                painter.setRenderHint(QPainter::Antialiasing);
                QPen pen(color, width);
                pen.setJoinStyle(Qt::RoundJoin);
                painter.setPen(pen);
                const QRectF shape = box.adjusted(width / 2, width / 2, -width / 2, -width / 2);
                // The radius follows the middle of the line: 18 with a width of 2 gives 17. It
                // can't go below 0 and is cut to half the shorter side of the inset shape. For the
                // 40 x 30 box with radius 14 and width 1, the shape is 39 x 29 and 13.5 stays
                // under the limit of 14.5.
                const qreal r = qMin(qMax<qreal>(0, radius - width / 2), qMin(shape.width(), shape.height()) / 2);
                QPainterPath outline;
                if (r > 0)
                    outline.addRoundedRect(shape, r, r);
                else
                    outline.addRect(shape);
                painter.drawPath(outline);
            }
            painter.end();
            return image;
        };
        const QImage direct = draw(true);
        QCOMPARE(direct, draw(false));
        QImage untouched(direct.size(), direct.format());
        untouched.fill(QColor(240, 240, 245));
        QVERIFY(direct != untouched);
    }

    // The soft shadow is strongest under the moved shape, about half as
    // strong at its edge, gone half the blur beyond it, and drawn only inside the clip.
    void softShadowFadesOutwardsFromTheMovedShape()
    {
        // With the offset of (0, 10) the moved shape spans columns 60 to 180 and rows 50 to 130.
        // Half the blur of 20 adds 10 on each side, so the shadow reaches from 50 to 190 across
        // and from 40 to 140 down. The probes below are chosen from these numbers.
        const QRectF shape(60, 40, 120, 80);
        bool painterKept = true;
        const auto draw = [&](QRect clip) {
            QImage image(240, 200, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            if (!clip.isNull())
                painter.setClipRect(clip);
            WidgetPaint::paintSoftShadow(painter, shape, 12, DSColor::black(), 0.4, 20, QPointF(0, 10));
            // Gathered over every call of draw, including the clipped ones, so it is checked only
            // at the end. A new painter has no brush and no smoothing, which is the state expected
            // back.
            painterKept = painterKept && !painter.testRenderHint(QPainter::Antialiasing) && painter.brush().style() == Qt::NoBrush;
            painter.end();
            return image;
        };
        const QImage shadow = draw(QRect());
        // Under the middle of the moved shape every layer lies over the others.
        const int full = qAlpha(shadow.pixel(120, 90));
        // An opacity of 0.4 allows at most 102 of 255. The lower bound of 76.5 leaves room for the
        // stacked layers to fall somewhat short of it.
        QVERIFY2(full > 255 * 0.3 && full <= qRound(255 * 0.4), qPrintable(QString::number(full)));
        // About half as strong on either side of the moved shape's left edge.
        const int edge = (qAlpha(shadow.pixel(59, 90)) + qAlpha(shadow.pixel(60, 90))) / 2;
        // The two pixels straddle the edge at x = 60, and their mean is compared with half the
        // full strength. With full at 102, anything from 34 to 68 passes.
        QVERIFY2(qAbs(edge - full / 2) <= full / 6, qPrintable(QString::number(edge)));
        QVERIFY(qAlpha(shadow.pixel(52, 90)) < edge && qAlpha(shadow.pixel(52, 90)) > 0);
        QCOMPARE(qAlpha(shadow.pixel(48, 90)), 0); // half the blur beyond the edge
        QCOMPARE(qAlpha(shadow.pixel(120, 38)), 0); // above: the shadow is moved down
        QVERIFY(qAlpha(shadow.pixel(120, 138)) > 0); // below, where it is moved to
        const QImage clipped = draw(QRect(0, 0, 240, 60));
        QCOMPARE(qAlpha(clipped.pixel(120, 90)), 0);
        // Above the clip's lower edge the pixels must equal those of the unclipped shadow, so a
        // clip may cut the shadow but not alter what remains.
        QCOMPARE(clipped.copy(0, 0, 240, 60), shadow.copy(0, 0, 240, 60));
        QImage untouched(240, 200, QImage::Format_ARGB32_Premultiplied);
        untouched.fill(Qt::transparent);
        // The shadow ends at row 140, so a clip that starts at 141 must leave the image blank.
        QCOMPARE(draw(QRect(0, 141, 240, 59)), untouched); // below its reach
        QVERIFY(painterKept);
    }

    // Painting in bands gives the pixels of one paint, inside the clip the
    // painter already had, with one call per band.
    void bandsPaintTheSamePixels()
    {
        const auto paint = [](QPainter &painter) {
            // The callback runs once per band on the same painter, so it sets its own hint, pen
            // and brush each time and doesn't rely on what the previous run left behind.
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            // Four translucent layers, with spreads of 12, 8, 4 and 0, lie over one another. A row
            // painted in two bands would come out darker, so the exact comparison also proves that
            // the bands don't overlap.
            for (int spread = 12; spread >= 0; spread -= 4) {
                painter.setBrush(QColor(29, 29, 31, 9));
                painter.drawRoundedRect(QRectF(20, 16, 150, 200).adjusted(-spread, -spread, spread, spread), 18 + spread,
                                        18 + spread);
            }
            painter.setBrush(QColor(255, 255, 255, 200));
            painter.drawRoundedRect(QRectF(30.5, 25.25, 130, 180), 14, 14);
            WidgetPaint::strokeRoundedRectDirect(painter, QRectF(30, 25, 130, 180), 14, DSColor::ink(), 0.5);
        };
        const QRect clip(10, 40, 170, 150);
        const auto draw = [&](bool bands) {
            QImage image(200, 240, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setClipRect(clip);
            if (bands)
                WidgetPaint::paintInBands(painter, image.rect(), [&] { paint(painter); });
            else
                paint(painter);
            return image;
        };
        QCOMPARE(draw(true), draw(false));
        const QImage banded = draw(true);
        QVERIFY(qAlpha(banded.pixel(90, 100)) > 0);
        // Row 20 lies inside the painted shape, which starts at row 16 even without spread, so
        // only the clip from row 40 on can keep this pixel empty.
        QCOMPARE(qAlpha(banded.pixel(90, 20)), 0); // above the clip

        QImage image(10, 30, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        QList<QRect> bands;
        // This callback paints nothing and only notes the clip it is given. The 20 rows from 3 to
        // 22 split into bands of 8, 8 and 4: rows 3 to 10, 11 to 18 and 19 to 22. The last band is
        // cut to the area instead of running past it.
        WidgetPaint::paintInBands(painter, QRect(0, 3, 10, 20), [&] { bands.append(painter.clipBoundingRect().toRect()); });
        QCOMPARE(bands.size(), 3);
        QCOMPARE(bands.first(), QRect(0, 3, 10, 8));
        QCOMPARE(bands.last(), QRect(0, 19, 10, 4));
        QVERIFY(!painter.hasClipping()); // left as it was
    }

    void bandsReachOnlyWhatIsPainted()
    {
        // A painter clipped to a few lines of a tall area: bands only there.
        QImage image(10, 1000, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        // Rows 100 to 115 are 16 rows, so two bands of 8 suffice, provided they are counted from
        // the top of the clip. Counted from row 0 they would start at 96, 104 and 112 and make
        // three.
        painter.setClipRect(QRect(0, 100, 10, 16));
        QList<QRect> bands;
        WidgetPaint::paintInBands(painter, image.rect(), [&] { bands.append(painter.clipBoundingRect().toRect()); });
        QCOMPARE(bands.size(), 2);
        QCOMPARE(bands.first().top(), 100);
        QCOMPARE(bands.last().bottom(), 115);
        painter.end();

        // A tall card repainted in part (the region of a paint event): bands
        // only over that part, and its pixels those of a whole paint.
        class TallCard final : public QWidget
        {
        public:
            // Grows with each paint event and is never emptied by the widget, so the test clears
            // it before the repaint it wants to examine.
            QList<QRect> bands;

        protected:
            void paintEvent(QPaintEvent *) override
            {
                QPainter p(this);
                const QRectF card = QRectF(rect()).adjusted(4, 4, -4, -4);
                WidgetPaint::fillRoundedRectDirect(p, card, 12, QColor(40, 90, 200, 120));
                WidgetPaint::strokeRoundedRectDirect(p, card, 12, DSColor::ink(), 1.5);
                // Nothing is drawn in these bands; the call only records where they fall, in the
                // widget's own coordinates, so they can be compared directly with the repainted
                // region.
                WidgetPaint::paintInBands(p, rect(), [&] { bands.append(p.clipBoundingRect().toRect()); });
            }
        } card;
        card.resize(200, 4000);
        // Rows 1990 to 2029 cross only the straight sides of the card, far from its corners, which
        // get a repaint of their own below.
        const QRect part(0, 1990, 200, 40);
        QImage whole(card.size(), QImage::Format_ARGB32_Premultiplied);
        whole.fill(Qt::white);
        // The card alone, without the window's background.
        card.render(&whole, QPoint(), QRegion(), QWidget::DrawChildren);
        QImage partial(card.size(), QImage::Format_ARGB32_Premultiplied);
        partial.fill(Qt::white);
        // The full render above has already recorded its bands over the whole height, and those
        // would fail the check that each band meets the repainted part.
        card.bands.clear();
        // (The region's contents land at the target offset.)
        card.render(&partial, part.topLeft(), QRegion(part), QWidget::DrawChildren);
        QVERIFY(!card.bands.isEmpty());
        for (const QRect &band : std::as_const(card.bands))
            QVERIFY2(band.intersects(part), qPrintable(QStringLiteral("band at %1").arg(band.top())));
        QCOMPARE(partial.copy(part), whole.copy(part));
        // The corners too, where a repaint reaches them.
        const QRect corner(0, 3980, 200, 20);
        partial.fill(Qt::white);
        card.render(&partial, corner.topLeft(), QRegion(corner), QWidget::DrawChildren);
        QCOMPARE(partial.copy(corner), whole.copy(corner));
    }

    void slantedGradientAsTheEngineFillsIt_data()
    {
        QTest::addColumn<QPointF>("start");
        QTest::addColumn<QPointF>("finalStop");
        QTest::addColumn<QGradientStops>("stops");
        QTest::addColumn<QPoint>("offset"); // the painter's translation
        QTest::addColumn<QRect>("clip");    // none when empty
        // Soft stops change by a few units over the whole length, while the strong ones below
        // swing through most of the range of a channel. Together they cover gradients with long
        // runs of equal colour and ones that change quickly.
        const QGradientStops soft{{0, QColor(253, 252, 251)}, {0.48, QColor(247, 245, 250)}, {1, QColor(244, 241, 248)}};
        const QGradientStops strong{{0, QColor(255, 0, 0)}, {0.3, QColor(0, 200, 0)}, {1, QColor(0, 0, 255)}};
        const QGradientStops gentle{{0, QColor(250, 250, 250)}, {1, QColor(60, 40, 20)}};
        const QGradientStops seeThrough{{0, QColor(255, 0, 0, 120)}, {1, QColor(0, 0, 255)}};
        QTest::newRow("corner to corner") << QPointF(0, 0) << QPointF(300, 200) << soft << QPoint() << QRect();
        QTest::newRow("rising") << QPointF(0, 200) << QPointF(300, 0) << soft << QPoint() << QRect();
        QTest::newRow("right to left") << QPointF(300, 200) << QPointF(0, 0) << soft << QPoint() << QRect();
        // The line from start to stop doesn't span the whole area here. Pixels before its start or
        // past its end take the colour of the nearest stop, as a QLinearGradient does by default,
        // so this row also checks those flat parts.
        QTest::newRow("steep, soft") << QPointF(100, 0) << QPointF(140, 200) << soft << QPoint() << QRect();
        QTest::newRow("shallow, soft") << QPointF(60, 90) << QPointF(240, 110) << soft << QPoint() << QRect();
        // The gradient is much longer than the filled area: the far corner (300, 200) lies about a
        // quarter of the way along it, so red falls only from 250 to about 202 there.
        QTest::newRow("gentle, wide range") << QPointF(0, 0) << QPointF(1200, 780) << gentle << QPoint() << QRect();
        // Left to the engine: colours that change within a few pixels.
        QTest::newRow("strong colours") << QPointF(0, 0) << QPointF(300, 200) << strong << QPoint() << QRect();
        QTest::newRow("steep") << QPointF(100, 0) << QPointF(140, 200) << strong << QPoint() << QRect();
        QTest::newRow("shallow, stops inside") << QPointF(60, 90) << QPointF(240, 110) << strong << QPoint() << QRect();
        QTest::newRow("translated and clipped") << QPointF(0, 0) << QPointF(300, 200) << soft << QPoint(7, 11)
                                                << QRect(40, 30, 90, 70);
        // Left to the engine: a translucent stop.
        QTest::newRow("translucent") << QPointF(0, 0) << QPointF(300, 200) << seeThrough << QPoint() << QRect();
    }

    // The window's slanted backdrop is filled a row at a time from one line of
    // its gradient: every pixel within a unit of what the engine fills, and
    // nothing outside the rectangle or the clip.
    void slantedGradientAsTheEngineFillsIt()
    {
        QFETCH(QPointF, start);
        QFETCH(QPointF, finalStop);
        QFETCH(QGradientStops, stops);
        QFETCH(QPoint, offset);
        QFETCH(QRect, clip);
        QLinearGradient gradient(start, finalStop);
        gradient.setStops(stops);
        // Smaller than the 320 x 230 image, so that untouched columns and rows remain to the right
        // and below, even after the translation by (7, 11).
        const QRect area(0, 0, 300, 200);
        const auto draw = [&](bool kept) {
            QImage image(320, 230, QImage::Format_ARGB32_Premultiplied);
            image.fill(DSColor::white());
            QPainter painter(&image);
            painter.translate(offset);
            if (!clip.isEmpty())
                painter.setClipRect(clip);
            if (kept)
                WidgetPaint::fillRectKeptOnThread(painter, area, gradient);
            else
                painter.fillRect(area, gradient);
            return image;
        };
        const QImage engine = draw(false);
        const QImage rows = draw(true);
        int worst = 0;
        QPoint where;
        for (int y = 0; y < engine.height(); ++y) {
            for (int x = 0; x < engine.width(); ++x) {
                const QRgb a = engine.pixel(x, y);
                const QRgb b = rows.pixel(x, y);
                const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                        std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
                // Keeps the largest difference in any channel and the first pixel that showed it,
                // so the failure message can name a place to look at.
                if (d > worst) {
                    worst = d;
                    where = QPoint(x, y);
                }
            }
        }
        QVERIFY2(worst <= 1, qPrintable(QStringLiteral("%1 apart at %2,%3").arg(worst).arg(where.x()).arg(where.y())));
        // Outside the rectangle (and the clip) the white is untouched.
        const QRect painted = (clip.isEmpty() ? area : area & clip).translated(offset);
        QCOMPARE(rows.pixel(painted.right() + 1, painted.top()), DSColor::white().rgba());
        QCOMPARE(rows.pixel(painted.left(), painted.bottom() + 1), DSColor::white().rgba());
        // Catches a fill that paints nothing. It works only while the colour at that corner isn't
        // white, which a new row has to respect.
        QVERIFY(rows.pixel(painted.topLeft()) != DSColor::white().rgba());
    }

    void chipAndGradient()
    {
        QFont font;
        font.setPointSize(10);
        const QSizeF size = WidgetPaint::chipSize(QStringLiteral("标签"), font, 8, 20);
        QCOMPARE(size.height(), 20.0);
        // The text width is measured and not written as a number, because it depends on the fonts
        // installed. It is rounded up to a whole unit, and the padding of 8 on both sides adds 16.
        QCOMPARE(size.width(), std::ceil(QFontMetricsF(font).horizontalAdvance(QStringLiteral("标签"))) + 16);

        QImage image(100, 60, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        WidgetPaint::paintChip(painter, QRectF(QPointF(0, 0), size), QStringLiteral("标签"), font, DSColor::brandSoft(),
                               DSColor::brandDeep(), 8);
        // A new painter on an image starts with the default font, so getting that back shows that
        // the chip's 10 point font didn't stay on the painter.
        QCOMPARE(painter.font(), QFont());
        // Lies in rows 30 to 59, clear of the chip in rows 0 to 19, so both can share one image.
        // Direction and radius are left to their defaults.
        WidgetPaint::fillLinearGradient(painter, QRectF(0, 30, 100, 30), DSColor::brand(), DSColor::white());
        painter.end();

        QCOMPARE(image.pixelColor(int(size.width() / 2), 1), DSColor::brandSoft());
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0); // pill end
        bool hasText = false;
        // Searches between the paddings for one pixel of the exact text colour. Smoothed glyph
        // edges blend with the chip's fill, so a single solid pixel is enough, and both loops stop
        // once it is found.
        for (int x = 8; x < size.width() - 8 && !hasText; ++x) {
            for (int y = 0; y < 20 && !hasText; ++y)
                hasText = image.pixelColor(x, y) == DSColor::brandDeep();
        }
        QVERIFY(hasText);
        const QColor top = image.pixelColor(50, 30);
        const QColor bottom = image.pixelColor(50, 59);
        // The colour of a row is taken at its middle, so the first of 30 rows is already 1/60 of
        // the way to white. That shifts a channel by 255 / 60, or about 4, at most, which the
        // tolerance of 6 covers.
        QVERIFY(qAbs(top.red() - DSColor::brand().red()) <= 6 && qAbs(top.green() - DSColor::brand().green()) <= 6);
        QVERIFY(bottom.green() >= 245 && bottom.red() >= 245);
        QCOMPARE(image.pixelColor(0, 45), image.pixelColor(99, 45)); // vertical: rows are even
    }
};

// The class uses Q_OBJECT but is defined in a .cpp, so the code moc generates for it has to be
// included here, after the full class definition. Without that include its meta-object would be
// undefined at link time.
TESSARAN_TEST_MAIN(TestWidgetPaint)
#include "tst_widgetpaint.moc"
