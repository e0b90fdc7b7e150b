#!/usr/bin/env bash
# Names beside an installation that someone else may have put there: a side file that is
# a Unix pipe, without a writer and with one held open, and a link that leads nowhere at
# the lock name of a file to restore. A "-full-check" start-up of the host ends within its
# limits, refusing what it found and writing its error log; distpack verify agrees. A
# stylesheet include that goes round through an xml:base is refused by the start-up too,
# into the error log.
#   hostile-files.sh BUILD_DIR VERSIONED_DLL HOST_EXE
set -uo pipefail
build="$1"; verdll="$2"; host="$3"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/distpack-lib.sh"

new_host_app
dp manifest "$wapp"; expect 0 "x.dll" "manifest"
printf '<?xml version="1.0"?>\r\n<application>\r\n<lintra id="LintraRegistry">\r\n%s\r\n</lintra>\r\n</application>\r\n' \
  "$OUT" > "$app/registry.xml"
for f in lib/x.dll loader.exe; do
  dp pack --key "$key" --app "$wapp" "$(w "$app/$f")"; expect 0 ".sig" "pack $f"
done
sig="$work/App/.dist/lib/x.dll.5.1.2.3.dist.sig"
refused() {
  local what="$1" text="$2"
  [ "$TIMED_OUT" = 0 ] || { fail "$what: the start-up did not end within 100 s"; return; }
  [[ "$OUT" != *"started"* ]] || fail "$what: the start-up went on: $OUT"
  grep -qF "$text" "$errlog" 2>/dev/null || fail "$what: the error log lacks \"$text\": $(cat "$errlog" 2>&1)"
}

start_app; [ "$TIMED_OUT" = 0 ] && [[ "$OUT" == *"started"* ]] || fail "the start-up of the intact application: $OUT"

# ---- the side file is a pipe: nobody writing, then a writer that stays
mv "$sig" "$sig.good"; mkfifo "$sig"
start_app; refused "a pipe as the side file" "is a pipe, not a file"
dp verify --key "$(w "$app/loader.exe")" "$(w "${sig%.sig}")"; expect 1 "is a pipe, not a file" "verify: a pipe as the side file"
exec 3<>"$sig"  # a writer (and reader) that lives as long as this script
start_app; refused "a pipe with a live writer as the side file" "is a pipe, not a file"
exec 3>&-
rm "$sig"; mv "$sig.good" "$sig"

# ---- a link that leads nowhere at the lock name of the file to restore
printf 'Z' | dd of="$app/lib/x.dll" bs=1 seek=100 conv=notrunc status=none
ln -s "$work/nothing-here" "$app/lib/x.dll.~dist.lock"
start_app; refused "a dangling link at the lock name" "the name is taken by a link that leads nowhere"
rm "$app/lib/x.dll.~dist.lock"
start_app; [[ "$OUT" == *"started"* ]] || fail "the start-up after the link went: $OUT"

# A distributive that is a link (to the file moved away) is read as before: its signature
# vouches for what it leads to.
d="${sig%.sig}"; mv "$d" "$work/x.dist.elsewhere"; ln -s "$work/x.dist.elsewhere" "$d"
start_app; [[ "$OUT" == *"started"* ]] || fail "a distributive that is a link: $OUT"
rm "$d"; mv "$work/x.dist.elsewhere" "$d"

# ---- a stylesheet whose include goes round through an xml:base (a cycle for a processor
# that honours it: it would follow it until the stack is gone)
mkdir -p "$app/xsl/sub"
xslns='xmlns:xsl="http://www.w3.org/1999/XSL/Transform"'
printf '<xsl:stylesheet version="1.0" %s><xsl:include xml:base="sub/" href="b.xsl"/></xsl:stylesheet>\r\n' "$xslns" > "$app/xsl/a.xsl"
printf '<xsl:stylesheet version="1.0" %s><xsl:include href="../a.xsl"/></xsl:stylesheet>\r\n' "$xslns" > "$app/xsl/sub/b.xsl"
url="file:///$(w "$app/xsl/a.xsl" | tr '\\' /)"
# The bootstrap mounts the registry through an inline stylesheet that includes a.xsl: the
# start-up ends with the refusal, naming the way to the xml:base, the process lives to say
# so, and the error log holds it as it holds any failed initialisation.
cp "$app/app.xml" "$work/app.xml.orig"
printf '<?xml version="1.0"?>\r\n<mount src="registry.xml"><xsl:stylesheet version="1.0" %s><xsl:include href="%s"/><xsl:template match="@*|node()"><xsl:copy><xsl:apply-templates select="@*|node()"/></xsl:copy></xsl:template></xsl:stylesheet></mount>\r\n' "$xslns" "$url" > "$app/app.xml"
start_app
[ "$TIMED_OUT" = 0 ] && [ "$RC" = 1 ] || fail "an include cycle through xml:base: the start-up did not end with its refusal (exit $RC)"
[[ "$OUT" == *"xml:base"*"$(w "$app/xsl/a.xsl") -> b.xsl"* ]] || fail "an include cycle through xml:base: $OUT"
refused "an include cycle through xml:base" "TLintraFactory.Init: "
grep -qF "$(w "$app/xsl/a.xsl") -> b.xsl" "$errlog" || fail "an include cycle through xml:base: the error log does not name the way: $(cat "$errlog" 2>&1)"
cp "$work/app.xml.orig" "$app/app.xml"

if [ "$failures" -gt 0 ]; then echo "$failures check(s) failed"; exit 1; fi
echo "all checks passed"
