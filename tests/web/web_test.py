#!/usr/bin/python3
"""The web page in a real headless Chromium, driven through python3-selenium and chromedriver.

Usage: web_test.py --page build/web/site/index.html --kvdintro PATH --kvdplay PATH --source DIR --out DIR

A local web server, started and stopped here, serves the page's folder. Checks:
  load     the page loads with no console error and shows the dialog (screenshot OUT/dialog.png)
  start    the page opened from file://: a click on "start" runs the intro (sound at 44100 Hz through the worklet, frames in
           the canvas, screenshot OUT/intro.png); Escape ends it: sound closed, fullscreen left,
           the dialog back. The browser runs with its usual autoplay policy: the click is the
           gesture that lets the sound start, and nothing plays before it.
  enter    11kHz and "gdi windowed" chosen with the mouse, then Enter: the intro at 11500 Hz in
           the page; Escape brings the dialog back (twice); "exit" ends the page
  capture  ?capture at 30 fps: the frames at 1, 8 and 18 s equal `kvdintro --capture` of the same
           settings pixel for pixel, and the first 10 s of sound equal `kvdplay render --seconds
           10` sample for sample, at 11500, 22500 and 44100 Hz
  player   one XM, one MOD and one S3M handed to the player view's file input play: the first 10 s
           the worklet is handed equal `kvdplay render --seconds 10`; the pattern view shows rows
           (its frame times are printed: the goal is a median under 4 ms)
  download the "download WAV" button's file equals `kvdplay render` byte for byte; the worker's
           speed against the native program is printed (the goal is at least half)
  stems    the stems zip (f32) holds one WAV per channel, and they sum to the f32 mix
  wrong    a file that is no module shows an error in words; the next module still plays
  narrow   at a 400x300 window the intro is scaled down and the page has no horizontal scroll bar
  offline  after one load (the service worker installed), the page loads again with the server gone
  (the player's checks run in a browser that lets sound start without a gesture: a file input
  handed a file by the driver is no gesture)
Exit status 0 = pass, 1 = fail, 77 = skipped (no page, browser or driver).
"""
import argparse
import base64
import functools
import http.server
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

SKIP = 77
FPS = 30
KEEP_SECONDS = (1, 8, 18)
CAPTURE_SECONDS = 18.5
PCM_SECONDS = 10
RATES = (11500, 22500, 44100)


class Failure(Exception):
    pass


def need(condition, message):
    if not condition:
        raise Failure(message)


def log(text):
    print(text, flush=True)


# --- The local web server: the page's folder on a free port of 127.0.0.1 ---

class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class Server:
    def __init__(self, folder):
        handler = functools.partial(QuietHandler, directory=folder)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.httpd.shutdown()
        self.httpd.server_close()
        self.thread.join(timeout=10)

    def url(self, name, query=""):
        return f"http://127.0.0.1:{self.httpd.server_address[1]}/{name}{query}"


# --- The browser ---

class Browser:
    def __init__(self, webdriver, Service, profile, extra=()):
        options = webdriver.ChromeOptions()
        options.binary_location = shutil.which("chromium")
        for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--window-size=1000,800",
                     "--user-data-dir=" + profile) + tuple(extra):
            options.add_argument(flag)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
        self.driver.set_script_timeout(60)

    def close(self):
        self.driver.quit()

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def wait(self, what, condition, timeout=30.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            value = condition()
            if value:
                return value
            time.sleep(0.05)
        raise Failure(f"timed out waiting for {what}")

    def console(self):
        return self.driver.get_log("browser")

    def errors(self):
        return [e for e in self.console() if e.get("level") == "SEVERE"]


def view(browser):
    return browser.js("return window.kvdTest ? kvdTest.view() : -1")


DIALOG, INTRO, ENDED = 1, 2, 3


def load_page(browser, url):
    browser.driver.get(url)
    browser.wait("the dialog", lambda: view(browser) == DIALOG)


# Dialog controls in canvas pixels: the template's dialog units at 8-point Tahoma's base units
# (6 x 13), as app/settings_dialog.h lays them out; the centre of each control.
def control_centre(x, y, cx, cy):
    def mul_div(a, b, c):
        return (a * b + c // 2) // c
    return mul_div(x, 6, 4) + mul_div(cx, 6, 4) // 2, mul_div(y, 13, 8) + mul_div(cy, 13, 8) // 2


START = control_centre(5, 165, 50, 14)
EXIT = control_centre(90, 165, 50, 14)
RATE_11K = control_centre(10, 85, 35, 10)
GDI_WINDOWED = control_centre(10, 145, 61, 10)


def click_dialog(browser, point):
    from selenium.webdriver.common.action_chains import ActionChains
    canvas = browser.driver.find_element("id", "dialog")
    size = canvas.size
    # ActionChains offsets count from the element's centre.
    ActionChains(browser.driver).move_to_element_with_offset(
        canvas, point[0] - size["width"] // 2, point[1] - size["height"] // 2).click().perform()


def press(browser, key):
    from selenium.webdriver.common.action_chains import ActionChains
    ActionChains(browser.driver).send_keys(key).perform()


def sound_state(browser):
    return browser.js("return kvdTest.soundState()")


def canvas_changes(browser):
    """True when two looks at the intro canvas, a few frames apart, differ."""
    grab = "return document.getElementById('intro').toDataURL()"
    first = browser.js(grab)
    time.sleep(0.3)
    return browser.js(grab) != first


def check_load(browser, server, out):
    load_page(browser, server.url("index.html"))
    time.sleep(0.5)
    errors = browser.errors()
    need(not errors, f"console errors on load: {errors}")
    canvas = browser.driver.find_element("id", "dialog")
    need(canvas.is_displayed(), "the dialog's canvas is not shown")
    canvas.screenshot(os.path.join(out, "dialog.png"))
    # The dialog's picture (bitmap 105) and text were drawn: far from one flat colour.
    colours = browser.js("""
        const c = document.getElementById('dialog');
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        const seen = new Set();
        for (let i = 0; i < d.length; i += 4) seen.add((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
        return seen.size;""")
    need(colours > 50, f"the dialog shows only {colours} colours")
    need(sound_state(browser)["context"] is None, "sound started before the start button")
    log(f"load: no console error, dialog shown ({colours} colours), screenshot {out}/dialog.png")


def end_with_escape(browser, what):
    press(browser, "\ue00c")   # Escape
    browser.wait(f"the dialog after Escape ({what})", lambda: view(browser) == DIALOG, timeout=10)
    state = sound_state(browser)
    need(state["context"] is None, f"{what}: the sound was not closed after Escape: {state}")
    need(not browser.js("return kvdTest.fullscreen()"), f"{what}: still fullscreen after Escape")


def check_start(browser, page, out):
    # From file://, where the page's origin is opaque: everything must come from the page itself.
    load_page(browser, "file://" + os.path.abspath(page))
    click_dialog(browser, START)
    browser.wait("the intro after start", lambda: view(browser) == INTRO)
    browser.wait("sound at 44100 Hz", lambda: (lambda s: s["worklet"] and s["rate"] == 44100 and
                                               s["context"] == "running" and s["played"] > 4410)(sound_state(browser)))
    need(canvas_changes(browser), "the intro canvas does not change")
    fullscreen = browser.js("return kvdTest.fullscreen()")
    time.sleep(1)
    browser.driver.save_screenshot(os.path.join(out, "intro.png"))
    end_with_escape(browser, "start")
    errors = browser.errors()
    need(not errors, f"console errors during the run: {errors}")
    log(f"start (from file://): intro ran with sound at 44100 Hz ({'fullscreen' if fullscreen else 'in the page'}); "
        "Escape brought the dialog back")


def check_enter(browser, server):
    load_page(browser, server.url("index.html"))
    click_dialog(browser, RATE_11K)
    click_dialog(browser, GDI_WINDOWED)
    need(view(browser) == DIALOG, "a click on a radio button left the dialog")
    press(browser, "\ue007")   # Enter
    browser.wait("the intro after Enter", lambda: view(browser) == INTRO)
    browser.wait("sound at 11500 Hz", lambda: (lambda s: s["worklet"] and s["rate"] == 11500 and
                                               s["played"] > 1150)(sound_state(browser)))
    need(not browser.js("return kvdTest.fullscreen()"), "gdi windowed went fullscreen")
    need(canvas_changes(browser), "the intro canvas does not change")
    end_with_escape(browser, "enter")
    # A second run from the same page.
    press(browser, "\ue007")
    browser.wait("the intro after a second Enter", lambda: view(browser) == INTRO)
    end_with_escape(browser, "second run")
    errors = browser.errors()
    need(not errors, f"console errors during the runs: {errors}")
    click_dialog(browser, EXIT)
    browser.wait("the page's end after exit", lambda: view(browser) == ENDED, timeout=10)
    time.sleep(0.3)
    errors = browser.errors()
    need(not errors, f"console errors after exit: {errors}")
    log("enter: 11kHz and gdi windowed by mouse, Enter ran the intro at 11500 Hz in the page; "
        "Escape brought the dialog back, twice; exit ended the page")


# --- Capture against the native programs ---

def web_capture(browser, server, rate, seconds, keep):
    query = f"?capture&seconds={seconds}&fps={FPS}&rate={rate}"
    if keep:
        query += "&keep=" + ",".join(str(k) for k in keep)
    browser.driver.get(server.url("index.html", query))
    done = browser.wait(f"the capture at {rate} Hz", lambda: browser.js("return window.kvdTest && kvdTest.done()"),
                        timeout=300)
    need(done["ok"], f"the page's capture at {rate} Hz failed: {done}")
    frames = {k: base64.b64decode(browser.js("return kvdTest.frame(arguments[0])", k)) for k in keep}
    pcm = base64.b64decode(browser.js("return kvdTest.pcm()"))
    digests = browser.js("return kvdTest.digests()")
    errors = browser.errors()
    need(not errors, f"console errors during the capture at {rate} Hz: {errors}")
    return frames, digests, pcm


def rgb_of_565(data):
    """RGB565 pixels widened as kvdintro --capture widens them for its PNGs."""
    out = bytearray(len(data) // 2 * 3)
    for i, (p,) in enumerate(struct.iter_unpack("<H", data)):
        r, g, b = (p >> 11) & 31, (p >> 5) & 63, p & 31
        out[3 * i:3 * i + 3] = bytes(((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)))
    return bytes(out)


def wav_samples(path):
    with open(path, "rb") as f:
        data = f.read()
    at = 12
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if tag == b"data":
            return data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    raise Failure(f"{path}: no data chunk")


def compare_samples(web, native, rate):
    n_web, n_native = len(web) // 2, len(native) // 2
    a = struct.unpack(f"<{n_web}h", web)
    b = struct.unpack(f"<{n_native}h", native)
    same = sum(1 for x, y in zip(a, b) if x == y)
    worst = max((abs(x - y) for x, y in zip(a, b)), default=0)
    log(f"  {rate} Hz: {same} of {n_native} samples bit-identical (page gave {n_web}, largest difference {worst})")
    return same == n_native == n_web


def check_capture(browser, server, args, work):
    from PIL import Image
    ok = True
    keep = [s * FPS for s in KEEP_SECONDS]
    for rate in RATES:
        seconds = CAPTURE_SECONDS if rate == 44100 else PCM_SECONDS
        frames, digests, pcm = web_capture(browser, server, rate, seconds, keep if rate == 44100 else [])
        wav = os.path.join(work, f"render-{rate}.wav")
        subprocess.run([args.kvdplay, "render", os.path.join(args.source, "assets", "IDM_MUSIC.xm"), "-o", wav,
                        "--rate", str(rate), "--seconds", str(PCM_SECONDS), "--quiet"], check=True, timeout=120)
        native = wav_samples(wav)
        log(f"capture at {rate} Hz, first {PCM_SECONDS} s of sound against kvdplay render:")
        ok &= compare_samples(pcm[:len(native)], native, rate)
        if not frames:
            continue
        shots = os.path.join(work, "native-capture")
        subprocess.run([args.kvdintro, "--capture", shots, "--seconds", str(CAPTURE_SECONDS), "--fps", str(FPS),
                        "--rate", str(rate)], check=True, timeout=300, stderr=subprocess.DEVNULL)
        log(f"frames at {', '.join(str(s) for s in KEEP_SECONDS)} s against kvdintro --capture:")
        for index in keep:
            need(len(frames[index]) == 640 * 480 * 2, f"the page kept no frame {index}")
            web = rgb_of_565(frames[index])
            with Image.open(os.path.join(shots, f"frame_{index:05d}.png")) as image:
                native_rgb = image.convert("RGB").tobytes()
            same = sum(1 for i in range(0, len(web), 3) if web[i:i + 3] == native_rgb[i:i + 3])
            log(f"  frame {index} ({index // FPS} s): {same} of {640 * 480} pixels identical")
            if same != 640 * 480:
                Image.frombytes("RGB", (640, 480), web).save(os.path.join(args.out, f"web_frame_{index:05d}.png"))
                ok = False
        # Every other frame, by its digest.
        count = len(digests)
        need(count == round(CAPTURE_SECONDS * FPS), f"the page captured {count} frames")
        different = []
        for index, digest in enumerate(digests):
            with Image.open(os.path.join(shots, f"frame_{index:05d}.png")) as image:
                if zlib.crc32(image.convert("RGB").tobytes()) != digest:
                    different.append(index)
        log(f"  all frames: {count - len(different)} of {count} bit-identical"
            + (f"; different: {different[:20]}" if different else ""))
        ok &= not different
    need(ok, "the page's capture differs from the native programs")


# A query the page cannot follow: the message names the parameter and what it takes; a capture
# asked for ends failed, a page not asked to capture reports no capture (the test's table).
QUERY_ERRORS = [
    ("?rate=abc", "rate= takes 11500, 22500 or 44100 (given 'abc')", False),
    ("?capture&seconds=2&fps=10&rate=abc", "rate= takes 11500, 22500 or 44100 (given 'abc')", True),
    ("?capture&seconds=x&fps=10", "seconds= takes a number of seconds", True),
    ("?capture&seconds=2&fps=9.5", "fps= takes a whole number from 1 to 240 (given '9.5')", True),
    ("?capture&seconds=2&fps=10&keep=3,x", "keep= takes frame numbers", True),
    ("?capture&seconds=2&fps=10&keep=5,20", "keep=20 is past the last frame, 19", True),
    ("?capture&fps=10", "capture needs seconds= and fps=", True),
    ("?seconds=2", "seconds=, fps= and keep= go with capture", False),
]


def check_query_errors(browser, server):
    for query, fragment, asked in QUERY_ERRORS:
        browser.driver.get(server.url("index.html", query))
        def message():
            text = browser.js("return window.kvdTest && kvdTest.report()") or ""
            return text if "the page's query" in text else None
        text = browser.wait(f"the message for {query}", message)
        need(fragment in text, f"{query}: the page says {text!r}, not {fragment!r}")
        done = browser.js("return kvdTest.done()")
        if asked:
            need(done is not None and not done["ok"], f"{query}: the capture did not end failed: {done}")
        else:
            need(done is None and "FAILED" not in text, f"{query}: a page not asked to capture speaks of one: {text!r}")


# --- The player view ---

PLAYER_MODULES = ("njam-data--dali.xm", "circuslinux-data--hiscreen.mod", "monsterz-data--music.s3m")


def hand_file(browser, path):
    browser.driver.find_element("id", "file").send_keys(os.path.abspath(path))


def native_render(args, module, out, *options):
    subprocess.run([args.kvdplay, "render", module, "-o", out, "--quiet", "--force", *options], check=True, timeout=300)
    with open(out, "rb") as f:
        return f.read()


def check_player(browser, server, args, work):
    load_page(browser, server.url("index.html"))
    ok = True
    for name in PLAYER_MODULES:
        module = os.path.join(args.source, "tests", "data", name)
        browser.js("kvdTest.keepSound(true)")
        hand_file(browser, module)
        browser.wait(f"{name} playing", lambda: browser.js("return kvdTest.player.playing()"), timeout=20)
        frames = 44100 * PCM_SECONDS
        browser.wait(f"{PCM_SECONDS} s of {name} handed to the worklet",
                     lambda: browser.js("return kvdTest.keptFrames16()") >= frames, timeout=PCM_SECONDS * 4)
        pcm = base64.b64decode(browser.js("return kvdTest.pcm()"))
        rows = browser.js("return kvdTest.player.rows()")
        need(len(rows.splitlines()) > 10 and "..." in rows, f"{name}: the pattern view shows no rows: {rows[:200]!r}")
        frame_ms = sorted(browser.js("return kvdTest.player.frameMs()"))
        need(len(frame_ms) > 30, f"{name}: only {len(frame_ms)} player frames")
        median = frame_ms[len(frame_ms) // 2]
        log(f"player: {name}: {len(frame_ms)} frames of the pattern view, median {median:.2f} ms, "
            f"slowest {frame_ms[-1]:.2f} ms")
        wav = os.path.join(work, name + ".wav")
        native_render(args, module, wav, "--seconds", str(PCM_SECONDS))
        native = wav_samples(wav)
        log(f"player: {name}, first {PCM_SECONDS} s handed to the worklet against kvdplay render:")
        ok &= compare_samples(pcm[:len(native)], native, 44100)
    browser.js("kvdTest.keepSound(false)")
    errors = browser.errors()
    need(not errors, f"console errors in the player view: {errors}")
    need(ok, "the player view's sound differs from kvdplay render")


def check_download(browser, server, args, work, downloads):
    load_page(browser, server.url("index.html"))
    name = "monsterz-data--music.s3m"
    module = os.path.join(args.source, "tests", "data", name)
    hand_file(browser, module)
    browser.wait("the module playing", lambda: browser.js("return kvdTest.player.playing()"), timeout=20)
    browser.driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
    browser.driver.find_element("id", "download-wav").click()
    target = os.path.join(downloads, name.rsplit(".", 1)[0] + ".wav")
    browser.wait("the WAV download", lambda: os.path.isfile(target) and browser.js("return kvdTest.player.lastDownload()"),
                 timeout=120)
    time.sleep(0.5)
    with open(target, "rb") as f:
        web = f.read()
    start = time.monotonic()
    native = native_render(args, module, os.path.join(work, "download.wav"))
    native_seconds = time.monotonic() - start
    need(web == native, f"the WAV download ({len(web)} bytes) differs from kvdplay render ({len(native)} bytes)")
    # The worker's own time for the render, against the native program's whole run.
    worker_seconds = browser.js("return kvdTest.player.lastDownload().ms") / 1000
    speed = native_seconds / worker_seconds
    log(f"download: the WAV equals kvdplay render byte for byte ({len(web)} bytes); the worker rendered in "
        f"{worker_seconds:.2f} s, kvdplay in {native_seconds:.2f} s: {speed:.2f}x native speed")


def wav_floats(data):
    at = 12
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if tag == b"data":
            body = data[at + 8:at + 8 + size]
            return struct.unpack(f"<{len(body) // 4}f", body)
        at += 8 + size + (size & 1)
    raise Failure("a WAV without a data chunk")


# The first 40 s of vor--mph.xm at 8000 Hz: enough for four of its eight channels to be heard,
# small enough for the driver to carry the zip.
STEM_OPTIONS = ("--format", "f32", "--seconds", "40", "--rate", "8000")


def check_stems(browser, server, args, work):
    import io
    import zipfile
    load_page(browser, server.url("index.html"))
    name = "vor--mph.xm"
    module = os.path.join(args.source, "tests", "data", name)
    hand_file(browser, module)
    browser.wait("the module playing", lambda: browser.js("return kvdTest.player.playing()"), timeout=20)
    result = browser.driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        f"kvdTest.player.render({json.dumps(list(STEM_OPTIONS))}, true).then(done);")
    need(result and result.get("ok"), f"the stems render failed: {result}")
    archive = zipfile.ZipFile(io.BytesIO(base64.b64decode(result["bytes"])))
    need(archive.testzip() is None, "the stems zip fails its CRC check")
    names = sorted(archive.namelist())
    channels = browser.js("return kvdTest.player.rows()").splitlines()[1].split()
    need(names == [f"channel-{c + 1:02d}.wav" for c in range(len(channels))],
         f"the zip holds {names}, not one WAV per channel of {len(channels)}")
    need(all(i.compress_type == zipfile.ZIP_STORED for i in archive.infolist()), "the zip is not stored")
    stems = [wav_floats(archive.read(n)) for n in names]
    mix = wav_floats(native_render(args, module, os.path.join(work, "mix.wav"), *STEM_OPTIONS))
    need(all(len(s) == len(mix) for s in stems), "the stems are not as long as the mix")
    worst = max(abs(sum(v) - m) for v, m in zip(zip(*stems), mix))
    heard = sum(1 for s in stems if max(map(abs, s)) > 0)
    need(heard >= 4, f"only {heard} stems are heard: the sum shows little")
    need(worst < 1e-6, f"the stems' sum is off the f32 mix by {worst}")
    log(f"stems: {len(names)} WAVs in a stored zip, summing to kvdplay render's f32 mix (worst {worst:.2g})")


def check_wrong_file(browser, server, args):
    load_page(browser, server.url("index.html"))
    hand_file(browser, os.path.join(args.source, "tests", "data", "LICENSES.md"))
    text = browser.wait("the error in the page", lambda: browser.js("return kvdTest.player.error()"), timeout=10)
    need("not a module" in text, f"the page says {text!r} of a text file")
    hand_file(browser, os.path.join(args.source, "tests", "data", "vor--mph.xm"))
    browser.wait("the next module playing", lambda: browser.js("return kvdTest.player.playing()"), timeout=20)
    browser.wait("its sound", lambda: sound_state(browser)["played"] > 4410, timeout=20)
    need(browser.js("return kvdTest.player.error()") == "", "the error stays after a module that plays")
    need(not browser.errors(), f"console errors: {browser.errors()}")
    log(f"wrong: a text file shows {text!r}; the next module plays")


def check_narrow(browser, page):
    browser.driver.set_window_size(400, 300)
    inner = browser.js("return [innerWidth, innerHeight]")
    # The window's frame takes its share: the page gets what is left of 400x300.
    load_page(browser, "file://" + os.path.abspath(page))
    # The dialog is taller than the window: "gdi windowed" is chosen through the page's input
    # hand-over, as a click would, and Enter starts the intro in the page.
    for kind in (2, 4):   # MouseDown, MouseUp
        browser.js("kvdInput(arguments[0], 0, arguments[1], arguments[2], 0)", kind, *GDI_WINDOWED)
    press(browser, "\ue007")
    browser.wait("the intro after start", lambda: view(browser) == INTRO)
    need(not browser.js("return kvdTest.fullscreen()"), "gdi windowed went fullscreen")
    size = browser.js("const c = document.getElementById('intro').getBoundingClientRect(); return [c.width, c.height]")
    scroll = browser.js("return [document.documentElement.scrollWidth, document.documentElement.clientWidth]")
    end_with_escape(browser, "narrow")
    browser.driver.set_window_size(1000, 800)
    need(size[0] <= inner[0] and size[1] <= inner[1] and size[0] >= 0.4 * min(inner[0], inner[1] * 4 / 3)
         and abs(size[0] * 3 - size[1] * 4) < 6,
         f"at 400x300 (inner {inner[0]}x{inner[1]}) the intro is {size[0]}x{size[1]}, not scaled to fit")
    need(scroll[0] <= scroll[1], f"at 400x300 the page is {scroll[0]} wide in {scroll[1]}: it scrolls sideways")
    log(f"narrow: at 400x300 (inner {inner[0]}x{inner[1]}) the intro is {size[0]:.0f}x{size[1]:.0f}, no horizontal scroll")


def check_offline(browser, folder):
    with Server(folder) as server:
        url = server.url("index.html")
        load_page(browser, url)
        browser.wait("the service worker", lambda: browser.js(
            "return !!(navigator.serviceWorker && navigator.serviceWorker.controller)") or (browser.driver.refresh() and False),
            timeout=30)
    # The server is gone: only the service worker's cache can answer.
    load_page(browser, url)
    need(browser.js("return document.title").startswith("korvalda"), "the page offline has no title")
    log("offline: with the server gone the page loads again from the service worker's cache")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--page", required=True)
    parser.add_argument("--kvdintro", required=True)
    parser.add_argument("--kvdplay", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--only", choices=("load", "start", "enter", "capture", "query", "player", "download", "stems",
                                           "wrong", "narrow", "offline"), action="append")
    args = parser.parse_args()

    if not os.path.isfile(args.page):
        print(f"skipped: {args.page} is missing (make web builds it)")
        return SKIP
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        import PIL  # noqa: F401
    except ImportError as error:
        print(f"skipped: {error} (tools/bootstrap.sh web installs it)")
        return SKIP
    for tool in ("chromium", "chromedriver"):
        if not shutil.which(tool):
            print(f"skipped: {tool} is missing (tools/bootstrap.sh web installs it)")
            return SKIP

    os.makedirs(args.out, exist_ok=True)
    cases = args.only or ["load", "start", "enter", "capture", "query", "narrow", "player", "download", "stems", "wrong",
                          "offline"]
    folder = os.path.dirname(os.path.abspath(args.page))
    with tempfile.TemporaryDirectory(prefix="kvdweb-") as work, Server(folder) as server:
        browser = Browser(webdriver, Service, os.path.join(work, "profile"))
        # The player's checks hand files over without a gesture; sound may start all the same.
        player_browser = None
        downloads = os.path.join(work, "downloads")
        os.makedirs(downloads)
        try:
            for case in cases:
                if case in ("player", "download", "stems", "wrong") and not player_browser:
                    player_browser = Browser(webdriver, Service, os.path.join(work, "player-profile"),
                                             ("--autoplay-policy=no-user-gesture-required",))
                if case == "player":
                    check_player(player_browser, server, args, work)
                elif case == "download":
                    check_download(player_browser, server, args, work, downloads)
                elif case == "stems":
                    check_stems(player_browser, server, args, work)
                elif case == "wrong":
                    check_wrong_file(player_browser, server, args)
                elif case == "narrow":
                    check_narrow(browser, args.page)
                elif case == "offline":
                    check_offline(browser, folder)
                if case == "load":
                    check_load(browser, server, args.out)
                elif case == "start":
                    check_start(browser, args.page, args.out)
                elif case == "enter":
                    check_enter(browser, server)
                elif case == "capture":
                    check_capture(browser, server, args, work)
                elif case == "query":
                    check_query_errors(browser, server)
        except Failure as failure:
            log(f"FAIL: {failure}")
            for b in (browser, player_browser):
                for entry in (b.console()[-20:] if b else []):
                    log(f"  console: {entry}")
            return 1
        finally:
            browser.close()
            if player_browser:
                player_browser.close()
    log("web: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
