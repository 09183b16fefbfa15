#!/usr/bin/env bash
# Fails when a view holds a colour literal, a style sheet or a transparency
# given as a number: colours and their transparencies come from the palette
# (client/DSColor.h), style sheets only from the widget kit (ui/). Lists
# every hit under TessaranDesktop/, one line each. Colour literals and style
# sheets are refused outside the palette's own files (client/DSColor.*, the
# avatar gradients' tables in client/AvatarTileGradient.cpp and
# client/AvatarPlaceholder.cpp, the sample media's pictures in
# avatars/SampleMediaFiles.cpp) and ui/; a transparency by number
# (DSColor::shade()/light(), setAlpha(), setAlphaF() or setOpacity() with
# a number in it) everywhere but the palette's own files, the kit included.
# What comments say is not read. Qt::transparent, a colour's .rgba(), DSColor's
# calls and an alpha computed from other values are fine. Run from anywhere
# inside the checkout (or give its folder).
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

status=0
find TessaranDesktop -type f \( -name '*.cpp' -o -name '*.h' \) \
  ! -path 'TessaranDesktop/client/DSColor.*' \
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
# The files whose colour literals and style sheets are their own: the kit
# and the tables of the palette.
my $ownLiterals = qr{^TessaranDesktop/(?:ui/|client/AvatarTileGradient\.cpp$|client/AvatarPlaceholder\.cpp$|avatars/SampleMediaFiles\.cpp$)};
# A transparency given as a number, refused in the kit too: the palette
# names the few the design uses.
my @transparencies = (
    [qr/\bDSColor::(?:shade|light)\s*\(|(?<![\w.>])(?:shade|light)\s*\(\s*[-+]?\.?[0-9]/, "a transparency by number"],
);
# setAlpha(), setAlphaF() or setOpacity() (of a painter or of an opacity
# effect) with a number anywhere in its arguments.
sub alphaByNumber {
    my ($code) = @_;
    while ($code =~ /\b(?:setAlphaF?|setOpacity)\s*(\((?:[^()]++|(?1))*\))/g) {
        return 1 if $1 =~ /(?<![\w.])\.?[0-9]/;
    }
    return 0;
}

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
        my @apply = ($file =~ $ownLiterals) ? @transparencies : (@forms, @transparencies);
        push @apply, [\&alphaByNumber, "a transparency by number"];
        for my $form (@apply) {
            my ($pattern, $what) = @$form;
            next unless ref($pattern) eq "CODE" ? $pattern->($code) : $code =~ $pattern;
            (my $shown = $code) =~ s/^\s+|\s+$//g;
            my $where = $what eq "a transparency by number"
                ? "outside the palette (client/DSColor.h): take a named one"
                : "outside the palette (client/DSColor.h) and the kit (ui/)";
            print STDERR "$file:$.: $what $where: $shown\n";
            $hits++;
            last;
        }
    }
    close $in;
}
exit($hits ? 1 : 0);
' || status=1
exit "$status"
