#!/usr/bin/python3
"""The page's benchmark in headless Chromium beside the native one.

Usage: web_bench.py [--page build/web/site/index.html] [--kvd-bench build/default/kvd_bench]

Runs build/default/kvd_bench --benchmark_filter='WholeFrame|Mix|FlamePass' and the page's
?bench mode one after the other, and prints each figure side by side with browser / native:
frames per second of the whole frame (best run), the flame pass alone (best run) and the
mixer's voice-frames per second. Both sides take their best runs, so other work on the
machine counts for little; on a busy machine run it twice. The native flame pass runs with the
processor's widest vectors; its 128-bit version, the width of the browser's SIMD, is shown too.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import time


def native_figures(kvd_bench):
    out = subprocess.run([kvd_bench, "--benchmark_filter=WholeFrame|Mix|FlamePass", "--benchmark_format=json"],
                         check=True, capture_output=True, text=True, timeout=600).stdout
    figures = {}
    for b in json.loads(out)["benchmarks"]:
        name = b["name"]
        if name == "WholeFrame":
            figures[name] = b["fps"]
        elif name == "FlamePassOnly":
            figures[name] = b["best_us"]
        elif name == "FlamePassWidth/0":
            figures["FlamePass 128-bit"] = b["best_us"]
        elif name.startswith("Mix"):
            figures[name] = b["items_per_second"]
    return figures


def web_figures(page):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from web_test import Browser
    with tempfile.TemporaryDirectory(prefix="kvdweb-bench-") as profile:
        browser = Browser(webdriver, Service, profile)
        try:
            browser.driver.get("file://" + os.path.abspath(page) + "?bench")
            # Polled seldom: each look at the report waits for the page's current measurement.
            end = time.monotonic() + 600
            report = ""
            while time.monotonic() < end and not report.rstrip().endswith("done"):
                time.sleep(0.2)
                report = browser.js("return window.kvdTest ? kvdTest.report() : ''")
        finally:
            browser.close()
    figures = {}
    for line in report.splitlines():
        m = re.match(r"WholeFrame best_ms=\S+ fps=(\S+) mean_ms=(\S+)", line)
        if m:
            figures["WholeFrame"] = float(m.group(1))
            figures["WholeFrame mean ms"] = float(m.group(2))
        m = re.match(r"FlamePassOnly best_us=(\S+)", line)
        if m:
            figures["FlamePassOnly"] = float(m.group(1))
        m = re.match(r"(Mix\w+) items_per_second=(\S+)M/s", line)
        if m:
            figures[m.group(1)] = float(m.group(2)) * 1e6
    return figures, report


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--page", default="build/web/site/index.html")
    parser.add_argument("--kvd-bench", default="build/default/kvd_bench")
    args = parser.parse_args()
    for path in (args.page, args.kvd_bench):
        if not os.path.exists(path):
            sys.exit(f"web_bench: {path} is missing (make web, make bench)")
    native = native_figures(args.kvd_bench)
    web, report = web_figures(args.page)
    if "WholeFrame" not in web:
        sys.exit(f"web_bench: the page gave no figures:\n{report}")
    print(f"{'benchmark':<22} {'native':>22} {'browser':>22} {'browser/native':>15}")
    rows = [("WholeFrame", "fps", 1), ("FlamePassOnly", "us", -1)]
    rows += [(name, "voice-frames/s", 1) for name in native if name.startswith("Mix")]
    for name, unit, sense in rows:
        n, w = native.get(name), web.get(name)
        if n is None or w is None:
            continue
        ratio = w / n if sense > 0 else n / w   # above 1: the browser is faster
        fmt = (lambda v: f"{v / 1e6:.0f}M") if unit == "voice-frames/s" else (lambda v: f"{v:.1f}")
        print(f"{name:<22} {fmt(n) + ' ' + unit:>22} {fmt(w) + ' ' + unit:>22} {ratio:>15.2f}")
    if "FlamePass 128-bit" in native and "FlamePassOnly" in web:
        n, w = native["FlamePass 128-bit"], web["FlamePassOnly"]
        print(f"{'FlamePass, 128-bit':<22} {f'{n:.1f} us':>22} {f'{w:.1f} us':>22} {n / w:>15.2f}")
    print(f"browser frame, mean of 200: {web['WholeFrame mean ms']:.2f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
