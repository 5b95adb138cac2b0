#!/usr/bin/python3
"""Runs kvdintro.exe under Wine and checks it from outside, as a user would see and hear it.

Usage: wine_e2e.py --exe kvdintro.exe --source DIR [--kvdplay PATH] [--out DIR]

It starts its own Xvfb (1024x768x24), a PulseAudio server whose pipe sink is read into a file,
and a fresh Wine prefix with a virtual desktop, then drives five runs with xdotool:
  1. gdi windowed, 22kHz, music on: the dialog, the scene in the window, the tune, Escape -> 0;
  2. direct draw: the scene through the flipping chain, F4 -> 0;
  3. no sound server: "Can't initialize SoundSystem" under "[tUVA]", then a silent run;
  4. Escape in the dialog does nothing, dragging its body moves it, "exit": code 0, no window,
     nothing created;
  5. the window closed at once, before the scene starts: code 0.
Before the runs it reads the exe's version resource (tools/pe_version.py): product name,
description and the version kvdplay --version prints. Screenshots and the captured sound go to --out. Everything started is stopped by pid at the end,
and the prefix is removed. Checks whose pieces are not in the tree yet are reported as skipped.
Exit status: 0 passed, 1 failed, 77 skipped (Wine cannot be installed here).
"""
import argparse
import array
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

import pe_version

DIALOG_TITLE = "mBxKVD2oo2"
WINDOW_TITLE = "korvalda invitro by morbelix"
SOUND_TITLE = "[tUVA]"
SCREEN_W, SCREEN_H = 1024, 768
DIALOG_DLU = (148, 202)
RATE = 22500

failures = []
skips = []


def log(text):
    print(f"wine-e2e: {text}", flush=True)


def check(condition, text):
    log(("ok   " if condition else "FAIL ") + text)
    if not condition:
        failures.append(text)
    return condition


def skip(text):
    log("skip " + text)
    skips.append(text)


# --- Processes ---

class Session:
    """The helper processes of the test, each stopped by its own pid."""

    def __init__(self, out):
        self.out = out
        self.tmp = tempfile.mkdtemp(prefix="kvd-wine-")
        self.env = dict(os.environ)
        self.env.update(HOME=self.tmp, XDG_RUNTIME_DIR=self.tmp, XDG_CONFIG_HOME=f"{self.tmp}/config",
                        XDG_CACHE_HOME=f"{self.tmp}/cache", WINEPREFIX=f"{self.tmp}/prefix", WINEARCH="win64",
                        WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=", LC_ALL="C")
        self.env.pop("PULSE_SERVER", None)
        self.env.pop("PULSE_LATENCY_MSEC", None)
        self.xvfb = None
        self.pulse = None
        self.capture_path = f"{out}/captured-22500.raw"
        self.capture = None

    def start_xvfb(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                      f"{SCREEN_W}x{SCREEN_H}x24", "-nolisten", "tcp", "-noreset"],
                                     pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip():
            raise RuntimeError("Xvfb did not start")
        self.env["DISPLAY"] = ":" + number.decode().strip()
        log(f"Xvfb on {self.env['DISPLAY']}")

    def start_pulse(self):
        fifo = f"{self.tmp}/sink.fifo"
        os.mkfifo(fifo)
        socket = f"{self.tmp}/pulse.socket"
        self.pulse = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--disable-shm=yes", "--log-target=stderr",
             "-L", f"module-native-protocol-unix socket={socket} auth-anonymous=1",
             "-L", f"module-pipe-sink file={fifo} format=s16le rate={RATE} channels=2 "
                   "use_system_clock_for_timing=yes"],
            env=self.env, stdout=subprocess.DEVNULL, stderr=open(f"{self.out}/pulseaudio.log", "wb"))
        # A process of its own drains the pipe, so that the sink never waits on this script.
        self.capture = subprocess.Popen(["cat", fifo], stdout=open(self.capture_path, "wb"))
        self.env["PULSE_SERVER"] = f"unix:{socket}"
        # Deeper buffers between Wine and the server: on a busy machine Wine's audio thread is
        # often late, and every late write becomes a dropout in the recording.
        self.env["PULSE_LATENCY_MSEC"] = "300"
        deadline = time.time() + 15
        while time.time() < deadline:
            if subprocess.run(["pactl", "info"], env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                log("PulseAudio is up")
                return True
            time.sleep(0.3)
        return False

    def capture_size(self):
        return os.path.getsize(self.capture_path)

    def stop_pulse(self):
        if self.pulse:
            stop(self.pulse)
            self.pulse = None
        if self.capture:
            stop(self.capture)
            self.capture = None
        self.env.pop("PULSE_SERVER", None)
        self.env.pop("PULSE_LATENCY_MSEC", None)

    def make_prefix(self):
        started = time.time()
        run(["wineboot", "-i"], self.env, timeout=240)
        run(["wineserver", "-w"], self.env, timeout=120)
        reg = f"{self.tmp}/settings.reg"
        with open(reg, "w") as f:
            f.write("REGEDIT4\n\n"
                    "[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]\n\"Desktop\"=\"Default\"\n\n"
                    "[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]\n\"Default\"=\"1024x768\"\n\n"
                    "[HKEY_CURRENT_USER\\Software\\Wine\\Drivers]\n\"Audio\"=\"pulse\"\n")
        run(["wine", "regedit", reg], self.env, timeout=120)
        run(["wineserver", "-w"], self.env, timeout=120)
        log(f"fresh prefix in {time.time() - started:.0f} s")

    def close(self):
        if "WINEPREFIX" in self.env and os.path.isdir(self.env["WINEPREFIX"]):
            subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=60)
        self.stop_pulse()
        if self.xvfb:
            stop(self.xvfb)
            self.xvfb = None
        shutil.rmtree(self.tmp, ignore_errors=True)


def run(command, env, timeout):
    return subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          timeout=timeout).returncode


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


# --- X11: windows, input, screenshots ---

def xdo(session, *arguments):
    result = subprocess.run(["xdotool", *arguments], env=session.env, capture_output=True, text=True, timeout=30)
    return result.stdout.strip()


def find_window(session, title, timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        found = xdo(session, "search", "--name", "^" + title.replace("[", "\\[").replace("]", "\\]") + "$")
        if found:
            return found.split()[0]
        time.sleep(0.25)
    return None


def geometry(session, window):
    """Absolute position and size of an X window (xwininfo: xdotool reports nested positions twice)."""
    text = subprocess.run(["xwininfo", "-id", window], env=session.env, capture_output=True, text=True,
                          timeout=30).stdout
    values = {}
    for line in text.splitlines():
        if ":" in line:
            key, _, value = line.strip().partition(":")
            values[key.strip()] = value.strip()
    try:
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                int(values["Width"]), int(values["Height"]))
    except (KeyError, ValueError):
        return None


def click(session, x, y):
    xdo(session, "mousemove", str(x), str(y))
    time.sleep(0.15)
    xdo(session, "click", "1")
    time.sleep(0.35)


def hold_key(session, key):
    """Held for a few frames: the frame loop reads the key state once a frame."""
    xdo(session, "keydown", key)
    time.sleep(0.4)
    xdo(session, "keyup", key)


class Shot:
    def __init__(self, session, name):
        path = f"{session.out}/{name}.png"
        subprocess.run(["import", "-window", "root", path], env=session.env, timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, timeout=60).stdout
        self.ok = len(raw) == SCREEN_W * SCREEN_H * 3
        self.raw = raw if self.ok else bytes(SCREEN_W * SCREEN_H * 3)

    def pixel(self, x, y):
        i = (y * SCREEN_W + x) * 3
        return self.raw[i], self.raw[i + 1], self.raw[i + 2]

    def pixels(self, left, top, width, height, step=2):
        for y in range(max(top, 0), min(top + height, SCREEN_H), step):
            for x in range(max(left, 0), min(left + width, SCREEN_W), step):
                yield self.pixel(x, y)


def near(a, b, tolerance):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def fraction(pixels, test):
    total = hits = 0
    for p in pixels:
        total += 1
        hits += 1 if test(p) else 0
    return hits / total if total else 0.0


# --- The intro's own data: expected colours, the reference rendering ---

def logo_background(source):
    """The scene's background: level 31 of 32 of the logo's top-left palette colour, in RGB565."""
    path = None
    for line in open(f"{source}/assets/resources.txt"):
        fields = line.split()
        if len(fields) >= 3 and fields[:2] == ["BITMAP", "IDB_KVD"]:
            path = f"{source}/assets/{fields[2]}"
    if not path or not os.path.exists(path):
        return None
    data = open(path, "rb").read()
    offset = struct.unpack_from("<I", data, 10)[0]
    header = 14
    width, height = struct.unpack_from("<ii", data, header + 4)
    bits = struct.unpack_from("<H", data, header + 14)[0]
    if bits != 8:
        return None
    size = struct.unpack_from("<I", data, header)[0]
    stride = (width + 3) & ~3
    top_row = offset + (abs(height) - 1) * stride if height > 0 else offset
    index = data[top_row]
    blue, green, red = data[header + size + index * 4: header + size + index * 4 + 3]
    red, green, blue = red * 31 // 32, green * 31 // 32, blue * 31 // 32
    # What the RGB565 pixel shows as on a 24-bit screen: the kept top bits.
    return red & 0xF8, green & 0xFC, blue & 0xF8


def scene_measures(shot, origin, background):
    """The shares of background beside the logo and of non-background in the logo's band."""
    ox, oy = origin
    is_background = lambda p: near(p, background, 12)
    # Right of the logo and above the cloud: background but for the sweeping lines and texts.
    margin = fraction(shot.pixels(ox + 530, oy + 150, 100, 150), is_background)
    # The band the bobbing logo always covers (rows 143..339, columns 120..515).
    logo = fraction(shot.pixels(ox + 130, oy + 150, 370, 180), lambda p: not is_background(p))
    return margin, logo


def watch_scene(session, name, origin, background, what, timeout=20):
    """Screenshots until the scene shows its background colour and logo: the trail fades in from
    black over the first frames, and on a busy machine the set-up may take a while. Returns the
    last screenshot."""
    deadline = time.time() + timeout
    while True:
        shot = Shot(session, name)
        if background is None:
            break
        margin, logo = scene_measures(shot, origin, background)
        if (margin > 0.6 and logo > 0.2) or time.time() > deadline:
            break
        time.sleep(1.0)
    if background is None:
        ox, oy = origin
        busy = fraction(shot.pixels(ox + 130, oy + 150, 360, 180), lambda p: p != shot.pixel(ox + 600, oy + 30))
        check(busy > 0.02, f"{what}: the frame shows something besides its background ({busy:.0%})")
        skip(f"{what}: background colour and logo (IDB_KVD not in assets/ yet)")
        return shot
    check(margin > 0.6, f"{what}: background colour {background} beside the logo ({margin:.0%})")
    check(logo > 0.2, f"{what}: the logo in its band ({logo:.0%} not background)")
    return shot


def reference_pcm(session, kvdplay, tune):
    wav = f"{session.out}/reference-22500.wav"
    result = subprocess.run([kvdplay, "render", tune, "-o", wav, "--force", "--rate", str(RATE), "--seconds", "40", "--quiet"],
                            capture_output=True, timeout=600)
    if result.returncode != 0 or not os.path.exists(wav):
        return None
    data = open(wav, "rb").read()
    at = data.find(b"data")
    return data[at + 8:] if at >= 0 else None


def check_sound(captured, reference):
    """Follows the capture through the reference rendering frame by frame over 10 s of music,
    starting a second in. The pipe sink fills short underruns with silence and then goes on
    where the stream left off: such a dropout is skipped and the two are lined up again. Every
    other frame must be the reference's, bit for bit."""
    c = array.array("h", captured)
    r = array.array("h", reference[: len(reference) // 4 * 4])
    captured_frames, reference_frames = len(c) // 2, len(r) // 2
    first = next((f for f in range(captured_frames) if abs(c[2 * f]) > 64 or abs(c[2 * f + 1]) > 64), None)
    if first is None:
        check(False, "sound: the capture holds only silence")
        return
    start = first + RATE
    end = min(start + 10 * RATE, captured_frames - 64)
    if end - start < 5 * RATE:
        check(False, f"sound: only {(captured_frames - first) / RATE:.1f} s of music were captured")
        return

    def find(frame, low, high):
        key = captured[frame * 4:frame * 4 + 256]
        at = reference.find(key, low * 4, high * 4 + 256)
        while at >= 0 and at % 4:
            at = reference.find(key, at + 1, high * 4 + 256)
        return at // 4 if at >= 0 else None

    rf = None
    for attempt in range(40):  # a dropout may cut into the first piece looked up
        rf = find(start, 0, reference_frames)
        if rf is not None:
            break
        start += RATE // 20
    if rf is None:
        check(False, "sound: the captured music is not found in the 22500 Hz reference rendering")
        return
    cf, matched, differing, dropped, dropouts, jumps = start, 0, 0, 0, 0, 0
    while cf < end and rf < reference_frames:
        if c[2 * cf] == r[2 * rf] and c[2 * cf + 1] == r[2 * rf + 1]:
            matched += 1
            cf += 1
            rf += 1
            continue
        # Out of step: past a run of silence (a dropout), the stream goes on where it left off,
        # or a little further when the sink let some of it go.
        after = cf
        while after < end and c[2 * after] == 0 and c[2 * after + 1] == 0:
            after += 1
        if after >= end:
            break
        resumed = find(after, max(rf - RATE // 2, 0), min(rf + RATE, reference_frames))
        if resumed is not None:
            if after > cf:
                dropouts += 1
                dropped += after - cf
            else:
                jumps += 1
            cf, rf = after, resumed
            continue
        # Not found nearby: these frames are not the reference's.
        differing += after - cf + 64
        rf += after - cf + 64
        cf = after + 64
    exact = matched / (matched + differing) if matched + differing else 0.0
    log(f"sound: {matched / RATE:.2f} s equal to the reference, {differing} frames differ, "
        f"{dropouts} dropouts of the pipe sink ({dropped / RATE:.2f} s), {jumps} skips")
    # A busy machine makes the dropouts longer; what is heard between them must be exact.
    check(matched >= 5 * RATE and exact >= 0.99 and dropped <= 0.5 * (end - start),
          f"sound: the tune at {RATE} Hz, bit for bit as kvdplay renders it ({exact:.2%} of "
          f"{(matched + differing) / RATE:.1f} s)")


# --- Runs ---

def files_in(*folders):
    found = set()
    for folder in folders:
        for root, folders, names in os.walk(folder):
            for name in folders + names:
                found.add(os.path.join(root, name))
    return found


class Intro:
    def __init__(self, session, exe, name):
        self.session = session
        self.name = name
        self.cwd = f"{session.tmp}/run-{name}"
        os.makedirs(self.cwd)
        # The user's folders in the prefix (temporary folder included) and the system's temp.
        drive = f"{session.env['WINEPREFIX']}/drive_c"
        self.watched = [self.cwd, f"{drive}/users", f"{drive}/windows/temp"]
        self.before = files_in(*self.watched)
        self.log = open(f"{session.out}/{name}.log", "wb")
        self.process = subprocess.Popen(["wine", exe], cwd=self.cwd, env=session.env, stdout=self.log,
                                        stderr=self.log)

    def wait(self, timeout):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def left_behind(self):
        return sorted(files_in(*self.watched) - self.before)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def check_clean_end(intro, run, how):
    """Waits for the exe to end: it must end with code 0 and leave no file behind."""
    code = intro.wait(30)
    if not check(code == 0, f"{run}: {how} exit code 0 (got {code})") and code is None:
        # Still running: what the screen shows tells a lost key from a run that cannot end.
        titles = xdo(intro.session, "search", "--name", ".", "getwindowname", "%@")
        Shot(intro.session, f"{intro.name}-still-running")
        log(f"{run}: windows still there: {', '.join(sorted(set(titles.splitlines()))) or 'none'}")
    check(not intro.left_behind(), f"{run}: nothing left behind {intro.left_behind()}")


def open_dialog(session, intro, what):
    dialog = find_window(session, DIALOG_TITLE, 60)
    if not check(dialog is not None, f"{what}: the settings dialog appears"):
        # What the screen showed, and whether the exe was still there, say where to look.
        code = intro.process.poll()
        titles = xdo(session, "search", "--name", ".", "getwindowname", "%@")
        Shot(session, f"{intro.name}-no-dialog")
        log(f"{what}: the exe {'still runs' if code is None else f'ended with code {code}'}; "
            f"windows: {', '.join(sorted(set(titles.splitlines()))) or 'none'}")
        return None
    time.sleep(1.0)
    box = geometry(session, dialog)
    if box is None:
        check(False, f"{what}: the dialog's geometry")
        return None
    return box


def dialog_point(box, dlu_x, dlu_y):
    x, y, width, height = box
    return x + int(dlu_x * width / DIALOG_DLU[0]), y + int(dlu_y * height / DIALOG_DLU[1])


def check_dialog_shot(session, box):
    shot = Shot(session, "1-dialog")
    x, y, width, height = box
    white = fraction(shot.pixels(x, y, width, height), lambda p: near(p, (255, 255, 255), 8))
    check(0.5 < white < 0.97, f"dialog: white box with controls ({white:.0%} white)")
    # The picture (bitmap 105) at 7,5 and the control texts below it are not white.
    px, py = dialog_point(box, 20, 15)
    picture = fraction(shot.pixels(px, py, width // 2, height // 6), lambda p: not near(p, (255, 255, 255), 8))
    check(picture > 0.5, f"dialog: the picture shows ({picture:.0%})")
    for label, (cx, cy, cw, ch) in {"music settings": (10, 83, 120, 32), "gfx settings": (10, 133, 110, 22),
                                    "buttons": (5, 165, 135, 14)}.items():
        lx, ly = dialog_point(box, cx, cy)
        lw, lh = int(cw * width / DIALOG_DLU[0]), int(ch * height / DIALOG_DLU[1])
        ink = fraction(shot.pixels(lx, ly, lw, lh, step=1), lambda p: sum(p) < 300)
        check(ink > 0.01, f"dialog: {label} drawn ({ink:.1%} ink)")


def run_windowed(session, exe, background, sound_reference, sound_expected):
    intro = Intro(session, exe, "1-gdi-22khz")
    try:
        box = open_dialog(session, intro, "run 1")
        if not box:
            return
        check_dialog_shot(session, box)
        click(session, *dialog_point(box, 40, 150))   # "gdi windowed"
        click(session, *dialog_point(box, 27, 100))   # "22kHz"
        click(session, *dialog_point(box, 100, 90))   # "music on|off": off ...
        click(session, *dialog_point(box, 100, 90))   # ... and on again
        Shot(session, "1-dialog-chosen")
        capture_start = session.capture_size()
        xdo(session, "key", "Return")
        window = find_window(session, WINDOW_TITLE, 60)
        if not check(window is not None, "run 1: the window opens after Enter"):
            return
        time.sleep(1.0)
        box = geometry(session, window)
        if box:
            # The client area starts below the caption bar; a few pixels either way do not matter
            # to the checks, which look at broad bands of the frame.
            x, y, width, height = box
            check(width >= 600 and height >= 440, f"run 1: a 640 x 480 window ({width} x {height})")
            watch_scene(session, "1-gdi-scene", (x, y + 22), background, "run 1 (gdi windowed)")
        if sound_expected:
            time.sleep(12.0)
        hold_key(session, "Escape")
        check_clean_end(intro, "run 1", "Escape ends the intro with")
        captured = open(session.capture_path, "rb").read()[capture_start:]
        captured = captured[: len(captured) // 4 * 4]
        if sound_expected and sound_reference:
            check_sound(captured, sound_reference)
        elif sound_expected:
            skip("sound: no reference rendering (kvdplay render or the tune missing)")
        else:
            skip("sound: the player is not in the tree yet")
    finally:
        intro.kill()


def run_fullscreen(session, exe, background):
    intro = Intro(session, exe, "2-directdraw")
    try:
        if not open_dialog(session, intro, "run 2"):
            return
        xdo(session, "key", "Return")  # defaults: direct draw, 44kHz, music on
        if not check(find_window(session, WINDOW_TITLE, 60) is not None, "run 2: the window opens"):
            return
        time.sleep(1.0)
        shot = watch_scene(session, "2-directdraw-scene", (0, 0), background, "run 2 (direct draw)")
        # The display is 640 x 480 now: the frame fills the top-left corner with no caption.
        outside = fraction(shot.pixels(660, 0, 360, 760, step=8), lambda p: near(p, (0, 0, 0), 8))
        check(outside > 0.9, f"run 2: the display switched to 640 x 480 ({outside:.0%} black outside)")
        hold_key(session, "F4")
        code = intro.wait(30)
        check(code == 0, f"run 2: F4 ends the intro with exit code 0 (got {code})")
        check(not intro.left_behind(), f"run 2: nothing left behind {intro.left_behind()}")
    finally:
        intro.kill()


def run_without_sound(session, exe, message_expected):
    session.stop_pulse()
    intro = Intro(session, exe, "3-no-sound")
    try:
        box = open_dialog(session, intro, "run 3")
        if not box:
            return
        click(session, *dialog_point(box, 40, 150))   # "gdi windowed"
        xdo(session, "key", "Return")
        if message_expected:
            message = find_window(session, SOUND_TITLE, 60)
            if check(message is not None, 'run 3: "Can\'t initialize SoundSystem" under "[tUVA]"'):
                Shot(session, "3-sound-message")
                xdo(session, "key", "Return")
        else:
            skip("run 3: the sound-system message (the player is not in the tree yet)")
        window = find_window(session, WINDOW_TITLE, 60)
        if check(window is not None, "run 3: the intro runs without sound"):
            time.sleep(2.0)
            Shot(session, "3-silent-scene")
            # Closed from outside: the window's side ends the render thread and the run.
            xdo(session, "key", "alt+F4")
        check_clean_end(intro, "run 3", "Alt+F4 ends the intro with")
    finally:
        intro.kill()


def run_closed_at_once(session, exe):
    """The window closed while the render thread still waits to start the scene."""
    intro = Intro(session, exe, "5-closed-at-once")
    try:
        box = open_dialog(session, intro, "run 5")
        if not box:
            return
        click(session, *dialog_point(box, 40, 150))   # "gdi windowed"
        click(session, *dialog_point(box, 100, 90))   # music off
        xdo(session, "key", "Return")
        if check(find_window(session, WINDOW_TITLE, 60) is not None, "run 5: the window opens"):
            xdo(session, "key", "alt+F4")
        check_clean_end(intro, "run 5", "closed before the scene starts,")
    finally:
        intro.kill()


def run_exit(session, exe):
    intro = Intro(session, exe, "4-exit")
    try:
        box = open_dialog(session, intro, "run 4")
        if not box:
            return
        # Escape in the dialog sends IDCANCEL, which matches no control: the dialog stays.
        xdo(session, "key", "Escape")
        time.sleep(1.0)
        check(intro.process.poll() is None and find_window(session, DIALOG_TITLE, 2) is not None,
              "run 4: Escape leaves the dialog open")
        # The dialog has no title bar: dragging its body (here the picture, which lets clicks
        # through) moves it.
        x, y = dialog_point(box, 70, 35)
        xdo(session, "mousemove", str(x), str(y))
        xdo(session, "mousedown", "1")
        for step in range(1, 11):
            time.sleep(0.05)
            xdo(session, "mousemove", str(x + 12 * step), str(y + 6 * step))
        xdo(session, "mouseup", "1")
        time.sleep(0.5)
        dialog = find_window(session, DIALOG_TITLE, 5)
        moved = geometry(session, dialog) if dialog else None
        # The system starts the move after the pointer has left a small threshold, so the
        # distance is only roughly the drag's.
        check(moved is not None and 90 <= moved[0] - box[0] <= 150 and 45 <= moved[1] - box[1] <= 75,
              f"run 4: dragging the dialog's body by (120, 60) moves it ({box[:2]} -> {moved[:2] if moved else None})")
        box = moved or box
        click(session, *dialog_point(box, 115, 172))  # "exit"
        code = intro.wait(30)
        check(code == 0, f'run 4: "exit" ends with code 0 (got {code})')
        check(find_window(session, WINDOW_TITLE, 1) is None, "run 4: no window was opened")
        check(not intro.left_behind(), f"run 4: nothing created {intro.left_behind()}")
    finally:
        intro.kill()


def check_version_resource(exe, kvdplay):
    """kvdintro.exe's file properties: product name, description and the version that kvdplay
    --version prints, all from the same project version."""
    found = dict(pe_version.read_version(exe) or [])
    if not check(bool(found), "kvdintro.exe carries a version resource"):
        return
    check(found.get("ProductName") == "kvdintro" and bool(found.get("FileDescription")),
          f"kvdintro.exe: product name and description ({found.get('ProductName')!r}, {found.get('FileDescription')!r})")
    if not kvdplay or not os.path.exists(kvdplay):
        skip("kvdintro.exe's version against kvdplay --version (no kvdplay)")
        return
    said = subprocess.run([kvdplay, "--version"], capture_output=True, text=True, timeout=30).stdout.split()
    expected = said[-1] if said else None
    check(found.get("ProductVersion") == expected and found.get("FileVersion (fixed)") == f"{expected}.0",
          f"kvdintro.exe: version {found.get('ProductVersion')} ({found.get('FileVersion (fixed)')}), "
          f"as kvdplay --version says ({expected})")


def install_wine(source):
    needed = ["wine", "Xvfb", "xdotool", "xwininfo", "import", "convert", "pulseaudio", "pactl"]
    if all(shutil.which(tool) for tool in needed):
        return True
    log("installing the wine group")
    subprocess.run([f"{source}/tools/bootstrap.sh", "wine"])
    return all(shutil.which(tool) for tool in needed)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--kvdplay")
    parser.add_argument("--out", default="wine-e2e")
    args = parser.parse_args()
    exe = os.path.abspath(args.exe)
    if not os.path.exists(exe):
        log(f"{exe} is missing (make windows builds it)")
        return 1
    if not install_wine(args.source):
        log("wine, xvfb, xdotool, imagemagick or pulseaudio missing and not installable here")
        return 77
    os.makedirs(args.out, exist_ok=True)
    out = os.path.abspath(args.out)

    source = args.source
    background = logo_background(source)
    tune = f"{source}/assets/IDM_MUSIC.xm"
    player_in_tree = os.path.exists(f"{source}/player/kvdplayer.h")
    check_version_resource(exe, args.kvdplay)
    session = Session(out)
    started = time.time()
    try:
        session.start_xvfb()
        if not check(session.start_pulse(), "PulseAudio server with a pipe sink"):
            return 1
        session.make_prefix()
        reference = None
        if os.path.exists(tune) and open(exe, "rb").read().find(open(tune, "rb").read()) < 0:
            check(False, "kvdintro.exe carries another tune than assets/IDM_MUSIC.xm (make windows rebuilds it)")
        elif player_in_tree and args.kvdplay and os.path.exists(args.kvdplay) and os.path.exists(tune):
            reference = reference_pcm(session, args.kvdplay, tune)
        run_windowed(session, exe, background, reference, player_in_tree and os.path.exists(tune))
        run_fullscreen(session, exe, background)
        run_without_sound(session, exe, player_in_tree)
        run_exit(session, exe)
        run_closed_at_once(session, exe)
    finally:
        session.close()
    for text in failures:
        log("failed: " + text)
    log(f"{len(failures)} failed, {len(skips)} skipped, in {time.time() - started:.0f} s; screenshots in {out}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
