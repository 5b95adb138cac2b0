#!/usr/bin/python3
"""End-to-end checks of kvdintro on a virtual X display (Xvfb), driven like a user would.

Usage: kvdintro_e2e.py CASE --kvdintro PATH --source DIR [--kvdplay PATH]
Cases: window-escape, window-closed, dialog-enter, dialog-exit, disk-audio, capture (no display).
Exit status 0 = pass, 1 = fail.
"""
import argparse
import ctypes
import os
import shutil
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


# --- The virtual display ---

class Display:
    def __enter__(self):
        for tool in ("Xvfb", "xdotool", "import"):
            need(shutil.which(tool), f"{tool} is missing: run tools/bootstrap.sh e2e")
        read, write = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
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
        while time.monotonic() < end:
            if intro and not intro.alive():
                err = intro.process.stderr.read().decode(errors="replace")
                raise Failure(f"kvdintro ended with code {intro.process.returncode} before showing {title!r}: {err}")
            r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title], env=self.env(),
                               capture_output=True)
            ids = r.stdout.split()
            if ids:
                return ids[0].decode()
            time.sleep(0.05)
        raise Failure(f"no window titled {title!r} within {timeout} s")

    def geometry(self, window):
        out = self.run("xdotool", "getwindowgeometry", "--shell", window).decode()
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def screenshot(self, window):
        width, height = self.geometry(window)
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

    def __init__(self, display, args, kvdintro, audio_file=None):
        self.home = tempfile.mkdtemp(prefix="kvd-e2e-")
        self.cwd = os.path.join(self.home, "cwd")
        self.tmp = os.path.join(self.home, "tmp")
        os.mkdir(self.cwd)
        os.mkdir(self.tmp)
        env = display.env()
        env["TMPDIR"] = self.tmp
        env["SDL_AUDIODRIVER"] = "disk" if audio_file else "dummy"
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

    def expect_clean_exit(self, timeout):
        start = time.monotonic()
        code = self.wait(timeout)
        took = time.monotonic() - start
        err = self.process.stderr.read().decode(errors="replace")
        need(code == 0, f"exit code {code}, expected 0; stderr: {err}")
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


CASES = {
    "capture": capture,
    "window-escape": window_escape,
    "window-closed": window_closed,
    "dialog-enter": dialog_enter,
    "dialog-exit": dialog_exit,
    "disk-audio": disk_audio,
}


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
        if args.case == "capture":
            capture(args, None)
        else:
            with Display() as display:
                CASES[args.case](args, display)
    except Failure as e:
        print(f"FAIL {args.case}: {e}")
        return 1
    print(f"ok {args.case}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
