#!/bin/sh
# A long real-time run, by hand (not part of make test): kvdplay play plays a playlist again and
# again through SDL's disk audio driver for MINUTES minutes, one play per file, and each
# recording is compared with kvdplay render of the same file: after SDL's own leading silence it
# must be the render byte for byte, then silence only (no block dropped or repeated). Prints
# each file's result, then the plays' CPU time and peak memory.
# Usage: tools/soak.sh MINUTES [KVDPLAY [MODULE...]]
#   KVDPLAY defaults to build/default/kvdplay, the modules to tests/data/*.xm.
set -u
minutes=${1:?usage: tools/soak.sh MINUTES [KVDPLAY [MODULE...]]}
kvdplay=${2:-build/default/kvdplay}
[ $# -ge 2 ] && shift 2 || shift $#
if [ $# -eq 0 ]; then
    set -- "$(dirname "$0")"/../tests/data/*.xm
fi
[ -x "$kvdplay" ] || { echo "soak: no kvdplay at $kvdplay (build it first)" >&2; exit 2; }
exec /usr/bin/python3 - "$minutes" "$kvdplay" "$@" <<'PY'
import os, resource, subprocess, sys, tempfile, time

minutes, kvdplay, modules = float(sys.argv[1]), sys.argv[2], sys.argv[3:]
work = tempfile.mkdtemp(prefix="kvd-soak-")
end = time.monotonic() + minutes * 60
plays = failures = 0
cpu = 0.0
peak_kb = 0
played_seconds = 0.0
start = time.monotonic()


def compare(played, rendered):
    """None when played is SDL's silence, then rendered exactly, then silence; else why not."""
    first_played = next((i for i, b in enumerate(played) if b), None)
    first_rendered = next((i for i, b in enumerate(rendered) if b), None)
    if first_rendered is None:
        return None if not any(played) else "the render is silent, the recording is not"
    if first_played is None:
        return "the recording is silent"
    skip = (first_played - first_rendered) // 4 * 4
    if skip < 0:
        return "the recording starts later in the song than the render"
    body = played[skip:skip + len(rendered)]
    if len(body) < len(rendered):
        return f"{len(rendered) - len(body)} bytes of the song were not played"
    if body != rendered:
        at = next(i for i in range(len(body)) if body[i] != rendered[i])
        # Silence that SDL played while nothing was queued (a late refill) shows as a gap: the
        # song goes on unchanged after it.
        rest = played[skip + at:]
        gap = next((i for i, b in enumerate(rest) if b), len(rest)) // 4 * 4
        tail = rendered[at:]
        if gap and rest[gap:gap + len(tail)] == tail:
            return (f"{gap / 4 / 44100 * 1000:.0f} ms of silence inserted at {at / 4 / 44100:.2f} s "
                    f"(the queue ran dry), the rest identical")
        return f"differs from the render at byte {at} of {len(rendered)}"
    if any(played[skip + len(rendered):]):
        return "sound after the song's end"
    return None


try:
    while time.monotonic() < end:
        for module in modules:
            if time.monotonic() >= end:
                break
            raw = os.path.join(work, "played.raw")
            wav = os.path.join(work, "rendered.wav")
            env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=raw)
            began = time.monotonic()
            process = subprocess.Popen([kvdplay, "play", module], env=env, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            # Peak memory is read from the process itself (VmHWM): a child's ru_maxrss on Linux
            # also counts what this script held when it was forked.
            hwm_kb = 0
            while True:
                done, status, usage = os.wait4(process.pid, os.WNOHANG)
                if done:
                    break
                try:
                    with open(f"/proc/{process.pid}/status") as f:
                        for line in f:
                            if line.startswith("VmHWM:"):
                                hwm_kb = max(hwm_kb, int(line.split()[1]))
                except OSError:
                    pass
                time.sleep(0.2)
            process.returncode = os.waitstatus_to_exitcode(status)
            took = time.monotonic() - began
            code = os.waitstatus_to_exitcode(status)
            plays += 1
            cpu += usage.ru_utime + usage.ru_stime
            peak_kb = max(peak_kb, hwm_kb)
            played_seconds += took
            subprocess.run([kvdplay, "render", module, "-o", wav, "--force", "--quiet"], check=True)
            with open(raw, "rb") as f:
                played = f.read()
            with open(wav, "rb") as f:
                rendered = f.read()[44:]
            why = f"exit {code}: {process.stderr.read().decode(errors='replace').strip()}" if code else \
                compare(played, rendered)
            if why:
                failures += 1
            name = os.path.basename(module)
            print(f"{time.strftime('%H:%M:%S')} {name}: {len(rendered) / 176400:.1f} s of song in {took:.1f} s, "
                  f"cpu {usage.ru_utime + usage.ru_stime:.2f} s, peak {hwm_kb / 1024:.1f} MB: "
                  f"{why or 'identical to the render'}", flush=True)
            os.unlink(raw)
            os.unlink(wav)
finally:
    for name in os.listdir(work):
        os.unlink(os.path.join(work, name))
    os.rmdir(work)

wall = time.monotonic() - start
print(f"soak: {plays} plays in {wall / 60:.1f} min, {failures} differing; "
      f"play CPU {cpu:.1f} s ({100 * cpu / max(played_seconds, 1e-9):.2f} % of the time played), "
      f"peak resident {peak_kb / 1024:.1f} MB")
sys.exit(1 if failures or plays == 0 else 0)
PY
