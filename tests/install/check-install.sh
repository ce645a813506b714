#!/usr/bin/env bash
# Installs the build into a fresh prefix and runs the installed program from
# another folder, with no settings for its driver library or help text: it
# must find both, open the simulated instrument and exit cleanly.
# Usage: check-install.sh BUILD_DIR LIBDIR PLUGIN_DIR
set -euo pipefail
build=$1 libdir=$2 plugins=$3
prefix=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$prefix" "$work"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/vlm7203-sfp bin/vlm7203-sim "$libdir/libvlm7203_32.so" "$libdir/libsfpvisa.so" \
    share/vlm7203-sfp/vlm7203.hlp share/applications/vlm7203-sfp.desktop \
    share/icons/hicolor/32x32/apps/vlm7203-sfp.png share/icons/hicolor/256x256/apps/vlm7203-sfp.png; do
    if [[ ! -f "$prefix/$file" ]]; then
        echo "not installed: $file" >&2
        exit 1
    fi
done

cd "$work"
printf 'resources:\n  - name: VXI0::24::INSTR\n    slot: 5\n' >bus.yaml
status=0
env -u SFP_DRIVER_LIBRARY SFP_VISA_LIBRARY="$prefix/$libdir/libsfpvisa.so" \
    SFP_SIM_BUS="$work/bus.yaml" SFP_SIM_TRACE="$work/trace" QT_QPA_PLATFORM=offscreen \
    QT_PLUGIN_PATH="$plugins" QT_QPA_GENERIC_PLUGINS=sfpuserscript \
    SFP_USER_SCRIPT="wait 100; menu &Help Contents; wait 100; window Help; menu &Exit" \
    timeout 30 "$prefix/bin/vlm7203-sfp" >"$work/steps" || status=$?
if [[ $status -ne 0 ]]; then
    echo "the installed program ended with status $status after:" >&2
    cat "$work/steps" >&2
    exit 1
fi
# The driver was found: the live instrument was set up through it.
if ! grep -q 'received OUTP:ROSC?' "$work/trace"; then
    echo "the installed program did not open the instrument through its driver" >&2
    exit 1
fi
echo "installed and ran from $prefix"
