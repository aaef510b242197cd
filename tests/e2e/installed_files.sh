#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Checks what an installation under a prefix holds beside the programs, with the desktop's own
# validators: the menu entries, the metainfo, the icons at every size and the manual pages.
# Usage: installed_files.sh <prefix>
set -euo pipefail
prefix=$1
fail() { echo "installed_files.sh: $*" >&2; exit 1; }
for program in fractals fractals2 fractals-picture; do
  [ -x "$prefix/bin/$program" ] || fail "no $prefix/bin/$program"
done
for id in io.github.fractals.fractals io.github.fractals.fractals2; do
  desktop=$prefix/share/applications/$id.desktop
  [ -f "$desktop" ] || fail "no $desktop"
  desktop-file-validate "$desktop" || fail "$desktop does not validate"
  metainfo=$prefix/share/metainfo/$id.metainfo.xml
  [ -f "$metainfo" ] || fail "no $metainfo"
  appstreamcli validate --no-net --pedantic "$metainfo" >/dev/null ||
    fail "$metainfo does not validate: $(appstreamcli validate --no-net --pedantic "$metainfo")"
  grep -q "<screenshot" "$metainfo" || fail "$metainfo has no screenshot"
  for size in 48 64 128 256; do
    icon=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
    file "$icon" | grep -q "PNG image data, $size x $size" || fail "$icon is no $size x $size PNG"
  done
done
# The installed picture tool draws.
picture=$(mktemp --suffix=.png)
"$prefix/bin/fractals-picture" x enter -o "$picture" || fail "fractals-picture fails"
file "$picture" | grep -q "PNG image data, 640 x 480, 4-bit colormap" || fail "no picture drawn"
rm -f "$picture"
# man finds every page in section 6 under the prefix, and groff has nothing to warn about.
for page in fractals fractals2 fractals-picture; do
  found=$(MANPATH=$prefix/share/man man -w 6 "$page") || fail "man -w 6 $page finds nothing"
  [ "$found" = "$prefix/share/man/man6/$page.6.gz" ] || fail "man -w 6 $page gives $found"
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -l "$found" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page.6: $warnings"
  MANWIDTH=80 man -l "$found" 2>/dev/null | grep -q "SYNOPSIS" || fail "$page.6 shows no SYNOPSIS"
done
