#!/usr/bin/env bash
# The kit's colour check refuses each form of colour literal and a style
# sheet in a view, and a transparency given as a number (an alpha, an
# opacity) anywhere but the palette (the kit included), one line per hit naming the file and line, and
# accepts comments, a colour's .rgba(), the palette's calls, an alpha
# computed from other values, and the palette's and the kit's own files.
set -euo pipefail
script="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/repo/scripts" "$work/repo/TessaranDesktop/area" "$work/repo/TessaranDesktop/ui" \
  "$work/repo/TessaranDesktop/client" "$work/repo/TessaranDesktop/avatars"
cp "$script" "$work/repo/scripts/check-kit-colours.sh"

# The tree with one view painting with the palette, and nothing else.
fresh() {
  find "$work/repo/TessaranDesktop" -type f -delete
  printf '#include "client/DSColor.h"\n\nQColor plain() { return DSColor::ink(); }\n' \
    > "$work/repo/TessaranDesktop/area/View.cpp"
}

# expect <0|1> <what> [hits]: the check's status, and when it fails the
# number of lines it reports (1 unless told).
expect() {
  local status=0
  bash "$work/repo/scripts/check-kit-colours.sh" > "$work/out" 2>&1 || status=$?
  if [ "$1" -eq 0 ] && [ "$status" -ne 0 ]; then echo "FAIL: $2 should pass"; cat "$work/out"; exit 1; fi
  if [ "$1" -ne 0 ] && [ "$status" -eq 0 ]; then echo "FAIL: $2 should fail"; exit 1; fi
  if [ "$1" -ne 0 ]; then
    local want="${3:-1}" lines
    lines=$(wc -l < "$work/out")
    if [ "$lines" -ne "$want" ]; then echo "FAIL: $2 should report $want line(s)"; cat "$work/out"; exit 1; fi
    if ! grep -q '^TessaranDesktop/area/View.cpp:4: ' "$work/out"; then
      echo "FAIL: $2 should name the file and line"; cat "$work/out"; exit 1
    fi
  fi
  echo "ok: $2"
}

# Appends a line of code to the view (its fourth line).
code() { printf '%s\n' "$1" >> "$work/repo/TessaranDesktop/area/View.cpp"; }

fresh; expect 0 "a view painting with the palette"

refused=(
  'label->setStyleSheet(QStringLiteral("QLabel { color: red; }"));'
  'const QColor fill = QColor(242, 242, 247);'
  'const QColor fill = QColor(0xF2F2F7);'
  'const QColor fill = QColor("#F2F2F7");'
  'const QColor fill = QColor(QStringLiteral("#F2F2F7"));'
  'const QColor fill(242, 242, 247);'
  'QColor shade{0, 0, 0, 40};'
  'const QColor fill = QColor::fromRgb(242, 242, 247);'
  'const QColor fill = QColor::fromRgbF(0.9, 0.9, 0.95);'
  'const QRgb fill = qRgb(242, 242, 247);'
  'const QRgb fill = qRgba(0, 0, 0, 40);'
  'const QString fill = QStringLiteral("#f2f2f7");'
  'const QString fill = QStringLiteral("#80f2f2f7");'
  'const QString sheet = QStringLiteral("background: rgba(0, 0, 0, 0.1);");'
  'const QString sheet = QStringLiteral("border:1px solid rgba(0,0,0,0.1)");'
  'painter.setPen(Qt::white);'
  'painter.setPen(Qt::black);'
  'painter.setPen(Qt::gray);'
  'painter.setPen(Qt::red);'
  'painter.setPen(Qt::green);'
  'painter.setPen(Qt::blue);'
  'painter.setPen(Qt::darkGray);'
  'painter.setPen(Qt::lightGray);'
  'painter.setPen(QColor(Qt::black)); // shade'
  'const QUrl home(QStringLiteral("https://example.invalid/")); painter.setPen(Qt::white);'
  'painter.fillRect(rect, DSColor::shade(0.1));'
  'painter.fillRect(rect, DSColor::shade(.1));'
  'label->setColor(DSColor::light(0.7));'
  'painter.fillRect(rect, DSColor::shade(opacity));'
  'using namespace DSColor; painter.fillRect(rect, shade(0.45));'
  'edge.setAlpha(46);'
  'edge.setAlphaF(0.3);'
  'edge.setAlphaF(0.28f);'
  'edge.setAlphaF (1);'
  'look.fill.setAlphaF(0.55f);'
  'inner.setAlphaF(color.alphaF() * 0.45);'
  'arm.setAlphaF(0.25 + 0.75 * i / 7.0);'
  'arm.setAlphaF(float(color.alphaF() * 0.5));'
  'painter.setOpacity(0.45);'
  'painter->setOpacity(.3);'
  'effect->setOpacity(0.88);'
  'painter.setOpacity(m_dimmed ? 0.5 : 1.0);'
  'painter.setOpacity(painter.opacity() * 0.45);'
  'p.setOpacity(opacity * (0.25 + 0.75 * i / 7.0));'
  'tile->setOpacity (1);'
)
for line in "${refused[@]}"; do
  fresh; code "$line"; expect 1 "refuses: $line"
done

fresh; code 'painter.setPen(Qt::white); label->setStyleSheet(QString());'
expect 1 "one line holding two forms is one hit"
fresh; code 'painter.setPen(Qt::white);'; code 'painter.setBrush(QColor(1, 2, 3));'
expect 1 "each hit on a line of its own" 2
fresh; code 'painter.setPen(Qt::white);'; cp "$work/repo/TessaranDesktop/area/View.cpp" "$work/repo/TessaranDesktop/area/View.h"
expect 1 "a header is read too" 2

accepted=(
  '// the old fill was QColor(242, 242, 247), "#F2F2F7", Qt::white, rgba(0,0,0,.1)'
  'painter.fillRect(rect, DSColor::control()); // was QColor(242, 242, 247)'
  '/* setStyleSheet(QStringLiteral("#FFFFFF")) */ painter.setPen(DSColor::ink());'
  'const QRgb value = color.rgba();'
  'const QRgb value = pixel->rgba();'
  'painter.fillRect(rect, DSColor::faintRule());'
  'painter.fillRect(rect, DSColor::toneLine(DSColor::danger()));'
  'painter.fillRect(rect, DSColor::hairline()); // was DSColor::shade(0.1), then setAlphaF(0.3)'
  'layer.setAlphaF(float(color.alphaF() * opacity / layers));'
  'layer.setAlpha(alphaOf(row2));'
  'const QColor edge = palette.light().color();'
  'const QColor fill = widget->palette().light().color();'
  'painter.fillRect(rect, Qt::transparent);'
  'const QString address = QStringLiteral("https://example.invalid/#top");'
  'const QColor none = QColor();'
  'const QColor fill = QColor(DSColor::field());'
  'pen.setStyle(Qt::DashLine);'
  'painter.setOpacity(DSColor::Opacity::unavailable);'
  'painter.setOpacity(painter.opacity() * DSColor::Opacity::glyphInner);'
  'effect->setOpacity(drawnOpacity());'
  'p.setOpacity(opacity * DSColor::Opacity::cellSpinnerArm(i));'
  'painter.setOpacity(m_opacity2); // was setOpacity(0.5)'
)
for line in "${accepted[@]}"; do
  fresh; code "$line"; expect 0 "accepts: $line"
done

fresh
for file in ui/Kit.cpp client/DSColor.cpp client/DSColor.h client/AvatarTileGradient.cpp \
  client/AvatarPlaceholder.cpp avatars/SampleMediaFiles.cpp; do
  printf 'const QColor fill(242, 242, 247);\nw->setStyleSheet(QStringLiteral("#FFFFFF"));\n' \
    > "$work/repo/TessaranDesktop/$file"
done
expect 0 "the palette's and the kit's own files"

# The kit's own files may hold colour literals, not a transparency by
# number; the palette's may.
fresh
printf 'const QColor fill(242, 242, 247);\nedge.setAlphaF(0.3);\n' > "$work/repo/TessaranDesktop/ui/Kit.cpp"
status=0
bash "$work/repo/scripts/check-kit-colours.sh" > "$work/out" 2>&1 || status=$?
if [ "$status" -eq 0 ] || [ "$(wc -l < "$work/out")" -ne 1 ] || ! grep -q '^TessaranDesktop/ui/Kit.cpp:2: ' "$work/out"; then
  echo "FAIL: a transparency by number in the kit should be refused, alone"; cat "$work/out"; exit 1
fi
echo "ok: the kit's transparency by number"
fresh
printf 'QColor scrim() { QColor c = black(); c.setAlphaF(0.28); return c; }\n' > "$work/repo/TessaranDesktop/client/DSColor.cpp"
expect 0 "the palette names its transparencies with numbers"

# A block comment spanning lines is not read either.
fresh; code '/* the old look:'; code '   QColor(242, 242, 247), Qt::white */'
expect 0 "a block comment over several lines"
