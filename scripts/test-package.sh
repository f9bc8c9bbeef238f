#!/usr/bin/env bash
# Builds the Debian package (scripts/build-package.sh) and again from the same build into another
# folder, with every generated file made anew, and compares the two; checks it with lintian,
# hardening-check and appstreamcli, then installs it as a user would upgrade it, with dpkg into a
# root of its own, and runs the installed program from there, on the simulated mouse and without
# a display:
#   - one commit gives one version from any clone (a clone of that commit alone and a full one),
#     and snapshot versions order as their commits were made, within one second too;
#   - a previous version is installed first (the same build, with the version 1.0.0 of the
#     packages made before snapshot versions existed and other contents in a few files, one file
#     more and every file stamped with the same SOURCE_DATE_EPOCH, as reproducible builds stamp
#     them), and this package upgrades it, not as a downgrade;
#   - as an unprivileged user with a fresh home folder, the program starts, prepares its per-user
#     copy, unpacks the catalogue there and, on SIGTERM, saves MouseConfig.json there;
#   - after the user's changes and the upgrade, the user's files and keys are kept and everything
#     else follows the new version: MouseConfig.json kept, Set.ini and DeviceFeature.ini merged
#     key by key, an untouched file of the same size and time refreshed, a file the new version
#     no longer has removed from the per-user copy unless the user changed it;
#   - run as root, the installed program writes nothing below the install root (dpkg --verify);
#   - purge leaves nothing of the program folder.
# Usage: scripts/test-package.sh [build-folder]    (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
user=nobody
passed=0
failed=0
# One time for both versions, as two reproducible builds of one source date carry.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$here" log -1 --format=%ct 2>/dev/null || date +%s)}

check() {   # check "what" command...
    local what=$1
    shift
    if "$@"; then
        echo "ok: $what"
        passed=$((passed + 1))
    else
        echo "FAILED: $what"
        failed=$((failed + 1))
    fi
}

work=$(mktemp -d /tmp/plenk-package.XXXXXX)
pid=""
cleanup() {
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

"$here/scripts/build-package.sh" "$build" >"$work/build.log" 2>&1 || { tail -n 60 "$work/build.log"; exit 1; }
mkdir -p "$build"
build=$(cd "$build" && pwd)
deb=$(ls "$build"/package/plenk_*.deb)
echo "package: $deb"
dpkg-deb --info "$deb" | sed -n '/Depends:/p; /Recommends:/p'

# The same package again, from the same build into another folder, after a while, with every file
# the build generates (the catalogue archive, the icons, the udev rule, the documents) made anew.
rm -rf "$build/bin/res/Home/Icons/Ndevice.zip" "$build/install" "$build/tools/catalog/stage"
sleep 1
PACKAGE_DIR="$work/again" "$here/scripts/build-package.sh" "$build" >"$work/build-again.log" 2>&1 ||
    { tail -n 60 "$work/build-again.log"; exit 1; }
check "two builds of one commit give the same package, byte for byte" \
    cmp "$deb" "$work/again/$(basename "$deb")"

lintian --pedantic --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 || true
echo "lintian:"
sed 's/^/  /' "$work/lintian.txt"
# Known and kept: the skins' folders res/res_black/res and res/res_white/res are the layout the
# program and its skin files name.
known='^P: plenk: repeated-path-segment res \[usr/share/plenk/res/res_(black|white)/res/\]$'
check "lintian (pedantic) reports nothing beyond what is known" \
    bash -c "! grep -E '^[EWIP]:' '$work/lintian.txt' | grep -qvE '$known'"

unpacked="$work/unpacked"
dpkg-deb -x "$deb" "$unpacked"
# Debian 12's dpkg-buildflags gives no control-flow protection, so it is not asked for. The effect
# library is built with the same flags, but has no function the stack protector or the fortified
# functions would cover (its only memory functions are the standard containers' own).
check "hardening-check: the program" hardening-check --nocfprotection "$unpacked/usr/lib/plenk/plenk"
check "hardening-check: the effect library (PIE, RELRO, BIND_NOW)" \
    hardening-check --nocfprotection --nostackprotector --nofortify "$unpacked/usr/lib/plenk/UiFeatureEffect.so"
check "appstreamcli validates the metainfo" \
    appstreamcli validate --no-net "$unpacked"/usr/share/metainfo/*.metainfo.xml
# The version: the project's own, and for a commit that is not a release, the commit's snapshot;
# the changelog, the man page, the metainfo and the program show it alike.
version=$(dpkg-deb -f "$deb" Version)
check "the package's version is the source's ($version)" \
    test "$version" = "$(cmake -DSOURCE="$here" -P "$here/cmake/Version.cmake")"
check "the changelog entry carries the package's version" \
    bash -c "zcat '$unpacked/usr/share/doc/plenk/changelog.gz' | head -n 1 | grep -qF 'plenk ($version) '"
check "the man page carries the package's version" \
    bash -c "zcat '$unpacked/usr/share/man/man1/plenk.1.gz' | head -n 1 | grep -qF \"plenk $version\""
check "the metainfo's release carries the package's version" \
    grep -qF "<release version=\"$version\"" "$unpacked"/usr/share/metainfo/*.metainfo.xml
check "the program's own version is the package's" grep -qaF "$version" "$unpacked/usr/lib/plenk/plenk"
# A source without git takes its version from the file VERSION beside it.
mkdir -p "$work/export"
git -C "$here" archive HEAD | tar -x -C "$work/export"
cmake -DSOURCE="$here" -DOUT="$work/export/VERSION" -P "$here/cmake/Version.cmake"
check "a source without git takes the version from the file beside it" \
    test "$(cmake -DSOURCE="$work/export" -P "$here/cmake/Version.cmake")" = "$version"
# One commit gives one version (and one time) from any clone: from a clone of that commit alone,
# as shallow checkouts make, and from a full one.
git -c advice.detachedHead=false clone -q --depth 1 "file://$here" "$work/shallow"
git -c advice.detachedHead=false clone -q "file://$here" "$work/full"
for clone in shallow full; do
    cmake -DSOURCE="$work/$clone" -DOUT="$work/$clone.version" -P "$here/cmake/Version.cmake"
done
check "a clone of the commit alone gives the version and time of a full clone ($(head -n 1 "$work/shallow.version"))" \
    bash -c "[ \"\$(git -C '$work/shallow' rev-parse --is-shallow-repository)\" = true ] &&
             cmp '$work/shallow.version' '$work/full.version' && [ \"\$(head -n 1 '$work/full.version')\" = '$version' ]"
# Snapshot versions order as their commits: commits made in successive seconds, and a series a
# rebase writes in one second (each commit keeps the time it was first written), whatever their
# hashes.
second="$work/second"
mkdir -p "$second"
cp "$here/CMakeLists.txt" "$second/"
git -C "$second" init -q
previous_in_second=""
in_order=true
for n in 1 2 3 4 5 6 7 8; do
    committed=$((n <= 2 ? 1699999990 + n : 1700000000))
    GIT_AUTHOR_DATE=@$((1699990000 + n * 60)) GIT_COMMITTER_DATE=@$committed \
        git -C "$second" -c user.name=plenk -c user.email=plenk@localhost commit -q --allow-empty -m "$n"
    in_second=$(cmake -DSOURCE="$second" -P "$here/cmake/Version.cmake")
    [ -z "$previous_in_second" ] || dpkg --compare-versions "$previous_in_second" lt "$in_second" || in_order=false
    previous_in_second=$in_second
done
check "snapshot versions of commits order as the commits, those made in one second too" $in_order
# Every package made so far orders below this one: the 1.0.0 of the packages before snapshot
# versions and the 1.0.0 snapshots after it; and this one below its release.
base=$(sed -n 's/^project(Plenk VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")
ordered=true
for earlier in 1.0.0 1.0.0~git20261218.071253.531.7ef6fa9 1.0.0~git20261216.101010.ab12cd3; do
    dpkg --compare-versions "$earlier" lt "$version" || { echo "  $earlier orders above $version"; ordered=false; }
done
case $version in *~git*) dpkg --compare-versions "$version" lt "$base" || ordered=false ;; esac
check "every version made so far orders below this one ($version), and it below the release $base" $ordered

# Dependencies, licences and the data's place.
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
check "Qt's VNC plugins are not needed; what the program runs without is recommended, not needed" bash -c "
    ! grep -q qt6-qpa-plugins <<<'$depends' &&
    for p in qt6-translations-l10n udev fonts-dejavu-core fonts-wqy-microhei fonts-tlwg-loma-ttf xdg-utils; do
        ! grep -qw \"\$p\" <<<'$depends' && grep -qw \"\$p\" <<<'$recommends' || exit 1
    done"
# The desktop entry is named after the AppStream id, which names it as its launchable; the
# package's homepage is the metainfo's.
metainfo=$(ls "$unpacked"/usr/share/metainfo/*.metainfo.xml)
app_id=$(sed -n 's|.*<id>\(.*\)</id>.*|\1|p' "$metainfo")
check "the desktop entry is named after the AppStream id ($app_id.desktop), its launchable" bash -c "
    [ \"\$(ls '$unpacked/usr/share/applications')\" = '$app_id.desktop' ] &&
    [ '$metainfo' = '$unpacked/usr/share/metainfo/$app_id.metainfo.xml' ] &&
    grep -qF '<launchable type=\"desktop-id\">$app_id.desktop</launchable>' '$metainfo'"
check "the package's homepage is the metainfo's ($(dpkg-deb -f "$deb" Homepage))" bash -c "
    [ -n \"\$(dpkg-deb -f '$deb' Homepage)\" ] &&
    grep -qF \"<url type=\\\"homepage\\\">\$(dpkg-deb -f '$deb' Homepage)</url>\" '$metainfo'"
check "the copyright file gives the licence of the JSON library compiled in" bash -c "
    grep -q '^Files: nlohmann/' '$unpacked/usr/share/doc/plenk/copyright' &&
    grep -q '^License: Expat$' '$unpacked/usr/share/doc/plenk/copyright' &&
    grep -q 'Permission is hereby granted' '$unpacked/usr/share/doc/plenk/copyright'"
check "the data lies under /usr/share/plenk, the program folder holds the program only" bash -c "
    test -f '$unpacked/usr/share/plenk/res/Set.ini' && test -f '$unpacked/usr/share/plenk/res/Home/Icons/Ndevice.zip' &&
    [ \"\$(cd '$unpacked/usr/lib/plenk' && ls | tr '\n' ' ')\" = 'UiFeatureEffect.so installed plenk ' ]"
check "the metainfo offers the package for every USB id of the catalogue" bash -c "
    for id in \$(python3 -c 'import json,sys; print(\" \".join((d[\"Vid\"]+d[\"Pid\"]).upper() for d in json.load(open(sys.argv[1]))[\"NDevice\"]))' '$here/tools/catalog/Ndevice.json'); do
        grep -qF \"<modalias>usb:v\${id:0:4}p\${id:4:4}d*</modalias>\" '$unpacked'/usr/share/metainfo/*.metainfo.xml || exit 1
    done"
check "the description's continuation lines are wrapped text, not preformatted" \
    bash -c "dpkg-deb -f '$deb' Description | tail -n +2 | grep -q '^ [^ ]' && ! dpkg-deb -f '$deb' Description | grep -q '^  '"
check "the scalable icon is shipped" test -s "$unpacked/usr/share/icons/hicolor/scalable/apps/plenk.svg"

# The udev rule comes from the catalogue: the Bluetooth LE node by the names the bridge looks for,
# and no name can widen what the rule matches.
rule="$unpacked/usr/lib/udev/rules.d/70-plenk.rules"
names=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["NDevice"][0]["DevName"])' "$here/tools/catalog/Ndevice.json")
check "the udev rule matches the Bluetooth LE node by each name of the catalogue" bash -c "
    IFS=, read -ra list <<<'$names'
    for n in \"\${list[@]}\"; do grep -qF \"KERNELS==\\\"0005:*\\\", ENV{HID_NAME}==\\\"\$n\\\", TAG+=\\\"uaccess\\\"\" '$rule' || exit 1; done"
for bad in 'Mouse*' 'Mouse", RUN+="/bin/x' 'A|B' 'Mouse[12]' 'Mouse\\'; do
    python3 - "$here/tools/catalog/Ndevice.json" "$work/bad.json" "$bad" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
doc["NDevice"][0]["DevName"] = sys.argv[3]
json.dump(doc, open(sys.argv[2], "w"))
PY
    check "a catalogue name that would widen the udev rule is refused: $bad" bash -c \
        "! cmake -DCATALOG='$work/bad.json' -DOUT='$work/bad.rules' -P '$here/cmake/UdevRule.cmake' >/dev/null 2>&1"
done

# `make udev` without the package: the rule under a name of its own, the same rule as packaged;
# a copy an earlier `make udev` left under the package's name goes, anyone else's file stays; and
# with no udev running it ends well.
rules="$work/rules.d"
mkdir -p "$rules"
printf '%s\n' '# Gives the user at the desktop access to the hidraw nodes of the Plenk M1 mice, the way the' \
    'SUBSYSTEM=="hidraw", ATTRS{idVendor}=="3412", ATTRS{idProduct}=="7a01", TAG+="uaccess"' >"$rules/70-plenk.rules"
check "make udev installs the rule under its own name and removes its own stale copy" bash -c \
    "UDEV_RULES_DIR='$rules' '$here/scripts/install-udev-rule.sh' >'$work/udev.log' 2>&1 &&
     cmp '$rules/70-plenk-local.rules' '$rule' && [ ! -e '$rules/70-plenk.rules' ]"
echo '# an administrator rule' >"$rules/70-plenk.rules"
check "make udev leaves a foreign file of the package's rule name alone" bash -c \
    "UDEV_RULES_DIR='$rules' '$here/scripts/install-udev-rule.sh' >>'$work/udev.log' 2>&1 &&
     [ \"\$(cat '$rules/70-plenk.rules')\" = '# an administrator rule' ]"

# The previous version: the same build, with the version packages carried before snapshot
# versions existed (1.0.0), in which a few files of the data folder differ.
#   Set.ini:           [Update] InstallerUrl (a key the package owns)
#   DeviceFeature.ini: [Config] RemoteFirmWareVersion (a key the package owns)
#   lan_en.ini:        one text, of the same length (a file only the package changes)
#   lan_zz.ini, lan_zy.ini: languages the new version no longer has (the user changes lan_zy.ini)
previous="$work/previous"
dpkg-deb -R "$deb" "$previous"
res=usr/share/plenk/res
feature=MouseVand/MouseA/Config/DeviceFeature.ini
sed -i 's|^InstallerUrl=.*|InstallerUrl=https://www.example.com/plenk/download/previous|' "$previous/$res/Set.ini"
sed -i 's|^RemoteFirmWareVersion=.*|RemoteFirmWareVersion=V0.9.9|' "$previous/$res/$feature"
sed -i 's|^Device=Device$|Device=DEVICE|' "$previous/$res/Language/lan_en.ini"
cmp -s "$previous/$res/Language/lan_en.ini" "$unpacked/$res/Language/lan_en.ini" && { echo "no text to change in lan_en.ini"; exit 1; }
cp "$previous/$res/Language/lan_en.ini" "$previous/$res/Language/lan_zz.ini"
cp "$previous/$res/Language/lan_en.ini" "$previous/$res/Language/lan_zy.ini"
previous_version=$(cmake -DSOURCE="$here" -DREF=HEAD~1 -P "$here/cmake/Version.cmake" 2>/dev/null ||
    echo "$base~git19700101.000000.0.0000000")
case $previous_version in *~git*) ;; *) previous_version="$base~git19700101.000000.0.0000000" ;; esac
check "the snapshot version of the commit before orders before this one ($previous_version < $version)" \
    dpkg --compare-versions "$previous_version" lt "$version"
sed -i "s|^Version: .*\$|Version: 1.0.0|" "$previous/DEBIAN/control"
(cd "$previous" && find usr -type f -print0 | sort -z | xargs -0 md5sum >DEBIAN/md5sums)
find "$previous" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
dpkg-deb --root-owner-group -b "$previous" "$work/previous.deb" >/dev/null

# A root of its own with its own dpkg database; the package's scripts run outside it (they only
# speak to udev, which is not running there).
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
chmod 0755 "$work" "$root"
pkg() { dpkg --root="$root" --force-depends --force-script-chrootless --log=/dev/null "$@" >>"$work/dpkg.log" 2>&1; }
check "the previous version (1.0.0) installs" pkg -i "$work/previous.deb"
inventory() { (cd "$root/usr" && find . -printf '%p %s %T@ %m %u\n' | sort); }
inventory >"$work/before.txt"

home="$work/home"
mkdir -p "$home"
chown "$user" "$home"
data="$home/.local/share/plenk"
config="$data/res/MouseVand/MouseA/Config/MouseConfig.json"

# Runs the installed launcher as who (with that home folder) until it has unpacked the catalogue
# and its window has had time to start, then ends it with SIGTERM. Echoes the exit status.
run_as() {   # run_as who home log
    local who=$1 home=$2 log=$3
    local data="$home/.local/share/plenk"
    # A runtime folder of the user's own: the program keeps its instance lock there, and falls
    # back to one in /tmp that every run of that user on the machine shares.
    local runtime="$work/runtime-$who"
    mkdir -p "$runtime"
    chown "$who" "$runtime"
    chmod 0700 "$runtime"
    # setpriv changes the user in place (no session process between), so the signal reaches the program.
    setpriv --reuid="$who" --regid="$(id -g "$who")" --clear-groups -- env -i HOME="$home" XDG_RUNTIME_DIR="$runtime" PATH=/usr/bin:/bin \
        QT_QPA_PLATFORM=offscreen PLENK_DEVICE=sim PLENK_DEBUG=1 \
        "$root/usr/bin/plenk" >"$log" 2>&1 &
    pid=$!
    for _ in $(seq 1 120); do
        [ -f "$data/res/Home/Icons/Ndevice.json" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.25
    done
    sleep 3
    kill -TERM "$pid" 2>/dev/null || true
    local status=0
    for _ in $(seq 1 120); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.25
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid"
        status=137
    else
        wait "$pid" || status=$?
    fi
    pid=""
    echo "$status"
}
run_once() { run_as "$user" "$home" "$1"; }
ini() {   # ini file section key: the key's value as the program reads it
    python3 - "$@" <<'PY'
import configparser, sys
p = configparser.ConfigParser(interpolation=None, strict=False)
p.optionxform = str
p.read(sys.argv[1], encoding="utf-8-sig")
print(p.get(sys.argv[2], sys.argv[3], fallback=""))
PY
}

start=$(date +%s)
sleep 1
status=$(run_once "$work/run1.log")
check "first run ends with status 0 on SIGTERM (was $status)" test "$status" = 0
check "the per-user copy holds the resource tree" test -f "$data/res/Set.ini"
check "the catalogue is unpacked in the per-user copy" test -f "$data/res/Home/Icons/Ndevice.json"
check "MouseConfig.json was saved in the per-user copy on close" \
    bash -c "[ \$(stat -c %Y '$config') -ge $start ]"
inventory >"$work/after.txt"
check "nothing was written below the installed root" diff -u "$work/before.txt" "$work/after.txt"
stamp=$(ini "$data/res/$feature" RANDOM Profile0)
check "the program stamped its profiles in the per-user DeviceFeature.ini (Profile0 $stamp)" \
    bash -c "[ -n '$stamp' ] && [ '$stamp' != 0 ]"

# What the user changes: a setting (as the settings window writes it) and the configuration.
python3 - "$config" <<'PY'
import json, sys
path = sys.argv[1]
with open(path, encoding="utf-8") as f:
    doc = json.load(f)
doc["mouseconfig"]["mouseadv"][0]["cruseldpi"] = 3
with open(path, "w", encoding="utf-8") as f:
    json.dump(doc, f, indent=4)
PY
sed -i 's|^DpiPopEn=.*|DpiPopEn=0|' "$data/res/Set.ini"
# The other skin, as its button writes it into DeviceFeature.ini.
skin=$(ini "$data/res/$feature" Config PreResPath2)
sed -i "s|^ResPath=.*|ResPath=$skin|" "$data/res/$feature"
check "the per-user copy holds the previous version's languages" \
    test -f "$data/res/Language/lan_zz.ini" -a -f "$data/res/Language/lan_zy.ini"
echo "; the user's note" >>"$data/res/Language/lan_zy.ini"

: >"$work/dpkg.log"
check "the upgrade installs" pkg -i "$deb"
check "dpkg takes it for an upgrade from 1.0.0, not a downgrade" bash -c "
    ! grep -qi downgrad '$work/dpkg.log' &&
    [ \"\$(dpkg-query --admindir='$root/var/lib/dpkg' -W -f '\${Version}' plenk)\" = '$version' ]"
status=$(run_once "$work/run2.log")
check "run after the upgrade ends with status 0 on SIGTERM (was $status)" test "$status" = 0
kept=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["mouseconfig"]["mouseadv"][0]["cruseldpi"])' "$config")
check "the user's MouseConfig.json is kept (cruseldpi $kept)" test "$kept" = 3
check "Set.ini keeps the user's setting (DpiPopEn $(ini "$data/res/Set.ini" Set DpiPopEn))" \
    test "$(ini "$data/res/Set.ini" Set DpiPopEn)" = 0
check "Set.ini takes the new version's other keys" \
    test "$(ini "$data/res/Set.ini" Update InstallerUrl)" = "$(ini "$unpacked/$res/Set.ini" Update InstallerUrl)"
# The program stamps its profiles again at every start, so the merge shows in its report.
check "the upgrade merged Set.ini and DeviceFeature.ini and refreshed the untouched file" \
    grep -q "program folder: per-user copy .* 1 refreshed, 2 merged, [0-9]* kept, 1 removed" "$work/run2.log"
check "a language the new version no longer has leaves the per-user copy" test ! -e "$data/res/Language/lan_zz.ini"
check "a dropped language the user changed stays" grep -q "the user's note" "$data/res/Language/lan_zy.ini"
check "DeviceFeature.ini keeps the user's skin ($skin)" test "$(ini "$data/res/$feature" Config ResPath)" = "$skin"
check "DeviceFeature.ini takes the new version's other keys" \
    test "$(ini "$data/res/$feature" Config RemoteFirmWareVersion)" = "$(ini "$unpacked/$res/$feature" Config RemoteFirmWareVersion)"
check "an untouched file of the same size and time follows the new version" \
    cmp "$data/res/Language/lan_en.ini" "$unpacked/$res/Language/lan_en.ini"

# Root, as with `sudo plenk` before the udev rule is active: per-user data in root's home.
roothome="$work/roothome"
mkdir -p "$roothome"
inventory >"$work/before-root.txt"
status=$(run_as root "$roothome" "$work/run-root.log")
check "run as root ends with status 0 on SIGTERM (was $status)" test "$status" = 0
check "run as root works in root's per-user copy" test -f "$roothome/.local/share/plenk/res/Home/Icons/Ndevice.json"
inventory >"$work/after-root.txt"
check "run as root writes nothing below the install root" diff -u "$work/before-root.txt" "$work/after-root.txt"
check "dpkg --verify finds the installed files as shipped" \
    bash -c "out=\$(dpkg --root='$root' --verify plenk 2>&1); echo \"\$out\"; [ -z \"\$out\" ]"

check "purge removes the program and data folders whole" bash -c "pkg() { dpkg --root='$root' --force-depends --force-script-chrootless --log=/dev/null \"\$@\"; }; pkg --purge plenk >/dev/null && [ ! -e '$root/usr/lib/plenk' ] && [ ! -e '$root/usr/share/plenk' ]"

if [ "$failed" -ne 0 ]; then
    for log in "$work"/run*.log "$work/dpkg.log"; do [ -f "$log" ] && { echo "== $log"; tail -n 40 "$log"; }; done
fi
echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
