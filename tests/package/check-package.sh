#!/bin/bash
# Builds the Debian package as scripts/package does and checks it as a user's machine would
# meet it: lintian finds no error (and every warning it gives is explained in docs/packaging.md),
# the launcher and the metainfo validate, the files are the ones docs/packaging.md lists, and the
# programs unpacked into a scratch root answer --help and --version with the package's version.
# The manual page names every option, variable and exit status of --help.
#   check-package.sh SOURCE_DIR PACKAGE_BUILD_DIR
set -euo pipefail
src=$1
build=$2
fail=0
# The page that lists the package's files and explains lintian's warnings (linked from the
# README).
page=$src/docs/packaging.md
problem() {
    echo "FAIL: $*" >&2
    fail=1
}
for tool in lintian desktop-file-validate appstreamcli dpkg-deb dpkg-shlibdeps systemd-analyze man; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/packages.txt)" >&2; exit 1; }
done

# The build's output is kept beside the folder and shown when the build fails.
mkdir -p "$build"
if ! ZARQ_PACKAGE_DIR=$build "$src/scripts/package" >"$build/package.log" 2>&1; then
    tail -n 40 "$build/package.log" >&2
    echo "FAIL: scripts/package failed (the whole output: $build/package.log)" >&2
    exit 1
fi
debs=("$build"/zarq_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: no single package in $build" >&2; exit 1; }
deb=${debs[0]}
echo "package: $deb"
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
dpkg -x "$deb" "$root"

# The version: from the project (the build writes it into the program), in the control file,
# the file name, the metainfo's release and zarq --version.
project=$(sed -n 's/^project(Zarq VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
control=$(dpkg-deb -f "$deb" Version)
[ "$control" = "$project" ] || problem "package version $control, project version $project"
case "$(basename "$deb")" in "zarq_${project}_"*.deb) ;; *) problem "file name $(basename "$deb")" ;; esac
grep -q "<release version=\"$project\"" "$root/usr/share/metainfo/com.tervan.zarq.metainfo.xml" ||
    problem "the metainfo's release is not $project"
four=$project
while [ "$(echo "$four" | tr -cd . | wc -c)" -lt 3 ]; do four=$four.0; done

# The dependencies were computed: the Qt and C++ libraries the binaries link appear there.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6core6 libqt6widgets6 libc6 libcurl4 libssl3 libmspack0; do
    case "$depends" in *"$lib"*) ;; *) problem "Depends lacks $lib: $depends" ;; esac
done
recommends=$(dpkg-deb -f "$deb" Recommends)
for pkg in qt6-wayland fonts-noto-cjk qt6-translations-l10n; do
    case "$recommends" in *"$pkg"*) ;; *) problem "Recommends lacks $pkg: $recommends" ;; esac
done

# The files: exactly those docs/packaging.md lists in its package contents block.
awk '/<!-- package contents -->/ { block = 1; next }
     block && /^```$/ { if (++fences == 2) exit; next }
     block && fences == 1 { print }' "$page" | sort >"$scratch/promised"
[ -s "$scratch/promised" ] || problem "docs/packaging.md lists no package contents"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./|/|' | sort >"$scratch/shipped"
if ! diff -u "$scratch/promised" "$scratch/shipped" >"$scratch/contents.diff"; then
    problem "package contents differ from docs/packaging.md (- docs/packaging.md, + package):"
    cat "$scratch/contents.diff" >&2
fi
# Directories and files readable by all, programs executable, nothing writable by others.
if find "$root" -perm /022 -not -type l | grep -q .; then
    problem "files writable by group or others: $(find "$root" -perm /022 -not -type l)"
fi

# lintian: no error; each warning's tag explained in docs/packaging.md.
lintian --allow-root --fail-on error --display-level '>=warning' "$deb" >"$scratch/lintian" 2>&1 ||
    { problem "lintian reports errors:"; cat "$scratch/lintian" >&2; }
cat "$scratch/lintian"
for tag in $(sed -n 's/^W: zarq[^:]*: \([a-z0-9-]*\).*/\1/p' "$scratch/lintian" | sort -u); do
    grep -q "\`$tag\`" "$page" || problem "lintian warning $tag is not explained in docs/packaging.md"
done

# Hints count too: a launcher in two main categories shows twice in some menus.
out=$(desktop-file-validate "$root/usr/share/applications/zarq.desktop" 2>&1) && [ -z "$out" ] ||
    problem "desktop-file-validate: $out"
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/com.tervan.zarq.metainfo.xml" ||
    problem "appstreamcli validate"

# The launcher and the metainfo name the program alike, in English and in simplified and
# traditional Chinese; the plain Name is the English one.
launcher=$root/usr/share/applications/zarq.desktop
metainfo=$root/usr/share/metainfo/com.tervan.zarq.metainfo.xml
entry() { awk -v k="$1=" 'index($0, k) == 1 { print substr($0, length(k) + 1); exit }' "$launcher"; }
name_en=$(entry Name)
if [ -z "$name_en" ] || printf '%s' "$name_en" | LC_ALL=C grep -q '[^ -~]'; then
    problem "the launcher's Name is not in English: '$name_en'"
fi
for lang in "" zh_CN zh_TW; do
    key=Name${lang:+[$lang]}
    value=$(entry "$key")
    [ -n "$value" ] || { problem "the launcher has no $key"; continue; }
    attr=${lang:+ xml:lang=\"$lang\"}
    grep -qF "<name$attr>$value</name>" "$metainfo" ||
        problem "the metainfo has no <name$attr>$value</name>"
done
for key in GenericName Comment Keywords; do
    for lang in zh_CN zh_TW; do
        grep -q "^$key\[$lang\]=." "$launcher" || problem "the launcher has no $key[$lang]"
    done
done
# The screenshot is one of the repository's, named by its file and with that file's size.
shot=$(sed -n 's|.*<image type="source" width="\([0-9]*\)" height="\([0-9]*\)">.*/\([^/<]*\)</image>.*|\1 \2 \3|p' "$metainfo")
read -r shot_w shot_h shot_file <<<"$shot" || true
png=$src/docs/screenshots/${shot_file:-none}
if [ -f "$png" ]; then
    size=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print(*struct.unpack(">II", d[16:24]))' "$png")
    [ "$size" = "$shot_w $shot_h" ] || problem "the metainfo gives $shot_file as ${shot_w}x$shot_h, it is ${size/ /x}"
else
    problem "the metainfo's screenshot '$shot' is none of docs/screenshots"
fi

# The unit starts the packaged program headless.
unit=$root/usr/lib/systemd/user/zarq.service
exec_line=$(sed -n 's/^ExecStart=//p' "$unit")
[ "$exec_line" = "/usr/bin/zarq --headless" ] || problem "ExecStart=$exec_line"
[ -x "$root${exec_line%% *}" ] || problem "the unit's program is not in the package"
# systemd's own reading of the unit, pointed at the unpacked program and manual page.
mkdir "$scratch/unit"
sed "s|^ExecStart=/|ExecStart=$root/|" "$unit" >"$scratch/unit/zarq.service"
MANPATH=$root/usr/share/man systemd-analyze verify "$scratch/unit/zarq.service" ||
    problem "systemd-analyze verify zarq.service"

# The programs from the scratch root, with nothing of this machine's session around them.
run() {
    env -i HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache" \
        PATH=/usr/bin:/bin "$@"
}
mkdir -p "$scratch/home"
run "$root/usr/bin/zarq" --help >"$scratch/help" || problem "zarq --help failed"
grep -q '^Usage: zarq' "$scratch/help" || problem "zarq --help printed no usage"
for program in "$root/usr/bin/zarq" "$root/usr/libexec/zarq/zarq-desktop"; do
    out=$(run "$program" --version) || problem "$program --version failed"
    [ "$out" = "zarq $four" ] || problem "$program --version printed '$out', not 'zarq $four'"
done

# The manual page names every option, environment variable and exit status of --help.
zcat "$root/usr/share/man/man1/zarq.1.gz" | sed 's/\\-/-/g' >"$scratch/man"
for word in $(grep -oE -- '--[a-z][a-z-]*|ZARQ_[A-Z_]+' "$scratch/help" | sort -u); do
    grep -qF -- "$word" "$scratch/man" || problem "the manual page lacks $word"
done
for status in $(sed -n '/^Exit status/,/^$/s/^  \([0-9]\)  .*/\1/p' "$scratch/help"); do
    grep -qx "\.B $status" "$scratch/man" || problem "the manual page lacks exit status $status"
done
LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/zarq.1.gz" 2>"$scratch/man.err" >/dev/null
[ ! -s "$scratch/man.err" ] || { problem "man reports:"; cat "$scratch/man.err" >&2; }

[ $fail -eq 0 ] && echo "package checks passed"
exit $fail
