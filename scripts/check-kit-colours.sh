#!/usr/bin/env bash
# Fails when a view holds a colour literal or a style sheet: colours come
# from the palette (client/DSColor.h) and style sheets only from the widget
# kit (ui/). Lists every hit under TessaranDesktop/, one line each, outside
# the palette's own files (client/DSColor.*, the avatar gradients' tables in
# client/AvatarTileGradient.cpp and client/AvatarPlaceholder.cpp, the sample
# media's pictures in avatars/SampleMediaFiles.cpp) and ui/. What comments
# say is not read. Qt::transparent, a colour's .rgba() and DSColor's calls
# are fine. Run from anywhere inside the checkout (or give its folder).
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

status=0
find TessaranDesktop -type f \( -name '*.cpp' -o -name '*.h' \) \
  ! -path 'TessaranDesktop/ui/*' \
  ! -path 'TessaranDesktop/client/DSColor.*' \
  ! -path 'TessaranDesktop/client/AvatarTileGradient.cpp' \
  ! -path 'TessaranDesktop/client/AvatarPlaceholder.cpp' \
  ! -path 'TessaranDesktop/avatars/SampleMediaFiles.cpp' \
  -print0 | sort -z | xargs -0 -r perl -e '
use strict;
use warnings;

# The forms, each with what it is.
my @forms = (
    [qr/\bsetStyleSheet\b/, "a style sheet"],
    [qr/\bQColor(?:\s+\w+)?\s*[({]\s*(?:0x|[0-9]|"#|(?:QStringLiteral|QLatin1String|u)\s*\(\s*"#)/,
     "a QColor of literal values"],
    [qr/\bQColor::fromRgbF?\s*\(\s*[0-9]/, "a QColor of literal values"],
    [qr/\bqRgba?\s*\(/, "a qRgb literal"],
    [qr/"#(?:[0-9a-fA-F]{6}|[0-9a-fA-F]{3}")/, "a #RRGGBB colour"],
    [qr/(?<![.\w>])rgba\s*\(/, "an rgba() colour"],
    [qr/\bQt::(?:white|black|gray|red|green|blue|darkGray|lightGray)\b/, "a Qt colour name"],
);

my $hits = 0;
for my $file (@ARGV) {
    open(my $in, "<", $file) or die "$file: $!";
    my $inBlock = 0;
    while (my $line = <$in>) {
        # The code of the line: string literals kept, comments dropped.
        my $code = "";
        my $i = 0;
        my $n = length $line;
        while ($i < $n) {
            my $c = substr($line, $i, 1);
            my $two = substr($line, $i, 2);
            if ($inBlock) {
                if ($two eq "*/") { $inBlock = 0; $i += 2; } else { $i++; }
                next;
            }
            last if $two eq "//";
            if ($two eq "/*") { $inBlock = 1; $i += 2; next; }
            if ($c eq "\"" || $c eq "\x27") {
                my $j = $i + 1;
                while ($j < $n) {
                    my $d = substr($line, $j, 1);
                    if ($d eq "\\") { $j += 2; next; }
                    last if $d eq $c;
                    $j++;
                }
                $code .= substr($line, $i, $j + 1 - $i);
                $i = $j + 1;
                next;
            }
            $code .= $c;
            $i++;
        }
        for my $form (@forms) {
            my ($pattern, $what) = @$form;
            next unless $code =~ $pattern;
            (my $shown = $code) =~ s/^\s+|\s+$//g;
            print STDERR "$file:$.: $what outside the palette (client/DSColor.h) and the kit (ui/): $shown\n";
            $hits++;
            last;
        }
    }
    close $in;
}
exit($hits ? 1 : 0);
' || status=1
exit "$status"
