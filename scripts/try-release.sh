#!/usr/bin/env bash
# Tries the README's two commands on a fresh Debian release, as a new user would: makes a
# minimal root of SUITE with debootstrap (from the archive this machine's apt uses), clones the
# committed tree into it, and in a private mount namespace (the root bound onto itself, so the web
# process's sandbox works) runs the run command until the development engine serves the chat
# page, then stops it with SIGTERM, then the test command. Run as root.
#   scripts/try-release.sh SUITE [ROOT]     SUITE: bookworm, trixie, testing...
#   ORVEL_TRY=run|test|build                only that step (build: scripts/build.sh, tests included,
#                                           failing on any compiler warning)
set -euo pipefail
cd "$(dirname "$0")/.."
suite=${1:?usage: scripts/try-release.sh SUITE [ROOT]}
root=${2:-/var/tmp/orvel-release-roots/$suite}
steps=${ORVEL_TRY:-run test}
[[ $(id -u) -eq 0 ]] || { echo "try-release.sh: run it as root" >&2; exit 1; }

# Debian's own archive, as this machine's apt sources name it (not a third-party repository's).
archive=$(grep -rhoE '^(URIs:|deb) +[^ ]+/debian/?$' /etc/apt/sources.list /etc/apt/sources.list.d/ \
          2>/dev/null | awk '{print $2; exit}' || true)
[[ -n "$archive" ]] || { echo "try-release.sh: no archive in this machine's apt sources" >&2; exit 1; }
archive=${archive%/}
security=${archive%/debian}/debian-security

# The root is ready once its apt settings are written, the last step: an interrupted
# debootstrap is made again.
if [[ ! -f "$root/etc/apt/apt.conf.d/99orvel-try" ]]; then
  command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap
  echo "== debootstrap $suite into $root"
  # An interrupted debootstrap can leave its /proc mounted in the root: let go of it first, and
  # never delete across a mount.
  awk -v r="$root/" 'index($2, r) == 1 {print $2}' /proc/mounts | sort -r | xargs -r -n1 umount -l
  rm -rf --one-file-system "$root" && mkdir -p "$root"
  debootstrap --variant=minbase --include=git,ca-certificates "$suite" "$root" "$archive" >/dev/null
  {
    echo "deb $archive $suite main"
    [[ $suite == testing || $suite == sid ]] || {
      echo "deb $archive $suite-updates main"
      echo "deb $security $suite-security main"
    }
  } >"$root/etc/apt/sources.list"
  # An archive copy older than testing's Release validity would be refused.
  echo 'Acquire::Check-Valid-Until "false";' >"$root/etc/apt/apt.conf.d/99orvel-try"
fi

echo "== a clone of $(git rev-parse --short HEAD) into $root/src"
rm -rf "$root/src"
# A clone, as a user's: the test command lists the files it checks with git.
git clone -q --no-hardlinks "$PWD" "$root/src"
git -C "$root/src" checkout -q "$(git rev-parse HEAD)"

# Inside the root: the two commands. The run command needs a display; xvfb-run gives one.
inside=$(cat <<'INSIDE'
set -uo pipefail
export DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8 HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin
cd /src
status=0
for step in $STEPS; do
  case $step in
  build)
    # Built whole from a fresh clone, so every warning the compiler has shows in the log.
    bash scripts/deps.sh >/dev/null && bash scripts/build.sh dev >/var/log/orvel-try-build.log 2>&1
    built=$?
    warnings=$(grep -c 'warning:' /var/log/orvel-try-build.log)
    if [[ $built -eq 0 && $warnings -eq 0 ]]; then
      echo "RESULT build: ok, no warnings ($(c++ --version | head -n 1))"
    else
      echo "RESULT build: FAILED (exit $built, $warnings warnings; the root's /var/log/orvel-try-build.log)"
      grep -E 'warning:|error:' /var/log/orvel-try-build.log | head -n 20
      status=1
    fi ;;
  run)
    command -v xvfb-run >/dev/null || apt-get install -y -qq --no-install-recommends xvfb xauth >/dev/null
    data=$(mktemp -d)
    XDG_DATA_HOME=$data xvfb-run -a bash scripts/run.sh >/var/log/orvel-try-run.log 2>&1 &
    runner=$!
    log=$data/OrvelVT/logs/orvel.log
    for _ in $(seq 1 1800); do  # the first run installs and builds: up to half an hour
      grep -qE 'GET /$' "$log" 2>/dev/null && break
      kill -0 $runner 2>/dev/null || break
      sleep 1
    done
    if grep -qE 'GET /$' "$log" 2>/dev/null; then
      shell=$(pgrep -x orvel-vt | head -n 1)
      kill -TERM "$shell"
      wait_status=0
      for _ in $(seq 1 30); do kill -0 "$shell" 2>/dev/null || break; sleep 0.2; done
      wait $runner; wait_status=$?
      echo "RESULT run: the chat page was asked for; SIGTERM -> exit $wait_status"
      [[ $wait_status -eq 0 ]] || status=1
    else
      kill $runner 2>/dev/null
      echo "RESULT run: FAILED, no chat page"; tail -n 30 /var/log/orvel-try-run.log; status=1
    fi ;;
  test)
    # The log stays in the root (its /tmp goes with the namespace). What the suite needs is
    # installed first; the suite then runs with a loopback of its own, so a program on this
    # machine holding a port the tests need (8788) is not what is tried.
    bash scripts/deps.sh test >/dev/null && { command -v ip >/dev/null ||
      apt-get install -y -qq --no-install-recommends iproute2 >/dev/null; }
    if unshare --net bash -c 'ip link set lo up && exec bash scripts/test.sh' \
         >/var/log/orvel-try-test.log 2>&1; then
      echo "RESULT test: passed ($(grep -E 'tests passed' /var/log/orvel-try-test.log | tail -n 1))"
    else
      echo "RESULT test: FAILED (the root's /var/log/orvel-try-test.log)"
      grep -E 'tests passed|\(Failed\)|\*\*\*|error:|^E:|^FAILED' /var/log/orvel-try-test.log |
        tail -n 40
      tail -n 15 /var/log/orvel-try-test.log
      status=1
    fi ;;
  esac
done
exit $status
INSIDE
)

# Bound onto itself the root is a mount point, which bubblewrap needs for the web process.
exec unshare --mount --propagation private bash -c '
  set -e
  root=$1
  mount --bind "$root" "$root"
  mount -t proc proc "$root/proc"
  mount --rbind /sys "$root/sys"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs tmpfs "$root/tmp"
  mkdir -p "$root/run" && mount -t tmpfs tmpfs "$root/run"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  exec chroot "$root" env -i STEPS="$2" CI="${CI:-}" bash -c "$3"
' try "$root" "$steps" "$inside"
