#!/usr/bin/python3
"""End-to-end checks of kvdintro on a virtual X display (Xvfb), driven like a user would.

Usage: kvdintro_e2e.py CASE --kvdintro PATH --source DIR [--kvdplay PATH]
Cases on a display: window-escape, window-closed, window-scale, fullscreen-bare, dialog-enter,
dialog-exit, disk-audio, signals, sound-box-signal, window-tmpdir.
Cases without one: display-lost (each run starts its own), no-display, capture, capture-outputs, capture-tmpdir, capture-signal,
capture-memory.
Exit status 0 = pass, 1 = fail.
"""
import argparse
import ctypes
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time


class Failure(Exception):
    pass


def need(condition, message):
    if not condition:
        raise Failure(message)


def shell_status(code):
    """A process's end as a shell's $? gives it: a signal n (the programs end by the stop signal
    that came, so that a shell loop stops too) is 128 + n."""
    return 128 - code if code < 0 else code


# --- The virtual display ---

class Display:
    """A bare X server: no window manager runs on it."""

    def __init__(self, size="1024x768"):
        self.size = size

    def __enter__(self):
        for tool in ("Xvfb", "xdotool", "import"):
            need(shutil.which(tool), f"{tool} is missing: run tools/bootstrap.sh e2e")
        read, write = os.pipe()
        self.server = subprocess.Popen(
            # -noreset: an X server resets when its last client leaves, and a program that
            # connects during the reset is refused; the cases start one program after another.
            ["Xvfb", "-displayfd", str(write), "-screen", "0", self.size + "x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        need(number, "Xvfb did not start")
        self.name = ":" + number
        return self

    def __exit__(self, *exc):
        self.server.terminate()
        self.server.wait(timeout=10)

    def env(self):
        e = dict(os.environ)
        e["DISPLAY"] = self.name
        return e

    def run(self, *args, check=True):
        r = subprocess.run(list(args), env=self.env(), capture_output=True, timeout=20)
        if check and r.returncode != 0:
            raise Failure(f"{' '.join(args)} failed: {r.stderr.decode(errors='replace')}")
        return r.stdout

    def find_window(self, title, timeout=30.0, intro=None):
        end = time.monotonic() + timeout
        seen = None
        while time.monotonic() < end:
            if intro and not intro.alive():
                err = intro.process.stderr.read().decode(errors="replace")
                raise Failure(f"kvdintro ended with code {intro.process.returncode} before showing {title!r}: {err}")
            r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title], env=self.env(),
                               capture_output=True)
            ids = r.stdout.split()
            # The display library may replace a window just shown (its first drawing can want
            # another kind of window): the one to use is the one still there a moment later.
            if ids and ids == seen:
                return ids[0].decode()
            seen = ids
            time.sleep(0.1 if ids else 0.05)
        raise Failure(f"no window titled {title!r} within {timeout} s")

    def geometry(self, window):
        out = self.run("xdotool", "getwindowgeometry", "--shell", window).decode()
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def screenshot(self, window, size=None):
        width, height = size or self.geometry(window)
        raw = self.run("import", "-window", window, "-depth", "8", "rgb:-")
        need(len(raw) == width * height * 3, "screenshot has an unexpected size")
        return width, height, raw

    def key(self, window, name, hold=0.1):
        # Held briefly, as a finger would: the frame loop samples the key state once per frame.
        self.run("xdotool", "windowfocus", "--sync", window, check=False)
        self.run("xdotool", "keydown", "--window", window, name)
        time.sleep(hold)
        self.run("xdotool", "keyup", "--window", window, name, check=False)  # the window may be gone

    def click(self, window, x, y):
        self.run("xdotool", "mousemove", "--window", window, str(x), str(y))
        self.run("xdotool", "click", "1")

    def close_window(self, window):
        """Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW)."""
        x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 24)]

        display = x11.XOpenDisplay(self.name.encode())
        need(display, "cannot open the X display")
        event = ClientMessage()
        event.type = 33  # ClientMessage
        event.window = int(window)
        event.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.format = 32
        event.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.data[1] = 0  # CurrentTime
        x11.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
        x11.XFlush(display)
        x11.XCloseDisplay(display)


# --- The program under test ---

class Intro:
    """kvdintro started in a fresh, empty folder with its own TMPDIR, so every file it leaves
    behind is seen."""

    def __init__(self, display, args, kvdintro, audio_file=None, audio_driver=None):
        self.home = tempfile.mkdtemp(prefix="kvd-e2e-")
        self.cwd = os.path.join(self.home, "cwd")
        self.tmp = os.path.join(self.home, "tmp")
        os.mkdir(self.cwd)
        os.mkdir(self.tmp)
        env = display.env()
        env["TMPDIR"] = self.tmp
        env["SDL_AUDIODRIVER"] = audio_driver or ("disk" if audio_file else "dummy")
        if audio_file:
            env["SDL_DISKAUDIOFILE"] = audio_file
        self.process = subprocess.Popen([kvdintro] + args, cwd=self.cwd, env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def wait(self, timeout):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise Failure(f"kvdintro did not end within {timeout} s")

    def expect_clean_exit(self, timeout, expected=0):
        start = time.monotonic()
        code = shell_status(self.wait(timeout))
        took = time.monotonic() - start
        err = self.process.stderr.read().decode(errors="replace")
        self.stderr = err
        need(code == expected, f"exit code {code}, expected {expected}; stderr: {err}")
        left = os.listdir(self.cwd) + os.listdir(self.tmp)
        need(not left, f"files left behind: {left}")
        return took

    def alive(self):
        return self.process.poll() is None

    def cleanup(self):
        if self.alive():
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.home, ignore_errors=True)


# --- What the picture must show ---

def read_bmp(path):
    """An 8-bit .bmp file: (width, height, top-down rows of indices, palette of (r, g, b))."""
    data = open(path, "rb").read()
    offset = struct.unpack_from("<I", data, 10)[0]
    header = 14
    width, height = struct.unpack_from("<ii", data, header + 4)
    bits = struct.unpack_from("<H", data, header + 14)[0]
    colours = struct.unpack_from("<I", data, header + 32)[0] or 256
    need(bits == 8, f"{path}: expected an 8-bit bitmap")
    size = struct.unpack_from("<I", data, header)[0]
    palette = [(data[header + size + 4 * i + 2], data[header + size + 4 * i + 1], data[header + size + 4 * i])
               for i in range(colours)]
    stride = (width + 3) & ~3
    rows = [data[offset + r * stride: offset + r * stride + width] for r in range(abs(height))]
    if height > 0:
        rows.reverse()
    return width, abs(height), rows, palette


def rgb565_on_screen(r, g, b):
    """A colour as the scene stores it (31/32 shade, RGB565, the trail's dropped low bits) and
    as the screen shows it (8 bits per channel, the top bits repeated)."""
    r, g, b = r * 31 // 32, g * 31 // 32, b * 31 // 32
    r5, g6, b5 = (r >> 3) & ~1, (g >> 2) & ~1, (b >> 3) & ~1
    return (r5 << 3 | r5 >> 2, g6 << 2 | g6 >> 4, b5 << 3 | b5 >> 2)


def check_scene_picture(shot, source):
    width, height, raw = shot
    need((width, height) == (640, 480), f"client area is {width}x{height}, expected 640x480")
    lw, lh, rows, palette = read_bmp(os.path.join(source, "assets", "logo.bmp"))
    background = rgb565_on_screen(*palette[rows[0][0]])

    def pixel(x, y):
        i = (y * width + x) * 3
        return raw[i], raw[i + 1], raw[i + 2]

    def near(a, b, tolerance=12):
        return all(abs(p - q) <= tolerance for p, q in zip(a, b))

    def saturated(p):
        return max(p) - min(p) > 80

    # The logo is drawn at x = 120 and bobs between y = 83 and y = 143; the banner sits at
    # (145, 340) and is 360 x 55.
    logo_box = (120, 83, 120 + lw, 143 + lh)
    banner_box = (145, 340, 145 + 360, 340 + 55)

    def inside(box, x, y):
        return box[0] <= x < box[2] and box[1] <= y < box[3]

    total = ground = logo = stray = logo_area = 0
    for y in range(0, height, 2):
        for x in range(0, width, 2):
            p = pixel(x, y)
            total += 1
            ground += near(p, background)
            if inside(logo_box, x, y):
                logo_area += 1
                logo += saturated(p)
            elif not inside(banner_box, x, y):
                stray += saturated(p)
    need(ground > total * 0.3,
         f"background colour {background} covers only {100 * ground // total}% of the window")
    need(logo > logo_area * 0.05, f"the logo's colours cover only {100 * logo // logo_area}% of its place")
    need(stray < total * 0.005, f"{stray} logo-coloured samples outside the logo and banner")


def wait_for_scene(display, window, source, timeout=30.0):
    end = time.monotonic() + timeout
    last = None
    while time.monotonic() < end:
        shot = display.screenshot(window)
        try:
            check_scene_picture(shot, source)
            return shot
        except Failure as e:
            last = e
        time.sleep(0.2)
    raise Failure(f"the scene did not show within {timeout} s: {last}")


# --- The cases ---

def window_escape(args, display):
    intro = Intro(display, ["--window", "--mute"], args.kvdintro)
    try:
        window = display.find_window("korvalda invitro by morbelix", intro=intro)
        wait_for_scene(display, window, args.source)
        display.key(window, "Escape")
        took = intro.expect_clean_exit(5)
        need(took < 1.0, f"Escape took {took:.2f} s to end the intro")
    finally:
        intro.cleanup()


def window_closed(args, display):
    intro = Intro(display, ["--window", "--mute"], args.kvdintro)
    try:
        window = display.find_window("korvalda invitro by morbelix", intro=intro)
        wait_for_scene(display, window, args.source)
        display.close_window(window)
        took = intro.expect_clean_exit(5)
        need(took < 1.0, f"closing the window took {took:.2f} s to end the intro")
    finally:
        intro.cleanup()


DIALOG = "mBxKVD2oo2"


def dialog_enter(args, display):
    intro = Intro(display, [], args.kvdintro)
    try:
        dialog = display.find_window(DIALOG, intro=intro)
        need(display.geometry(dialog) == (222, 328), f"dialog is {display.geometry(dialog)}, expected 222x328")
        display.key(dialog, "Return")
        window = display.find_window("korvalda invitro by morbelix", intro=intro)
        display.key(window, "Escape", hold=0.8)  # held across the start delay
        intro.expect_clean_exit(5)
    finally:
        intro.cleanup()


def dialog_exit(args, display):
    intro = Intro(display, [], args.kvdintro)
    try:
        dialog = display.find_window(DIALOG, intro=intro)
        display.key(dialog, "Escape")  # does nothing: the dialog stays
        time.sleep(0.3)
        need(intro.alive(), "Escape closed the dialog")
        display.click(dialog, 90 * 6 // 4 + 37, 165 * 13 // 8 + 11)  # the middle of "exit"
        intro.expect_clean_exit(2)
        out = subprocess.run(["xdotool", "search", "--name", "korvalda"], env=display.env(), capture_output=True)
        need(not out.stdout.strip(), "a window was created after exit")
    finally:
        intro.cleanup()


# --- No display, a larger window, fullscreen on a bare X server ---

NO_DISPLAY = "kvdintro: cannot open a display; use --capture to render without one\n"


def no_display(args, display):
    """Without a display (or with only one that shows nothing) the intro and the dialog say so
    in one line and end with code 1, instead of running unseen."""
    cases = [
        ("the window, no DISPLAY", ["--window", "--mute"], {"DISPLAY": None}),
        ("the dialog, no DISPLAY", [], {"DISPLAY": None}),
        ("fullscreen, no X server there", ["--fullscreen"], {"DISPLAY": ":4093"}),
        ("the window, SDL's offscreen driver", ["--window"], {"SDL_VIDEODRIVER": "offscreen"}),
        ("the dialog, SDL's dummy driver", [], {"SDL_VIDEODRIVER": "dummy"}),
    ]
    for name, options, changes in cases:
        home = tempfile.mkdtemp(prefix="kvd-e2e-nodisplay-")
        try:
            env = dict(os.environ, TMPDIR=home, SDL_AUDIODRIVER="dummy")
            for key in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"):
                env.pop(key, None)
            for key, value in changes.items():
                if value is None:
                    env.pop(key, None)
                else:
                    env[key] = value
            try:
                r = subprocess.run([args.kvdintro] + options, cwd=home, env=env, capture_output=True, timeout=5)
            except subprocess.TimeoutExpired:
                raise Failure(f"{name}: still running after 5 s")
            err = r.stderr.decode(errors="replace")
            need(r.returncode == 1, f"{name}: exit code {r.returncode}, expected 1; stderr: {err}")
            need(err == NO_DISPLAY, f"{name}: stderr is {err!r}, expected {NO_DISPLAY!r}")
            need(not os.listdir(home), f"{name}: left {os.listdir(home)}")
        finally:
            shutil.rmtree(home, ignore_errors=True)


def scaled_down(raw, width, x0, y0, factor):
    """The 640x480 picture whose pixel (x, y) is the top-left one of its factor x factor block."""
    out = bytearray()
    for y in range(480):
        row = (y0 + y * factor) * width
        for x in range(640):
            i = (row + x0 + x * factor) * 3
            out += raw[i:i + 3]
    return (640, 480, bytes(out))


def window_scale(args, display):
    """--scale 2: a 1280x960 window, each picture pixel a sharp 2x2 square."""
    intro = Intro(display, ["--scale", "2", "--mute"], args.kvdintro)
    try:
        window = display.find_window("korvalda invitro by morbelix", intro=intro)
        need(display.geometry(window) == (1280, 960), f"the window is {display.geometry(window)}, expected 1280x960")
        end = time.monotonic() + 30
        while True:
            width, height, raw = display.screenshot(window)
            try:
                check_scene_picture(scaled_down(raw, width, 0, 0, 2), args.source)
                break
            except Failure as e:
                if time.monotonic() > end:
                    raise Failure(f"the scene did not show within 30 s: {e}")
            time.sleep(0.2)
        for y in range(0, height, 2):
            for x in range(0, width, 2):
                i = (y * width + x) * 3
                p = raw[i:i + 3]
                need(raw[i + 3:i + 6] == p and raw[i + width * 3:i + width * 3 + 6] == p + p,
                     f"the 2x2 square at ({x}, {y}) is not one colour: the picture is filtered")
        display.key(window, "Escape")
        intro.expect_clean_exit(5)
    finally:
        intro.cleanup()


def fullscreen_bare(args, display):
    """Fullscreen on an X server without a window manager fills the screen: on 1280x1024 the
    whole picture shows as 1280x960 between two black bars of 32 rows."""
    intro = Intro(display, ["--fullscreen", "--mute"], args.kvdintro)
    try:
        window = display.find_window("korvalda invitro by morbelix", intro=intro)
        end = time.monotonic() + 30
        while True:
            width, height, raw = display.screenshot("root", size=(1280, 1024))
            try:
                check_scene_picture(scaled_down(raw, width, 0, 32, 2), args.source)
                bars = raw[:32 * width * 3] + raw[992 * width * 3:]
                need(bars == bytes(len(bars)), "the rows above and below the picture are not black")
                break
            except Failure as e:
                if time.monotonic() > end:
                    raise Failure(f"the whole picture did not show as 1280x960 within 30 s: {e}")
            time.sleep(0.2)
        display.key(window, "Escape")
        intro.expect_clean_exit(5)
    finally:
        intro.cleanup()


# --- Signals in every state of the intro ---

def signals(args, display):
    """SIGINT and SIGTERM end the dialog and the running intro with 128 + the signal, and leave
    nothing behind."""
    cases = [
        ("the dialog", [], DIALOG, signal.SIGINT),
        ("the dialog", [], DIALOG, signal.SIGTERM),
        ("the running intro", ["--window"], "korvalda invitro by morbelix", signal.SIGINT),
        ("the running intro", ["--window"], "korvalda invitro by morbelix", signal.SIGTERM),
    ]
    for name, options, title, number in cases:
        intro = Intro(display, options, args.kvdintro)
        try:
            display.find_window(title, intro=intro)
            time.sleep(1.0)
            intro.process.send_signal(number)
            try:
                intro.expect_clean_exit(5, expected=128 + number)
            except Failure as e:
                raise Failure(f"{signal.Signals(number).name} in {name}: {e}")
        finally:
            intro.cleanup()


def process_gone(pid):
    """True once pid has ended (a zombie nobody has reaped yet counts as ended)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def sound_box_signal(args, display):
    """With no sound device the intro shows its box and waits. The tune's temporary file is gone
    by then; SIGINT and SIGTERM end the box, its process and the intro (128 + the signal), with
    the private folder removed; after SIGKILL the box goes too and at most an empty private
    folder stays."""
    need(shutil.which("zenity"), "zenity is missing (SDL shows its message boxes with it): run tools/bootstrap.sh e2e")
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGKILL):
        intro = Intro(display, ["--window"], args.kvdintro, audio_driver="kvd-no-such-driver")
        try:
            box = display.find_window("tUVA", intro=intro)
            pid = int(display.run("xdotool", "getwindowpid", box).decode().strip())
            left = [(root, sorted(files)) for root, _, files in os.walk(intro.tmp) if root != intro.tmp]
            need(len(left) <= 1 and all(not files for _, files in left),
                 f"while the box waits, TMPDIR holds {left}: the tune's file must be gone")
            intro.process.send_signal(number)
            code = intro.wait(5)
            end = time.monotonic() + 5
            while not process_gone(pid) and time.monotonic() < end:
                time.sleep(0.05)
            need(process_gone(pid), f"the box's process {pid} is still there after {signal.Signals(number).name}")
            err = intro.process.stderr.read().decode(errors="replace")
            need("--mute" in err, f"stderr does not point to --mute: {err}")
            if number == signal.SIGKILL:
                left = [(root, files) for root, _, files in os.walk(intro.tmp) if root != intro.tmp]
                need(len(left) <= 1 and all(not files for _, files in left), f"SIGKILL left {left}")
            else:
                code = shell_status(code)
                need(code == 128 + number, f"exit code {code} after {signal.Signals(number).name}, expected {128 + number}")
                need(not os.listdir(intro.tmp) and not os.listdir(intro.cwd),
                     f"left behind: {os.listdir(intro.cwd) + os.listdir(intro.tmp)}")
        finally:
            intro.cleanup()


def read_wav_pcm(path):
    data = open(path, "rb").read()
    need(data[:4] == b"RIFF" and data[8:12] == b"WAVE", f"{path} is not a WAV file")
    at = 12
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        if tag == b"data":
            return data[at + 8: at + 8 + size]
        at += 8 + size + (size & 1)
    raise Failure(f"{path} has no data chunk")


def disk_audio(args, display):
    if not args.kvdplay or not os.path.exists(args.kvdplay):
        raise Failure("kvdplay has not been built")
    home = tempfile.mkdtemp(prefix="kvd-e2e-audio-")
    try:
        audio = os.path.join(home, "disk.raw")
        intro = Intro(display, ["--window", "--rate", "44100"], args.kvdintro, audio_file=audio)
        try:
            window = display.find_window("korvalda invitro by morbelix", intro=intro)
            wait_for_scene(display, window, args.source)
            time.sleep(2.0)
            display.key(window, "Escape")
            intro.expect_clean_exit(5)
        finally:
            intro.cleanup()
        if not os.path.exists(audio) or os.path.getsize(audio) == 0:
            raise Failure("the intro wrote no sound through SDL's disk driver")
        played = open(audio, "rb").read()
        tune = os.path.join(args.source, "assets", "IDM_MUSIC.xm")
        wav = os.path.join(home, "render.wav")
        seconds = str(len(played) // (44100 * 4) + 1)
        subprocess.run([args.kvdplay, "render", tune, "-o", wav, "--rate", "44100", "--seconds", seconds, "--quiet"],
                       check=True, capture_output=True)
        rendered = read_wav_pcm(wav)
        # SDL's disk driver writes silence while the device is open but not yet playing (from
        # the scene set-up until the frame loop starts), so the tune begins a little way in.
        def first_sound(pcm):
            return next((i for i in range(0, len(pcm) - 1, 2) if pcm[i:i + 2] != b"\0\0"), None)
        played_start, rendered_start = first_sound(played), first_sound(rendered)
        need(played_start is not None, "the intro played only silence")
        lead = played_start - rendered_start
        need(lead >= 0 and lead % 4 == 0, f"the played sound starts at byte {played_start}, before the tune does")
        played = played[lead:]
        n = min(len(played), len(rendered)) & ~3
        need(n >= 44100 * 4, f"only {n} bytes of sound were played")
        if played[:n] != rendered[:n]:
            first = next(i for i in range(n) if played[i] != rendered[i])
            raise Failure(f"played sound differs from kvdplay render at byte {first} of {n}")
        print(f"played sound equals kvdplay render for {n / (44100 * 4):.2f} s")
        return 0
    finally:
        shutil.rmtree(home, ignore_errors=True)


def capture(args, display):
    """Headless capture: exact frame count and sound length, sound equal to kvdplay render,
    pictures the same on every run, nothing left outside OUT."""
    home = tempfile.mkdtemp(prefix="kvd-e2e-capture-")
    try:
        env = dict(os.environ)
        env["TMPDIR"] = home
        env.pop("DISPLAY", None)
        outs = []
        for run in ("a", "b"):
            out = os.path.join(home, run)
            r = subprocess.run([args.kvdintro, "--capture", out, "--seconds", "1.5", "--fps", "20", "--rate", "22500"],
                               cwd=home, env=env, capture_output=True, timeout=120)
            need(r.returncode == 0, f"capture failed: {r.stderr.decode(errors='replace')}")
            outs.append(out)
        names = sorted(os.listdir(outs[0]))
        need(names == ["audio.wav"] + [f"frame_{i:05d}.png" for i in range(30)], f"capture wrote {names}")
        need(sorted(os.listdir(home)) == ["a", "b"], f"files left beside the capture: {os.listdir(home)}")
        for name in names:
            a = open(os.path.join(outs[0], name), "rb").read()
            need(a == open(os.path.join(outs[1], name), "rb").read(), f"{name} differs between two captures")
        png = open(os.path.join(outs[0], "frame_00000.png"), "rb").read()
        need(png[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", png[16:24]) == (640, 480), "frames are not 640x480 PNGs")
        sound = read_wav_pcm(os.path.join(outs[0], "audio.wav"))
        need(len(sound) == 22500 * 3 // 2 * 4, f"audio.wav holds {len(sound)} bytes, expected 1.5 s at 22500 Hz")
        if args.kvdplay and os.path.exists(args.kvdplay):
            wav = os.path.join(home, "render.wav")
            tune = os.path.join(args.source, "assets", "IDM_MUSIC.xm")
            subprocess.run([args.kvdplay, "render", tune, "-o", wav, "--rate", "22500", "--seconds", "2", "--quiet"],
                           check=True, capture_output=True)
            need(read_wav_pcm(wav)[:len(sound)] == sound, "captured sound differs from kvdplay render")
        return 0
    finally:
        shutil.rmtree(home, ignore_errors=True)


# --- Capture: its outputs, a broken TMPDIR, signals, memory ---

class CaptureHome:
    """A fresh folder with its own TMPDIR for capture runs, no display."""

    def __init__(self, kvdintro):
        self.kvdintro = kvdintro
        self.home = tempfile.mkdtemp(prefix="kvd-e2e-cap-")
        self.tmp = os.path.join(self.home, "tmp")
        os.mkdir(self.tmp)
        self.env = dict(os.environ, TMPDIR=self.tmp)
        self.env.pop("DISPLAY", None)

    def path(self, *parts):
        return os.path.join(self.home, *parts)

    def command(self, out, *options, seconds="1", fps="10"):
        return [self.kvdintro, "--capture", out, "--seconds", seconds, "--fps", fps] + list(options)

    def run(self, out, *options, env=None, **kw):
        r = subprocess.run(self.command(out, *options, **kw), cwd=self.home, env=env or self.env,
                           capture_output=True, timeout=120)
        return r.returncode, r.stderr.decode(errors="replace")

    def start(self, out, *options, **kw):
        return subprocess.Popen(self.command(out, *options, **kw), cwd=self.home, env=self.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def cleanup(self):
        shutil.rmtree(self.home, ignore_errors=True)


def png_complete(path):
    data = open(path, "rb").read()
    return data[:8] == b"\x89PNG\r\n\x1a\n" and data[-12:] == b"\0\0\0\0IEND\xaeB`\x82"


def check_wav(path, rate, frames, fps):
    """audio.wav is whole (its header matches its length) and holds the sound of `frames` frames."""
    data = open(path, "rb").read()
    need(data[:4] == b"RIFF" and data[8:16] == b"WAVEfmt ", f"{path} is not a WAV file")
    need(struct.unpack_from("<I", data, 4)[0] == len(data) - 8, f"{path}: the RIFF length is not the file's")
    need(data[36:40] == b"data" and struct.unpack_from("<I", data, 40)[0] == len(data) - 44,
         f"{path}: the data length is not the file's")
    need(struct.unpack_from("<I", data, 24)[0] == rate, f"{path}: not {rate} Hz")
    expected = frames * rate // fps * 4
    need(len(data) - 44 == expected, f"{path} holds {len(data) - 44} bytes of sound, expected {expected} for {frames} frames")


def capture_outputs(args, display):
    """What a capture may write to and over: a non-empty folder only with --force (which removes
    an earlier capture's files and nothing else, and follows no planted link), the encoded
    formats, and any other extension or an unusable path refused before anything is rendered."""
    h = CaptureHome(args.kvdintro)
    try:
        # A folder holding an earlier, longer capture, a note of the user's and a planted link.
        cap = h.path("cap")
        os.mkdir(cap)
        for i in range(20):
            open(os.path.join(cap, f"frame_{i:05d}.png"), "wb").write(b"old frame")
        open(os.path.join(cap, "audio.wav"), "wb").write(b"old sound")
        open(os.path.join(cap, "notes.txt"), "w").write("mine")
        victim = h.path("victim.txt")
        open(victim, "w").write("not the capture's")
        os.remove(os.path.join(cap, "frame_00001.png"))
        os.symlink(victim, os.path.join(cap, "frame_00001.png"))
        before = sorted(os.listdir(cap))

        code, err = h.run(cap)
        need(code == 1 and "not empty" in err and "--force" in err, f"a non-empty folder: exit {code}, {err}")
        need(sorted(os.listdir(cap)) == before, "a refused capture changed the folder")

        code, err = h.run(cap, "--force")
        need(code == 0, f"--force: exit {code}, {err}")
        need(sorted(os.listdir(cap)) == ["audio.wav"] + [f"frame_{i:05d}.png" for i in range(10)] + ["notes.txt"],
             f"--force left {sorted(os.listdir(cap))}")
        need(open(os.path.join(cap, "notes.txt")).read() == "mine", "--force changed a file not its own")
        need(open(victim).read() == "not the capture's", "a frame was written through a planted link")
        need(not os.path.islink(os.path.join(cap, "frame_00001.png")), "the planted link is still there")
        check_wav(os.path.join(cap, "audio.wav"), 44100, 10, 10)

        # Refused before anything is made: no work folder, no file, no frame.
        refused = [
            ("x.avi", "ending in .mp4, .webm, .mkv or .gif"),
            ("x.AVI/y.mp4", "does not exist"),
            ("missing/x.mp4", "does not exist"),
            ("cap", "not empty"),
        ]
        for out, text in refused:
            code, err = h.run(out)
            need(code == 1 and text in err, f"--capture {out}: exit {code}, stderr {err!r}, expected {text!r}")
            need(not os.path.exists(h.path(out)) or out == "cap", f"--capture {out} made {out}")
            need(not os.listdir(h.tmp), f"--capture {out} left {os.listdir(h.tmp)} in TMPDIR")

        # The encoded formats, each with the streams it should hold; an existing file only with --force.
        if shutil.which("ffmpeg") and shutil.which("ffprobe"):
            formats = [("x.mp4", "h264,aac"), ("x.mkv", "h264,aac"), ("x.webm", "vp9,opus"), ("x.gif", "gif")]
            for out, streams in formats:
                code, err = h.run(h.path(out), seconds="0.5")
                need(code == 0, f"--capture {out}: exit {code}, {err}")
                probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of",
                                        "csv=p=0", h.path(out)], capture_output=True, text=True)
                got = ",".join(probe.stdout.split())
                need(got == streams, f"{out} holds {got}, expected {streams}")
            stamp = os.stat(h.path("x.mp4")).st_mtime_ns
            code, err = h.run(h.path("x.mp4"), seconds="0.5")
            need(code == 1 and "--force" in err, f"an existing x.mp4: exit {code}, {err}")
            need(os.stat(h.path("x.mp4")).st_mtime_ns == stamp, "an existing x.mp4 was written over without --force")
            code, err = h.run(h.path("x.mp4"), "--force", seconds="0.5")
            need(code == 0, f"an existing x.mp4 with --force: exit {code}, {err}")
            need(not os.listdir(h.tmp), f"encoding left {os.listdir(h.tmp)} in TMPDIR")
        else:
            raise Failure("ffmpeg is missing: run tools/bootstrap.sh media")
    finally:
        h.cleanup()


def capture_tmpdir(args, display):
    """A TMPDIR the intro's resources cannot be unpacked into ends a capture with code 1 and the
    reason, before a frame is written (not black frames and success)."""
    h = CaptureHome(args.kvdintro)
    try:
        plain_file = h.path("a-file")
        open(plain_file, "w").write("")
        read_only = h.path("read-only")
        os.mkdir(read_only, 0o555)
        cases = [("missing", h.path("missing")), ("a file", plain_file)]
        if os.geteuid() != 0:  # root writes into a read-only folder all the same
            cases.append(("read-only", read_only))
        for name, tmpdir in cases:
            out = h.path("cap-" + name.replace(" ", "-"))
            code, err = h.run(out, env=dict(h.env, TMPDIR=tmpdir))
            need(code == 1, f"TMPDIR {name}: exit {code}, expected 1; {err}")
            need("temporary folder" in err and tmpdir in err, f"TMPDIR {name}: the reason is not given: {err}")
            need(not os.path.exists(out), f"TMPDIR {name}: {out} was made")
        need(sorted(os.listdir(h.home)) == ["a-file", "read-only", "tmp"], f"left {os.listdir(h.home)}")
        need(not os.listdir(read_only), f"left {os.listdir(read_only)} in the read-only TMPDIR")
    finally:
        h.cleanup()


def capture_signal(args, display):
    """SIGINT or SIGTERM during a capture: the frame being written is finished, audio.wav holds
    the sound of the frames written, an encoded OUT is not left half made, the work folder goes,
    and the exit code is 128 + the signal."""
    cases = [("cap", signal.SIGINT), ("cap", signal.SIGTERM), ("x.mp4", signal.SIGINT), ("x.webm", signal.SIGTERM)]
    for out, number in cases:
        h = CaptureHome(args.kvdintro)
        try:
            target = h.path(out)
            process = h.start(target, "--rate", "22500", seconds="600", fps="20")
            end = time.monotonic() + 60
            if out == "cap":
                while not os.path.exists(os.path.join(target, "frame_00005.png")) and time.monotonic() < end:
                    time.sleep(0.05)
            else:
                while not os.listdir(h.tmp) and time.monotonic() < end:
                    time.sleep(0.05)
                time.sleep(1.5)
            need(process.poll() is None, f"{out}: the capture ended before the signal")
            process.send_signal(number)
            try:
                code = process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                process.kill()
                raise Failure(f"{out}: still running 30 s after {signal.Signals(number).name}")
            err = process.stderr.read().decode(errors="replace")
            code = shell_status(code)
            need(code == 128 + number, f"{out}: exit {code} after {signal.Signals(number).name}; {err}")
            need(not os.listdir(h.tmp), f"{out}: left {os.listdir(h.tmp)} in TMPDIR")
            if out == "cap":
                names = sorted(os.listdir(target))
                frames = len(names) - 1
                need(frames >= 5 and names == ["audio.wav"] + [f"frame_{i:05d}.png" for i in range(frames)],
                     f"{out}: wrote {names[:3]}... ({len(names)} files)")
                bad = [n for n in names[1:] if not png_complete(os.path.join(target, n))]
                need(not bad, f"{out}: cut-short frames {bad}")
                check_wav(os.path.join(target, "audio.wav"), 22500, frames, 20)
            else:
                need(not os.path.exists(target), f"{out}: a partial {out} was left")
        finally:
            h.cleanup()


def capture_memory(args, display):
    """A 600 s capture needs no more memory than a short one: its sound goes to disk as it is
    made. Its peak resident size must stay under 60 MB."""
    h = CaptureHome(args.kvdintro)
    try:
        out = h.path("cap")
        process = subprocess.Popen(h.command(out, seconds="600", fps="1"), cwd=h.home, env=h.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
        err = process.stderr.read().decode(errors="replace")
        need(process.returncode == 0, f"exit {process.returncode}: {err}")
        peak_mb = usage.ru_maxrss / 1024
        print(f"600 s capture at 1 fps: peak resident size {peak_mb:.1f} MB")
        need(peak_mb < 60, f"peak resident size {peak_mb:.1f} MB, expected under 60 MB")
        check_wav(os.path.join(out, "audio.wav"), 44100, 600, 1)
    finally:
        h.cleanup()


# --- A display that goes away ---

DISPLAY_LOST = "kvdintro: the display went away; the intro ends\n"


def display_lost(args, display):
    """The X connection breaks: the window destroyed by another client (xdotool windowkill, which
    ends our connection) and, separately, the server ended, at several moments from the dialog
    to the running intro. 22 runs: each ends with code 1 and one line (or, before SDL has a
    display, the no-display line), never by a signal, and leaves nothing behind."""
    runs = []
    for after in (0.0, 0.3, 1.0, 2.0, 4.0, 6.0):
        runs += [("windowkill", ["--window"], after), ("server", ["--window"], after)]
    for after in (0.0, 0.5, 1.5):
        runs += [("windowkill", [], after), ("server", [], after)]
    # As it starts: before any window, and about when the dialog's or the window's first picture
    # is being set up (a GL context made then is the riskiest moment).
    for before in (-0.05, -0.08):
        runs += [("server", ["--window"], before), ("server", [], before)]
    need(len(runs) == 22, "the table holds 22 runs")
    for how, options, after in runs:
        name = f"{how} {'window' if options else 'dialog'} at {after} s"
        with Display() as own:
            intro = Intro(own, options, args.kvdintro)
            try:
                if after < 0:
                    time.sleep(-after)
                else:
                    window = own.find_window("korvalda invitro" if options else DIALOG, intro=intro)
                    time.sleep(after)
                if how == "server" or after < 0:
                    own.server.kill()
                    own.server.wait(timeout=10)
                else:
                    # xdotool may report the end of the connection it just killed as an error of
                    # its own; what the intro did is judged below.
                    own.run("xdotool", "windowkill", window, check=False)
                code = intro.wait(15)
                err = intro.process.stderr.read().decode(errors="replace")
                need(code == 1, f"{name}: exit code {code} (a negative one is a signal), expected 1; stderr: {err}")
                need(err.endswith(DISPLAY_LOST) or err.endswith(NO_DISPLAY), f"{name}: stderr {err!r}")
                left = os.listdir(intro.cwd) + os.listdir(intro.tmp)
                need(not left, f"{name}: left {left}")
            finally:
                intro.cleanup()
                if own.server.poll() is None:
                    own.server.kill()
                    own.server.wait()


def window_tmpdir(args, display):
    """A TMPDIR the resources cannot be unpacked into: the boxes say so, and stderr names the
    folder in one line before the first of them."""
    home = tempfile.mkdtemp(prefix="kvd-e2e-tmpdir-")
    try:
        missing = os.path.join(home, "missing")
        env = dict(display.env(), TMPDIR=missing, SDL_AUDIODRIVER="dummy")
        process = subprocess.Popen([args.kvdintro, "--window"], cwd=home, env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        time.sleep(3)
        process.send_signal(signal.SIGTERM)
        try:
            code = shell_status(process.wait(timeout=10))
        except subprocess.TimeoutExpired:
            process.kill()
            raise Failure("still running 10 s after SIGTERM")
        err = process.stderr.read().decode(errors="replace")
        first = err.splitlines()[0] if err else ""
        need(first.startswith("kvdintro: the intro's resources cannot be unpacked into a temporary folder in " + missing),
             f"stderr does not start with the line naming TMPDIR: {err!r}")
        need(code == 143, f"exit {code} after SIGTERM")
        need(not os.listdir(home), f"left {os.listdir(home)}")
    finally:
        shutil.rmtree(home, ignore_errors=True)


CASES = {
    "display-lost": display_lost,
    "window-tmpdir": window_tmpdir,
    "capture": capture,
    "capture-outputs": capture_outputs,
    "capture-tmpdir": capture_tmpdir,
    "capture-signal": capture_signal,
    "capture-memory": capture_memory,
    "no-display": no_display,
    "window-scale": window_scale,
    "fullscreen-bare": fullscreen_bare,
    "signals": signals,
    "sound-box-signal": sound_box_signal,
    "window-escape": window_escape,
    "window-closed": window_closed,
    "dialog-enter": dialog_enter,
    "dialog-exit": dialog_exit,
    "disk-audio": disk_audio,
}

WITHOUT_DISPLAY = {"display-lost", "capture", "capture-outputs", "capture-tmpdir", "capture-signal", "capture-memory", "no-display"}
DISPLAY_SIZE = {"window-scale": "1600x1200", "fullscreen-bare": "1280x1024"}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--kvdintro", required=True)
    parser.add_argument("--kvdplay")
    parser.add_argument("--source", required=True)
    args = parser.parse_args()
    args.kvdintro = os.path.abspath(args.kvdintro)
    args.kvdplay = os.path.abspath(args.kvdplay) if args.kvdplay else None
    args.source = os.path.abspath(args.source)
    try:
        if args.case in WITHOUT_DISPLAY:
            CASES[args.case](args, None)
        else:
            with Display(DISPLAY_SIZE.get(args.case, "1024x768")) as display:
                CASES[args.case](args, display)
    except Failure as e:
        print(f"FAIL {args.case}: {e}")
        return 1
    print(f"ok {args.case}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
