#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The web page in a real browser: headless Chromium, driven through Selenium with real key
events, against the page served from a local HTTP server. The same session is run by the
native program (piped for the title screen, in its window on Xvfb for the files) and the
page's files must be byte-equal to the native ones.

    web_test.py BUILD_WEB_DIR NATIVE_MODE13 SAMPLE_GIF [SCREENSHOT_DIR]
"""
import functools
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from selenium import webdriver
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.chrome.service import Service

BUILD_WEB, NATIVE, SAMPLE = (os.path.abspath(p) for p in sys.argv[1:4])
SHOTS = sys.argv[4] if len(sys.argv) > 4 else os.environ.get("MODE13_SCREENSHOT_DIR")
TIMEOUT = 60


def wait_until(what, timeout=TIMEOUT, step=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = what()
        if value:
            return value
        time.sleep(step)
    return None


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript"}

    def log_message(self, *args):
        pass


def serve(directory):
    handler = functools.partial(QuietHandler, directory=directory)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for flag in ("--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--window-size=1100,1300", "--autoplay-policy=no-user-gesture-required"):
        options.add_argument(flag)
    # Chromium will not start as root without it; users are not root.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.add_argument("--user-data-dir=" + tempfile.mkdtemp(prefix="mode13-chromium-"))
    service = Service(executable_path=shutil.which("chromedriver") or
                                      "/usr/bin/chromedriver")
    return webdriver.Chrome(options=options, service=service)


def native_title_screen(directory):
    """The first screen the native program shows, as its piped front-end writes it."""
    run = subprocess.run([NATIVE], input=b"", cwd=directory, capture_output=True, timeout=60)
    text = run.stdout.decode("utf-8")
    return [line.rstrip() for line in text.split("\n")[:25]]


def native_window_session(directory, pause=1.0):
    """The session's keys in the native program's window on Xvfb; returns its files. pause
    is how long the program is given to reach each state before the next keys."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    display = ":" + os.read(read_end, 16).decode().strip()
    os.close(read_end)
    env = {k: v for k, v in os.environ.items() if not k.startswith("SDL_") and k != "DISPLAY"}
    env.update(DISPLAY=display, SDL_VIDEODRIVER="x11", SDL_RENDER_DRIVER="software",
               SDL_AUDIODRIVER="dummy")
    program = subprocess.Popen([NATIVE, "--frontend", "window"], cwd=directory, env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        def x(*args):
            return subprocess.run(["xdotool", *args], env=env, capture_output=True,
                                  text=True, timeout=30).stdout.strip()
        window = x("search", "--sync", "--onlyvisible", "--name", "^mode13$").split("\n")[0]
        key = lambda *names: x("key", "--window", window, "--delay", "15", *names)
        time.sleep(2 * pause)
        key("space")
        x("type", "--window", window, "--delay", "15", "sunset")
        key("Return")
        x("type", "--window", window, "--delay", "15", "sunset")
        key("Return", "i")
        wait_until(lambda: os.path.exists(os.path.join(directory, "sunset.PLT")))
        time.sleep(pause)
        key("space")
        time.sleep(pause)
        key(*(["Right"] * 40), "shift+Down", "plus")
        time.sleep(pause)
        key("Return")
        time.sleep(2 * pause)
        key("Return")
        program.wait(timeout=30)
    finally:
        if program.poll() is None:
            program.kill()
        xvfb.kill()
        xvfb.wait()
    files = {}
    for name in ("sunset.BLD", "sunset.PLT", "zoom.BLD", "zoom.PLT"):
        path = os.path.join(directory, name)
        if os.path.exists(path):
            with open(path, "rb") as f:
                files[name] = f.read()
    return files


class WebPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = serve(BUILD_WEB)
        cls.url = "http://127.0.0.1:%d/index.html" % cls.server.server_address[1]
        cls.driver = browser()

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.shutdown()

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def screen(self):
        return [line.rstrip() for line in self.js("return mode13.textScreen();").split("\n")]

    def wait_screen(self, text, row=None):
        def shows():
            lines = self.screen()
            if row is not None:
                return len(lines) >= row and text in lines[row - 1]
            return any(text in line for line in lines)
        self.assertTrue(wait_until(shows), "never showed %r; screen:\n%s" %
                        (text, "\n".join(self.screen())))

    def keys(self, *keys):
        chain = ActionChains(self.driver)
        for k in keys:
            if isinstance(k, tuple):
                chain.key_down(k[0]).send_keys(k[1]).key_up(k[0])
            else:
                chain.send_keys(k)
        chain.perform()

    def shot(self, name):
        if SHOTS:
            self.driver.save_screenshot(os.path.join(SHOTS, name))

    def test_session_matches_the_native_program(self):
        work = tempfile.mkdtemp(prefix="mode13-web-")
        shutil.copy(SAMPLE, os.path.join(work, "sunset.gif"))

        self.driver.get(self.url)
        self.assertTrue(wait_until(lambda: self.js("return window.mode13 && mode13.ready;")),
                        "the page never became ready")
        self.wait_screen("Press any key to continue.", row=23)
        # Since the page began to load, by the page's own clock.
        first_screen = self.js("return performance.now();") / 1000
        self.assertEqual(self.screen(), native_title_screen(work))
        self.shot("web-title.png")

        # The GIF through the file picker: it appears in the program's directory.
        picker = self.driver.find_element(By.ID, "picker")
        picker.send_keys(os.path.abspath(SAMPLE))
        self.assertTrue(wait_until(lambda: "sunset.gif" in self.js("return mode13.listFiles();")))
        self.driver.find_element(By.ID, "screen").click()

        self.keys(" ")
        self.wait_screen("INPUT  FILEname (no ext):")
        self.keys("sunset", Keys.ENTER)
        self.wait_screen("OUTPUT FILEname (no ext):")
        self.keys("sunset", Keys.ENTER)
        self.wait_screen("[I]nterpolation or [C]olor Averaging", row=14)
        self.shot("web-dialogue.png")
        converting = time.monotonic()
        self.keys("i")
        self.assertTrue(wait_until(lambda: "sunset.PLT" in self.js("return mode13.listFiles();"),
                                   step=0.005))
        web_seconds = time.monotonic() - converting
        self.wait_screen("ZIZI 'R UZIV")
        self.keys(" ")
        time.sleep(0.5)
        self.keys(*([Keys.ARROW_RIGHT] * 40), (Keys.SHIFT, Keys.ARROW_DOWN), "+")
        time.sleep(1.0)
        self.shot("web-capture-box.png")
        self.keys(Keys.ENTER)
        time.sleep(2.0)
        self.shot("web-zoom.png")
        self.keys(Keys.ENTER)
        ended = wait_until(lambda: self.js("return mode13.ended;"))
        self.assertTrue(ended, "the program never ended")
        self.assertEqual(ended["status"], 0, ended)

        files = {name: bytes(self.js("return Array.from(mode13.readFile(arguments[0]));", name))
                 for name in ("sunset.BLD", "sunset.PLT", "zoom.BLD", "zoom.PLT")}
        self.assertEqual(len(files["sunset.BLD"]), 64007)
        self.assertEqual(len(files["sunset.PLT"]), 775)
        self.shot("web-files.png")

        timing = tempfile.mkdtemp(prefix="mode13-web-timing-")
        shutil.copy(SAMPLE, os.path.join(timing, "sunset.gif"))
        native_seconds = 1e9
        for _ in range(3):
            for name in os.listdir(timing):
                if name != "sunset.gif":
                    os.remove(os.path.join(timing, name))
            native_started = time.monotonic()
            subprocess.run([NATIVE, "--batch", "-m", "i", "sunset"], cwd=timing,
                           check=True, timeout=60, capture_output=True)
            native_seconds = min(native_seconds, time.monotonic() - native_started)
        shutil.rmtree(timing, ignore_errors=True)
        # The native window is driven blind, so a machine too busy to keep up with the keys
        # gets a second, slower try in a fresh directory.
        native = native_window_session(work)
        if len(native) < 4:
            again = tempfile.mkdtemp(prefix="mode13-web-again-")
            shutil.copy(SAMPLE, os.path.join(again, "sunset.gif"))
            native = native_window_session(again, pause=3.0)
            shutil.rmtree(again, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)
        for name, content in files.items():
            self.assertIn(name, native, "the native run wrote no " + name)
            self.assertEqual(content, native[name], name + " differs from the native program's")
        print("\nfirst screen %.2f s after loading; conversion in the page %.2f s, native %.2f s"
              % (first_screen, web_seconds, native_seconds), file=sys.stderr)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
