#!/usr/bin/env bash
# scripts/run.sh started from another directory with a product named
# relative to that directory: the viewer must get a name that still finds the
# product after the script has moved to the repository root.  The script
# runs in a copy of the repository's scripts with the installer, cmake and
# the viewer replaced by stand-ins, so nothing is installed or built.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/clone/scripts" "$work/clone/build/release/src/quorvel" "$work/bin" "$work/user/data"
cp "$repo/scripts/run.sh" "$work/clone/scripts/run.sh"
printf '#!/usr/bin/env bash\n' > "$work/clone/scripts/install-deps.sh"
printf '#!/usr/bin/env bash\nexit 0\n' > "$work/bin/cmake"
# The stand-in viewer opens what it is given, as the real one would.
cat > "$work/clone/build/release/src/quorvel/quorvel" <<'VIEWER'
#!/usr/bin/env bash
for f in "$@"; do
  [ -r "$f" ] || { echo "Cannot open file: $f"; exit 3; }
  echo "opened: $f"
done
VIEWER
chmod +x "$work/bin/cmake" "$work/clone/build/release/src/quorvel/quorvel"
printf 'PDS_VERSION_ID = PDS3\nEND\n' > "$work/user/data/name.img"

cd "$work/user"
out=$(DISPLAY=:0 PATH="$work/bin:$PATH" bash "$work/clone/scripts/run.sh" data/name.img 2>&1) || {
  echo "run.sh failed: $out"
  exit 1
}
case "$out" in
  *"opened: $work/user/data/name.img"*) ;;
  *) echo "unexpected: $out"; exit 1 ;;
esac
# An absolute name is passed on as it is.
out=$(DISPLAY=:0 PATH="$work/bin:$PATH" bash "$work/clone/scripts/run.sh" "$work/user/data/name.img" 2>&1)
[ "$out" = "opened: $work/user/data/name.img" ] || { echo "unexpected: $out"; exit 1; }
echo "run.sh resolves product names from the caller's directory"
