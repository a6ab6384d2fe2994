#!/usr/bin/env bash
# Builds the Debian package of a build tree into a scratch directory and
# checks what it would install and what it depends on.
#   check_contents.sh BUILD_DIR
set -euo pipefail
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; exit 1; }
deb=$(echo "$out"/folivox_*.deb)
long_listing=$(dpkg-deb -c "$deb")
listing=$(awk '{print $6}' <<<"$long_listing")
status=0
for path in ./usr/bin/folivox ./usr/bin/foliedit ./usr/bin/dsz ./usr/bin/gsz ./usr/bin/fdsz \
            ./usr/share/man/man1/folivox.1.gz ./usr/share/man/man1/foliedit.1.gz \
            ./usr/share/folivox/sample/FOLIVOX.CFG ./usr/share/folivox/sample/MAIN.CFG \
            ./usr/share/folivox/sample/door.cfg ./usr/share/folivox/sample/DOOR32.SYS \
            ./usr/share/folivox/sample/folivox.hlp ./usr/share/folivox/sample/title.ans \
            ./usr/share/folivox/sample/docs/WELCOME.TXT ./usr/share/man/man1/dsz.1.gz \
            ./usr/share/doc/folivox/copyright ./usr/share/doc/folivox/changelog.gz; do
  grep -qxF "$path" <<<"$listing" || { echo "missing from the package: $path"; status=1; }
done
# The protocol driver answers to three names: the two others are links.
for alias in gsz fdsz; do
  grep -qE "^l.* \./usr/bin/$alias -> dsz$" <<<"$long_listing" || { echo "$alias is not a link to dsz"; status=1; }
  grep -qE "^l.* \./usr/share/man/man1/$alias\.1\.gz -> dsz\.1\.gz$" <<<"$long_listing" \
    || { echo "$alias.1.gz is not a link to dsz.1.gz"; status=1; }
done
# Debian's own files: the changelog's newest entry is this version.
version=$(dpkg-deb -f "$deb" Version)
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/folivox/changelog.gz | gzip -dc >"$out/changelog"
[ "$(dpkg-parsechangelog -l "$out/changelog" -S Version)" = "$version" ] \
  || { echo "the changelog's newest entry is not version $version"; status=1; }
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/folivox/copyright \
  | head -1 | grep -q '^Format: .*copyright-format/1\.0/' \
  || { echo "the copyright file is not in the machine-readable format"; status=1; }
if grep -q '\.gitattributes$' <<<"$listing"; then echo "repository file in the package"; status=1; fi
depends=$(dpkg-deb -f "$deb" Depends)
names=$(tr ',' '\n' <<<"$depends" | awk '{print $1}')
for dep in lrzsz libncursesw6 libstdc++6 libutf8proc2; do
  grep -qxF "$dep" <<<"$names" || { echo "no dependency on $dep: $depends"; status=1; }
done
# The sample is what a sysop starts from: the host's code page.
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/folivox/sample/door.cfg >"$out/door.cfg"
grep -qx 'Charset CP437' "$out/door.cfg" \
  || { echo "the sample door.cfg does not default to CP437"; status=1; }
for page in folivox foliedit dsz; do
  dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/man/man1/$page.1.gz" | gzip -dc >"$out/$page.1"
  grep -q "^\.TH ${page^^} 1 .*[0-9]" "$out/$page.1" || { echo "$page.1 has no title line with a version"; status=1; }
  warnings=$(groff -man -ww -z -Tutf8 "$out/$page.1" 2>&1)
  [ -z "$warnings" ] || { echo "$page.1: $warnings"; status=1; }
done
[ $status -eq 0 ] && echo "package contents: ok ($(basename "$deb"))"
exit $status
