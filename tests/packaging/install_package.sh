#!/usr/bin/env bash
# install_package.sh BUILD VERSION [server]
# Builds the app's Debian package from the build folder, checks its control fields and contents,
# unpacks it into a scratch root and runs the installed programs from there: --version, the
# headless demo (which must take its pictures and sounds from the installed bundle, not from the
# build folder) and the voice tool on the installed demo phrase. With "server", the promotion
# server's package too: unpacked, its program is started the way its systemd unit starts it (on
# a free port of 127.0.0.1, state in the scratch folder) and must answer a ping.
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
with_server=${3:-}
work="$build/testdata/packaging"
rm -rf "$work" && mkdir -p "$work"
fail() {
  echo "FAILED: $*"
  exit 1
}

# 1. The package.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/packages" >"$work/cpack.log" 2>&1 ||
  {
    cat "$work/cpack.log"
    fail "cpack could not build the packages"
  }
deb=$(ls "$work"/packages/yulemimic_*.deb 2>/dev/null | head -n 1)
data=$(ls "$work"/packages/yulemimic-data_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no yulemimic_*.deb in $work/packages"
[ -n "$data" ] || fail "no yulemimic-data_*.deb in $work/packages"
echo "packages: $(basename "$deb") ($(du -h "$deb" | cut -f1)), $(basename "$data") ($(du -h "$data" | cut -f1))"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = yulemimic ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version is $(field Version), not $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is $(field Architecture)"
# The shared libraries the programs link are dependencies of the package.
for lib in libsdl2 libcairo2 libsoundtouch libplist "yulemimic-data (= $version)"; do
  field Depends | grep -qF "$lib" || fail "Depends lacks $lib: $(field Depends)"
done
[ "$(dpkg-deb -f "$data" Architecture)" = all ] || fail "the data package is not for all architectures"
[ "$(dpkg-deb -f "$data" Version)" = "$version" ] || fail "the data package's version differs"

{
  dpkg-deb -c "$deb"
  dpkg-deb -c "$data"
} >"$work/contents.txt"
dpkg-deb -c "$deb" | grep -q '/bundle/' && fail "the program package holds bundle files"
for f in ./usr/bin/yulemimic ./usr/bin/yulemimic-voice \
  ./usr/share/applications/yulemimic.desktop \
  ./usr/share/icons/hicolor/48x48/apps/yulemimic.png \
  ./usr/share/icons/hicolor/256x256/apps/yulemimic.png \
  ./usr/share/yulemimic/bundle/SoundsSanta/ \
  ./usr/share/yulemimic/bundle/AnimationsSanta/; do
  grep -q " $f\( \|$\)" "$work/contents.txt" || grep -q " $f\$" "$work/contents.txt" ||
    fail "the package lacks $f"
done
grep -q 'bundle/\.stamp' "$work/contents.txt" && fail "the package holds build stamps"

# 2. Unpacked into a scratch root.
root="$work/root"
dpkg -x "$deb" "$root"
dpkg -x "$data" "$root"
desktop-file-validate "$root/usr/share/applications/yulemimic.desktop"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$root/usr/share/applications/yulemimic.desktop")
[ -x "$root/usr/bin/$exec_name" ] || fail "the desktop entry starts $exec_name, which is not installed"
icon_name=$(sed -n 's/^Icon=//p' "$root/usr/share/applications/yulemimic.desktop")
[ -f "$root/usr/share/icons/hicolor/256x256/apps/$icon_name.png" ] || fail "no icon $icon_name"
# PNG width and height, big-endian at bytes 16 and 20.
size=$(od -An -tu1 -j16 -N8 "$root/usr/share/icons/hicolor/256x256/apps/$icon_name.png" | tr -s ' ')
[ "$size" = " 0 0 1 0 0 0 1 0" ] || fail "the 256x256 icon measures ($size)"

app="$root/usr/bin/yulemimic"
[ "$("$app" --version)" = "yulemimic $version" ] || fail "--version says $("$app" --version)"
[ "$("$root/usr/bin/yulemimic-voice" --version)" = "yulemimic-voice $version" ] ||
  fail "yulemimic-voice --version says $("$root/usr/bin/yulemimic-voice" --version)"

# 3. The installed app runs headless on the installed bundle.
out="$work/run"
mkdir -p "$out"
env -u DISPLAY -u WAYLAND_DISPLAY "$app" --demo --headless --verbose --data-dir "$out/data" \
  --snapshot "$out/snaps" --snapshot-interval 500 --speaker "$out/speaker.wav" \
  >"$out/stdout.txt" 2>"$out/stderr.txt" || {
  rc=$?
  tail -n 20 "$out/stderr.txt"
  fail "the installed app exited with status $rc"
}
grep -q "pictures and sounds from $root/usr/share/yulemimic/bundle" "$out/stderr.txt" ||
  fail "the installed app did not use the installed bundle: $(head -n 3 "$out/stderr.txt")"
snaps=$(ls "$out/snaps"/*.png 2>/dev/null | wc -l)
[ "$snaps" -ge 20 ] || fail "only $snaps snapshots from the demo"
[ -s "$out/speaker.wav" ] || fail "the demo played nothing"
[ -f "$out/data/Documents/sharingSettings.plist" ] || fail "the demo did not end through termination"
echo "installed app: demo ran headless, $snaps snapshots"

# 4. The installed voice tool hears the installed demo phrase.
phrase="$root/usr/share/yulemimic/demo/phrase.wav"
if [ -f "$phrase" ]; then
  "$root/usr/bin/yulemimic-voice" "$phrase" -o "$out/reply" >"$out/voice.txt" ||
    fail "yulemimic-voice failed on the installed phrase"
  grep -q "1 utterance" "$out/voice.txt" || fail "yulemimic-voice heard: $(cat "$out/voice.txt")"
  [ -s "$out/reply.1.wav" ] || fail "no reply written"
  echo "installed voice tool: $(tail -n 1 "$out/voice.txt")"
fi
# 5. The promotion server's package.
if [ "$with_server" = server ]; then
  sdeb=$(ls "$work"/packages/yulemimic-promo-server_*.deb 2>/dev/null | head -n 1)
  [ -n "$sdeb" ] || fail "no yulemimic-promo-server_*.deb in $work/packages"
  [ "$(dpkg-deb -f "$sdeb" Version)" = "$version" ] || fail "the server package's version differs"
  dpkg-deb -f "$sdeb" Depends | grep -q libsqlite3 || fail "the server package does not depend on SQLite"
  sroot="$work/server-root"
  dpkg -x "$sdeb" "$sroot"
  dpkg-deb -e "$sdeb" "$work/server-control"
  for s in postinst prerm postrm; do
    [ -x "$work/server-control/$s" ] || fail "the server package's $s is missing or not executable"
    sh -n "$work/server-control/$s" || fail "the server package's $s is not valid sh"
  done
  unit="$sroot/usr/lib/systemd/system/yulemimic-promo-server.service"
  [ -f "$unit" ] || fail "the server package has no systemd unit"
  for section in '[Unit]' '[Service]' '[Install]'; do
    grep -qxF "$section" "$unit" || fail "the unit lacks $section"
  done
  # The unit is valid for this system's systemd, and its sandbox keeps the service's exposure
  # low (systemd-analyze's score out of 10: at most 2.0).
  if command -v systemd-analyze >/dev/null; then
    checked="$work/yulemimic-promo-server.service"
    sed "s|/usr/bin/yulemimic-promo-server|$sroot/usr/bin/yulemimic-promo-server|" "$unit" >"$checked"
    systemd-analyze verify "$checked" || fail "systemd-analyze verify refused the unit"
    for setting in MemoryMax TasksMax SystemCallFilter SystemCallArchitectures RestrictNamespaces \
      ProtectKernelModules ProtectKernelLogs ProtectClock LockPersonality MemoryDenyWriteExecute UMask; do
      grep -q "^$setting=" "$unit" || fail "the unit does not set $setting"
    done
    systemd-analyze security --offline=true --threshold=20 "$checked" >/dev/null ||
      fail "the unit's exposure is above 2.0: $(systemd-analyze security --offline=true "$checked" | tail -n 1)"
  fi
  # The unit's command line, with the installed root in front of /usr, the state and log
  # folders in the scratch folder, and a free port.
  exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
  state="$work/server-state"
  mkdir -p "$state"
  default_db=$(sed -n 's/^Environment=PROMO_DB=//p' "$unit")
  [ -n "$default_db" ] || fail "the unit sets no default PROMO_DB"
  cmd=$(echo "$exec_start" | sed -e "s|\${PROMO_HOST}|127.0.0.1|; s|\${PROMO_PORT}|0|; s|\${PROMO_DB}|$default_db|; s| \$PROMO_TLS||; s| \$PROMO_ARGS||"     -e "s|/var/lib/yulemimic-promo-server|$state|; s|/var/log/yulemimic-promo-server|$state|"     -e "s|/usr/|$sroot/usr/|g")
  read -r -a argv <<<"$cmd"
  [ -x "${argv[0]}" ] || fail "the unit starts ${argv[0]}, which is not installed"
  "${argv[@]}" --port-file "$state/port" >"$state/server.out" 2>&1 &
  spid=$!
  for _ in $(seq 200); do
    [ -s "$state/port" ] && break
    kill -0 "$spid" 2>/dev/null || break
    sleep 0.1
  done
  [ -s "$state/port" ] || {
    cat "$state/server.out"
    fail "the installed server did not start as its unit starts it"
  }
  port=$(cat "$state/port")
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf 'GET /rest/Chattercrew/v1/ping?appname=yulemimic&v=%s&dm=0&did=package-test HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' \
    "$version" >&3
  answer=$(head -n 1 <&3 | tr -d '\r')
  exec 3<&-
  kill -TERM "$spid"
  wait "$spid" || fail "the installed server did not stop cleanly on SIGTERM"
  case "$answer" in
  "HTTP/1."[01]" 2"*) ;;
  *) fail "the installed server answered the ping with: $answer" ;;
  esac
  [ -f "$state/promo.sqlite" ] || fail "the installed server kept no database"
  echo "installed server: ping answered ($answer), stopped cleanly"
fi
echo "install_package: passed"
