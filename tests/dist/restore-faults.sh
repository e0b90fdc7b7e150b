#!/usr/bin/env bash
# Faults while a file is restored: the restoring process killed at random points, a full
# file system and a read-only one (small tmpfs mounts of our own; they need the right to
# mount, which a root build machine has).
#   restore-faults.sh BUILD_DIR TEST_EXE
set -uo pipefail
build="$1"; exe="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
run="$here/../../cmake/wine-run.sh"
w() { local p="$1"; p="${p//\//\\}"; echo "Z:$p"; }

work="$(mktemp -d "$build/restore-faults.XXXXXX")"
cleanup() {
  for m in "$work/full" "$work/ro"; do mountpoint -q "$m" && umount "$m"; done
  rm -rf "$work"
}
trap cleanup EXIT
rc=0

mkdir -p "$work/kill"
"$run" "$exe" kill "$(w "$work/kill")" 20 </dev/null || rc=1

# Links at the names the restore creates and cleans up: the old single temporary name, a
# unique one, and the lock name of another file; their targets lie outside.
mkdir -p "$work/links/bin" "$work/outside"
for t in a b c; do printf 'outside %s' "$t" > "$work/outside/$t.txt"; done
ln -s "$work/outside/a.txt" "$work/links/bin/x.dll.~dist.tmp"
ln -s "$work/outside/b.txt" "$work/links/bin/x.dll.1-1.~dist.tmp"
ln -s "$work/outside/c.txt" "$work/links/bin/y.dll.~dist.lock"
printf 'outside d' > "$work/outside/d.txt"
ln -s "$work/outside/d.txt" "$work/links/bin/d.tmp"  # for the platform's own delete
"$run" "$exe" links "$(w "$work/links")" "$(w "$work/outside")" </dev/null || rc=1

# A Unix pipe where a shared distributive should be.
mkdir -p "$work/fifo"
mkfifo "$work/fifo/shared.dist" "$work/fifo/shared.dist.sig"
exec 3<>"$work/fifo/shared.dist.sig"  # a live writer: a reader that opened it would wait for its bytes
timeout 120 "$run" "$exe" fifo "$(w "$work/fifo")" </dev/null || rc=1
exec 3>&-

# What may stand at the name of a side file or a distributive.
k="$work/kinds"; mkdir -p "$k/folder" "$k/same" "$work/elsewhere"
printf 'the file' > "$k/file"; printf 'the file' > "$work/elsewhere/file"
ln -s "$k/file" "$k/link"; ln -s "$work/elsewhere/file" "$k/same/file"
mkfifo "$k/pipe" "$k/pipe-written"; ln -s "$k/pipe-written" "$k/link-to-pipe"
ln -s /dev/null "$k/link-to-device"; ln -s "$work/nothing-here" "$k/dangling"
exec 3<>"$k/pipe-written"
timeout 120 "$run" "$exe" kinds "$(w "$k")" </dev/null || rc=1
exec 3>&-

# A lock file left behind read-only (Wine's read-only attribute is a file without write
# permission), and a link that leads nowhere, at the lock name of x.dll.
mkdir -p "$work/stale" "$work/dead" "$work/waitlog"
: > "$work/stale/x.dll.~dist.lock"; chmod a-w "$work/stale/x.dll.~dist.lock"
timeout 120 "$run" "$exe" stalelock "$(w "$work/stale")" </dev/null || rc=1
ln -s "$work/nothing-here" "$work/dead/x.dll.~dist.lock"
timeout 120 "$run" "$exe" deadlink "$(w "$work/dead")" </dev/null || rc=1
timeout 120 "$run" "$exe" waitlog "$(w "$work/waitlog")" </dev/null || rc=1

mkdir -p "$work/full" "$work/ro" "$work/other"
if ! mount -t tmpfs -o size=1m orvel-full "$work/full" 2>/dev/null; then
  echo "SKIPPED: cannot mount a small file system here (needs root): full disk and read-only folder not shown"
  exit $([ $rc = 0 ] && echo 77 || echo 1)
fi
"$run" "$exe" full "$(w "$work/full")" "$(w "$work/other")" </dev/null || rc=1

mount -t tmpfs -o size=1m orvel-ro "$work/ro"
printf 'old read-only content' > "$work/ro/x.dll"
mount -o remount,ro "$work/ro"
"$run" "$exe" readonly "$(w "$work/ro")" "$(w "$work/other")" </dev/null || rc=1
exit $rc
