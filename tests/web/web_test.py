#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The web page in a real browser: headless Chromium, driven through Selenium with real key
and touch events, against the page served from a local HTTP server. The same work is done
by the native programs (huewiden for the pictures; mode13 piped for the title screen, in
its window on Xvfb or in batch for the pairs) and the page's files must be byte-equal to
theirs.

    web_test.py BUILD_WEB_DIR NATIVE_MODE13 SAMPLE_GIF [SCREENSHOT_DIR]

huewiden is taken from beside NATIVE_MODE13; axe-core from tests/web/node_modules (npm ci).
"""
import base64
import functools
import gzip
import math
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import struct
import zlib

from selenium import webdriver
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.chrome.service import Service

BUILD_WEB, NATIVE, SAMPLE = (os.path.abspath(p) for p in sys.argv[1:4])
HUEWIDEN = os.path.join(os.path.dirname(NATIVE), "huewiden")
AXE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "node_modules", "axe-core",
                   "axe.min.js")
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


def browser(phone=False):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for flag in ("--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--autoplay-policy=no-user-gesture-required"):
        options.add_argument(flag)
    if phone:
        # A phone's screen: 390 x 844 CSS pixels, touch, a phone's user agent.
        options.add_experimental_option("mobileEmulation", {
            "deviceMetrics": {"width": 390, "height": 844, "pixelRatio": 3.0, "touch": True},
            "userAgent": "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 "
                         "(KHTML, like Gecko) Chrome/156.0 Mobile Safari/537.36"})
    else:
        options.add_argument("--window-size=1280,800")
    # Chromium will not start as root without it; users are not root.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.add_argument("--user-data-dir=" + tempfile.mkdtemp(prefix="mode13-chromium-"))
    service = Service(executable_path=shutil.which("chromedriver") or
                                      "/usr/bin/chromedriver")
    driver = webdriver.Chrome(options=options, service=service)
    if not phone:
        # The window's inner size, as a 1280 x 800 screen shows the page.
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": 1280, "height": 800, "deviceScaleFactor": 1, "mobile": False})
    return driver


def native_title_screen(directory):
    """The first screen the native program shows, as its piped front-end writes it."""
    run = subprocess.run([NATIVE], input=b"", cwd=directory, capture_output=True, timeout=60)
    text = run.stdout.decode("utf-8")
    return [line.rstrip() for line in text.split("\n")[:25]]


def native_window_session(directory, name, pause=1.0):
    """The session's keys in the native program's window on Xvfb, for the GIF NAME.GIF in
    directory; returns its files. pause is how long the program is given to reach each state
    before the next keys."""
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
        x("type", "--window", window, "--delay", "15", name)
        key("Return")
        x("type", "--window", window, "--delay", "15", name)
        key("Return", "i")
        wait_until(lambda: os.path.exists(os.path.join(directory, name + ".PLT")))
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
    for file in (name + ".BLD", name + ".PLT", "zoom.BLD", "zoom.PLT"):
        path = os.path.join(directory, file)
        if os.path.exists(path):
            with open(path, "rb") as f:
                files[file] = f.read()
    return files


def native_pair(gif_bytes, name, method="i"):
    """The pair native mode13 makes in batch from a GIF's bytes: {NAME.BLD, NAME.PLT}."""
    work = tempfile.mkdtemp(prefix="mode13-web-native-")
    try:
        with open(os.path.join(work, name + ".GIF"), "wb") as f:
            f.write(gif_bytes)
        subprocess.run([NATIVE, "--batch", "-m", method, name], cwd=work, check=True,
                       timeout=60, capture_output=True)
        pair = {}
        for ext in (".BLD", ".PLT"):
            with open(os.path.join(work, name + ext), "rb") as f:
                pair[name + ext] = f.read()
        return pair
    finally:
        shutil.rmtree(work, ignore_errors=True)


def native_gif(picture, *options):
    """What native huewiden writes for a picture file, with its default options or these."""
    work = tempfile.mkdtemp(prefix="mode13-web-huewiden-")
    try:
        out = os.path.join(work, "out.gif")
        subprocess.run([HUEWIDEN, *options, picture, "-o", out], check=True, timeout=60,
                       capture_output=True)
        with open(out, "rb") as f:
            return f.read()
    finally:
        shutil.rmtree(work, ignore_errors=True)


def png(width, height, pixel, alpha=False):
    """A true-colour PNG with no colour chunks (no gAMA, cHRM, sRGB or iCCP): pixel(x, y)
    gives (r, g, b), or (r, g, b, a) with alpha."""
    rows = b"".join(b"\0" + bytes(c for x in range(width) for c in pixel(x, y))
                    for y in range(height))
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def photo_png():
    """A 400 x 300 picture of far more than 256 colours, so that libimagequant chooses them."""
    return png(400, 300, lambda x, y: ((x * 255) // 399, (y * 255) // 299,
                                       int(x * y // 7 + 40 * math.sin(x / 9.0) + 60) % 256))


def sunset_png(directory, size="480x300!"):
    """samples/sunset.gif softened and resized into a PNG of many colours, without colour
    chunks: a picture like a photograph for libimagequant."""
    path = os.path.join(directory, "sunset.png")
    subprocess.run(["convert", SAMPLE, "-resize", size, "-blur", "0x1.5",
                    "-define", "png:exclude-chunk=all", "PNG24:" + path],
                   check=True, timeout=60)
    with open(path, "rb") as f:
        data = f.read()
    assert b"IDAT" in data and not any(c in data for c in (b"gAMA", b"cHRM", b"sRGB", b"iCCP"))
    return path


def shown(pair_bld, pair_plt):
    """A pair's picture as the VGA shows it: 64,000 (r, g, b) of 6-bit components."""
    palette = pair_plt[7:]
    return [palette[3 * i:3 * i + 3] for i in pair_bld[7:]]


def psnr(a, b):
    error = sum((x - y) ** 2 for p, q in zip(a, b) for x, y in zip(p, q))
    if error == 0:
        return float("inf")
    return 10 * math.log10(63 * 63 * 3 * len(a) / error)



class Page:
    """One browser with the page: keys, touches, files and what the page shows."""

    def __init__(self, driver, url):
        self.driver = driver
        self.url = url

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def load(self):
        self.driver.get(self.url)
        if not wait_until(lambda: self.js("return !!(window.mode13 && mode13.ready);")):
            raise AssertionError("the page never became ready")

    def screen(self):
        return [line.rstrip() for line in self.js("return mode13.textScreen();").split("\n")]

    def wait_screen(self, text, row=None):
        def shows():
            lines = self.screen()
            if row is not None:
                return len(lines) >= row and text in lines[row - 1]
            return any(text in line for line in lines)
        if not wait_until(shows):
            raise AssertionError("never showed %r; screen:\n%s" % (text, "\n".join(self.screen())))

    def keys(self, *keys):
        chain = ActionChains(self.driver)
        for k in keys:
            if isinstance(k, tuple):
                chain.key_down(k[0]).send_keys(k[1]).key_up(k[0])
            else:
                chain.send_keys(k)
        chain.perform()

    def focused(self):
        return self.js("return document.activeElement && document.activeElement.id;")

    def files(self):
        return self.js("return mode13.listFiles();")

    def read(self, name):
        return base64.b64decode(self.js(
            "const b = mode13.readFile(arguments[0]); let s = '';"
            "for (let i = 0; i < b.length; i += 32768)"
            "  s += String.fromCharCode.apply(null, b.subarray(i, i + 32768));"
            "return btoa(s);", name))

    def drop(self, name, data):
        """The file dropped on the drop zone, as a drag from the desktop delivers it."""
        self.js("const bytes = Uint8Array.from(atob(arguments[1]), c => c.charCodeAt(0));"
                "const transfer = new DataTransfer();"
                "transfer.items.add(new File([bytes], arguments[0]));"
                "const zone = document.getElementById('drop');"
                "zone.dispatchEvent(new DragEvent('dragover', {bubbles: true, dataTransfer: transfer}));"
                "zone.dispatchEvent(new DragEvent('drop', {bubbles: true, dataTransfer: transfer}));",
                name, base64.b64encode(data).decode())

    def wait_picture(self, count=1):
        pictures = wait_until(lambda: (lambda p: p if len(p) >= count else None)(
            self.js("return mode13.pictures;")))
        if not pictures:
            raise AssertionError("no picture made; host line: %r" % self.host_line())
        return pictures[count - 1]

    def host_line(self):
        return self.js("return document.getElementById('host-line').textContent;")

    def tap(self, element):
        """A finger's tap on the element's centre, as touch events."""
        rect = self.js("const r = arguments[0].getBoundingClientRect();"
                       "return [r.left + r.width / 2, r.top + r.height / 2];", element)
        point = [{"x": rect[0], "y": rect[1], "id": 1}]
        self.driver.execute_cdp_cmd("Input.dispatchTouchEvent",
                                    {"type": "touchStart", "touchPoints": point})
        self.driver.execute_cdp_cmd("Input.dispatchTouchEvent",
                                    {"type": "touchEnd", "touchPoints": []})

    def tap_key(self, label):
        self.tap(self.driver.find_element(
            By.XPATH, "//div[@id='keys']/button[normalize-space(.)=%r or @aria-label=%r]"
            % (label, label)))

    def shot(self, name):
        if SHOTS:
            self.driver.save_screenshot(os.path.join(SHOTS, name))

    def in_view(self, element_id):
        """Whether the element lies wholly within the window, unscrolled."""
        return self.js("const r = document.getElementById(arguments[0]).getBoundingClientRect();"
                       "return window.scrollY === 0 && r.top >= 0 && r.left >= 0 &&"
                       "  r.bottom <= innerHeight && r.right <= innerWidth && r.width > 0;",
                       element_id)


def serve_page():
    server = serve(BUILD_WEB)
    return server, "http://127.0.0.1:%d/index.html" % server.server_address[1]


class Desktop(unittest.TestCase):
    """A 1280 x 800 screen, a mouse and a keyboard."""

    @classmethod
    def setUpClass(cls):
        cls.server, cls.url = serve_page()
        cls.driver = browser()
        cls.page = Page(cls.driver, cls.url)
        cls.work = tempfile.mkdtemp(prefix="mode13-web-")
        cls.photo = sunset_png(cls.work)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.shutdown()
        cls.server.server_close()
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_keyboard_only_session_matches_the_native_programs(self):
        page = self.page
        page.load()
        page.wait_screen("Press any key to continue.", row=23)
        # Since the page began to load, by the page's own clock.
        first_screen = page.js("return performance.now();") / 1000
        self.assertEqual(page.screen(), native_title_screen(self.work))
        self.assertTrue(page.in_view("pc") and page.in_view("drop"),
                        "the screen and the way to give it a picture need scrolling")
        page.shot("web-title.png")

        # Keys only: the screen has the focus; Tab leaves it for the picker, where a file is
        # chosen (the file chooser's part is the driver's), and Shift+Tab goes back.
        self.assertEqual(page.focused(), "screen")
        page.keys(Keys.TAB)
        self.assertEqual(page.focused(), "picker")
        # Return on the picker opens the file chooser (held back here, as a person's choice).
        self.driver.execute_cdp_cmd("Page.setInterceptFileChooserDialog", {"enabled": True})
        page.js("window.pickerClicks = 0; document.getElementById('picker')"
                ".addEventListener('click', () => window.pickerClicks++);")
        page.keys(Keys.ENTER)
        self.assertTrue(wait_until(lambda: page.js("return window.pickerClicks;") == 1, timeout=5))
        self.driver.execute_cdp_cmd("Page.setInterceptFileChooserDialog", {"enabled": False})
        self.assertEqual(page.focused(), "picker")
        self.driver.find_element(By.ID, "picker").send_keys(self.photo)
        picture = page.wait_picture()
        self.assertEqual(picture, {"from": "sunset.png", "name": "sunset.gif"})
        converting = time.monotonic()
        gif = page.read("sunset.gif")
        self.assertEqual(gif[:6], b"GIF87a")
        self.assertEqual(gif, native_gif(self.photo),
                         "the page's GIF differs from native huewiden's")
        page.keys((Keys.SHIFT, Keys.TAB))
        self.assertEqual(page.focused(), "screen")

        page.keys(" ")
        page.wait_screen("INPUT  FILEname (no ext):")
        page.keys("sunset", Keys.ENTER)
        page.wait_screen("OUTPUT FILEname (no ext):")
        page.keys("sunset", Keys.ENTER)
        page.wait_screen("[I]nterpolation or [C]olor Averaging", row=14)
        page.shot("web-dialogue.png")
        converting = time.monotonic()
        page.keys("i")
        self.assertTrue(wait_until(lambda: "sunset.PLT" in page.files(), step=0.005))
        web_seconds = time.monotonic() - converting
        page.wait_screen("ZIZI 'R UZIV")
        page.keys(" ")
        time.sleep(0.5)
        page.keys(*([Keys.ARROW_RIGHT] * 40), (Keys.SHIFT, Keys.ARROW_DOWN), "+")
        time.sleep(1.0)
        page.shot("web-capture-box.png")
        page.keys(Keys.ENTER)
        time.sleep(2.0)
        page.shot("web-zoom.png")
        page.keys(Keys.ENTER)
        ended = wait_until(lambda: page.js("return mode13.ended;"))
        self.assertTrue(ended, "the program never ended")
        self.assertEqual(ended["status"], 0, ended)
        # Out of the screen again, by keys alone.
        page.keys(Keys.TAB)
        self.assertNotEqual(page.focused(), "screen")
        page.shot("web-files.png")

        files = {name: page.read(name) for name in ("sunset.BLD", "sunset.PLT", "zoom.BLD", "zoom.PLT")}
        self.assertEqual(len(files["sunset.BLD"]), 64007)
        self.assertEqual(len(files["sunset.PLT"]), 775)
        # Each pair is listed with its picture as the VGA shows it: the 6-bit colours widened.
        previews = page.js(
            "return Array.from(document.querySelectorAll('#files canvas')).map(c => ({"
            "  label: c.getAttribute('aria-label'),"
            "  pixels: Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data)"
            "}));")
        self.assertEqual(sorted(p["label"] for p in previews),
                         ["The picture sunset as the VGA shows it",
                          "The picture zoom as the VGA shows it"])
        widened = [((v & 63) << 2) | ((v & 63) >> 4) for v in range(256)]
        expected = []
        for rgb in shown(files["sunset.BLD"], files["sunset.PLT"]):
            expected += [widened[v] for v in rgb] + [255]
        sunset = next(p for p in previews if "sunset" in p["label"])
        self.assertTrue(sunset["pixels"] == expected, "the preview is not the pair's picture")
        # The same keys in the native program's window, on the page's GIF. The window is
        # driven blind, so a machine too busy to keep up gets a second, slower try.
        native = {}
        for pause in (1.0, 3.0):
            again = tempfile.mkdtemp(prefix="mode13-web-native-")
            with open(os.path.join(again, "sunset.gif"), "wb") as f:
                f.write(gif)
            native = native_window_session(again, "sunset", pause=pause)
            shutil.rmtree(again, ignore_errors=True)
            if len(native) == 4:
                break
        for name, content in files.items():
            self.assertIn(name, native, "the native run wrote no " + name)
            self.assertEqual(content, native[name], name + " differs from the native program's")
        sizes = {name: os.path.getsize(os.path.join(BUILD_WEB, name)) for name in os.listdir(BUILD_WEB)
                 if name.endswith((".js", ".wasm", ".html", ".css", ".svg", ".webmanifest"))}
        zipped = 0
        for name in sizes:
            with open(os.path.join(BUILD_WEB, name), "rb") as f:
                zipped += len(gzip.compress(f.read(), 9))
        self.assertLessEqual(zipped, 1 << 20, "the page loads more than 1 MB gzipped")
        print("\nfirst screen %.2f s after loading; the picture pair in the page %.2f s; "
              "the page %d KB, %d KB gzipped" % (first_screen, web_seconds,
                                                  sum(sizes.values()) // 1024, zipped // 1024),
              file=sys.stderr)

    def test_pictures_become_the_gifs_native_huewiden_writes(self):
        """Each way through huewiden with a table of the picture's own: colours kept or
        chosen, padded, cropped, scaled (wider than the converter takes), VGA-native art kept
        or padded when asked, transparency (whole and partial) over the border colour, a
        GIF89a read by huewiden's own reader."""
        page = self.page
        page.load()
        wide = png(2100, 700, lambda x, y: (x % 256, (x // 8 + y) % 256, (y * 3) % 256))
        few = png(300, 200, lambda x, y: ((x // 30) * 25, (y // 40) * 50, 128))
        vga = png(320, 200, lambda x, y: (x % 200, y, (x + y) % 7 * 30))
        holes = png(200, 200, lambda x, y: (x, y, 90, 0 if (x // 20 + y // 20) % 2 else 255),
                    alpha=True)
        # Every opacity: the browser's canvas must hand over the file's own pixels unchanged.
        veiled = png(200, 150, lambda x, y: (x, y, 200, (x + y) % 256), alpha=True)
        gif89 = os.path.join(self.work, "gif89.gif")
        subprocess.run(["convert", SAMPLE, "-resize", "300x200!", gif89], check=True, timeout=60)
        with open(gif89, "rb") as f:
            animated = f.read()
        self.assertEqual(animated[:6], b"GIF89a")
        with open(self.photo, "rb") as f:
            photo = f.read()
        cases = [
            # name, bytes, the page's options (shape, colours, background), huewiden's
            ("photo.png", photo, {}, []),
            ("few.png", few, {}, []),
            ("wide.png", wide, {}, []),
            ("vga.png", vga, {}, []),
            ("vgafit.png", vga, {"shape": "1"}, ["--fit"]),
            ("fill.png", photo, {"shape": "2"}, ["--fill"]),
            ("stretch.png", few, {"shape": "3"}, ["--stretch"]),
            ("holes.png", holes, {"background": "16777215", "colours": "64"},
             ["--background", "white", "--colors", "64"]),
            ("veiled.png", veiled, {}, []),
            ("gif89.gif", animated, {}, []),
        ]
        for count, (name, data, options, flags) in enumerate(cases, 1):
            with self.subTest(name):
                page.js("const o = arguments[0];"
                        "document.getElementById('shape').value = o.shape || '0';"
                        "document.getElementById('colours').value = o.colours || '256';"
                        "document.getElementById('background').value = o.background || '0';",
                        options)
                page.drop(name, data)
                made = page.wait_picture(count)
                self.assertIn("name", made, made)
                path = os.path.join(self.work, name)
                with open(path, "wb") as f:
                    f.write(data)
                self.assertEqual(page.read(made["name"]), native_gif(path, *flags))

    def test_jpeg_pair_is_within_a_tenth_of_a_decibel_of_the_native_one(self):
        page = self.page
        page.load()
        jpeg = os.path.join(self.work, "photo.jpg")
        subprocess.run(["convert", self.photo, "-quality", "90", jpeg], check=True, timeout=60)
        with open(jpeg, "rb") as f:
            page.drop("holiday photo.jpg", f.read())
        picture = page.wait_picture()
        self.assertEqual(picture["name"], "HOLIDA~1.gif", picture)
        web = native_pair(page.read("HOLIDA~1.gif"), "holida")
        native = native_pair(native_gif(jpeg), "holida")
        reference = native_pair(native_gif(self.photo), "holida")
        web_psnr = psnr(shown(*web.values()), shown(*reference.values()))
        native_psnr = psnr(shown(*native.values()), shown(*reference.values()))
        self.assertLessEqual(abs(web_psnr - native_psnr), 0.1,
                             "page %.2f dB, native %.2f dB" % (web_psnr, native_psnr))

    def test_each_picture_gets_a_name_the_converter_takes(self):
        page = self.page
        page.load()
        small = png(40, 30, lambda x, y: (x * 6, y * 8, 0))
        cases = [  # the picture's name -> its GIF's, in the order dropped
            ("photo.png", "photo.gif"),
            ("photo.png", "photo.gif"),  # the same picture again replaces its GIF
            ("Photo.jpeg", "PHOTO~1.gif"),  # another picture of that name
            ("My Holiday 2024.png", "MYHOLI~1.gif"),
            ("café.png", "CAF_~1.gif"),
            ("...png", "PICTUR~1.gif"),  # nothing of the name is left
        ]
        for count, (name, gif) in enumerate(cases, 1):
            page.drop(name, small)
            self.assertEqual(page.wait_picture(count).get("name"), gif, name)
        self.assertEqual(sorted(page.files()), sorted(set(g for _, g in cases)))
        # Names are compared as DOS compares them, ASCII letters alone: a GIF called
        # straße.gif does not take the name STRASSE.
        page.js("mode13.addFile('straße.gif', new Uint8Array([71, 73, 70]));")
        page.drop("strasse.png", small)
        self.assertEqual(page.wait_picture(len(cases) + 1).get("name"), "strasse.gif")

    def test_damaged_png_is_refused_in_one_line_and_adds_nothing(self):
        page = self.page
        page.load()
        before = page.files()
        good = photo_png()
        cases = [
            ("cut.png", good[:len(good) // 2], "damaged PNG: cut short in its IDAT chunk"),
            ("crc.png", good[:60] + bytes([good[60] ^ 0xFF]) + good[61:],
             "damaged PNG: its IDAT chunk fails its CRC check"),
            ("notes.png", b"these are not pixels", "not a picture this browser can decode"),
            # Refused by its declared size before anything is decoded, in huewiden's words.
            ("huge.png", good[:16] + struct.pack(">II", 9000, 9000) + good[24:29] +
             struct.pack(">I", zlib.crc32(good[12:16] + struct.pack(">II", 9000, 9000) +
                                          good[24:29]) & 0xFFFFFFFF) + good[33:],
             "declares 9000 x 9000 pixels, more than the 67,108,864 (8,192 x 8,192) huewiden "
             "takes"),
        ]
        for count, (name, data, fault) in enumerate(cases, 1):
            page.drop(name, data)
            self.assertEqual(page.wait_picture(count), {"from": name, "error": fault})
            self.assertEqual(page.host_line(), name + ": " + fault)
            self.assertEqual(page.files(), before)
        # The size refusal is the command's, word for word.
        path = os.path.join(self.work, "huge.png")
        with open(path, "wb") as f:
            f.write(cases[-1][1])
        run = subprocess.run([HUEWIDEN, path, "-o", os.path.join(self.work, "huge.gif")],
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(run.stderr.strip(), "huewiden: %s: %s" % (path, cases[-1][2]))

    def test_accessibility_checker_finds_nothing_serious(self):
        page = self.page
        page.load()
        page.wait_screen("Press any key to continue.", row=23)
        # Everything the page can show: the on-screen keys and the screen as text too.
        page.js("document.getElementById('show-keys').click();"
                "document.getElementById('screen-text-box').open = true;")
        # Tab goes through every control once, in the page's order, and comes back round to
        # the screen: nothing holds the focus.
        page.js("document.getElementById('screen').focus();")
        seen = []
        for _ in range(60):
            page.keys(Keys.TAB)
            now = page.js("const e = document.activeElement;"
                          "return e === document.body ? 'body' : e.id || e.tagName + ':' +"
                          "  (e.textContent || e.getAttribute('aria-label') || '').trim();")
            if now == "screen":
                break
            seen.append(now)
        self.assertEqual(page.focused(), "screen", "Tab never came back to the screen: %s" % seen)
        controls = [n for n in seen if n != "body"]
        self.assertEqual(len(controls), len(set(controls)), controls)
        expected = ["type", "BUTTON:Y", "BUTTON:Return", "picker", "shape", "colours",
                    "background", "show-keys", "fullscreen", "SUMMARY:The screen as text"]
        self.assertEqual([n for n in controls if n in expected], expected)
        with open(AXE, encoding="utf-8") as f:
            page.js(f.read())
        result = self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "axe.run(document).then(r => done(r.violations.map(v => ({id: v.id, impact: v.impact,"
            "  nodes: v.nodes.map(n => n.target.join(' '))}))));")
        serious = [v for v in result if v["impact"] in ("serious", "critical")]
        self.assertEqual(serious, [], serious)

    def test_offline_reload_works_without_the_network(self):
        server, url = serve_page()
        page = Page(self.driver, url)
        try:
            page.load()
            # Once the service worker has kept the files, a reload is served through it.
            self.driver.execute_async_script(
                "navigator.serviceWorker.ready.then(() => arguments[arguments.length - 1]());")
            page.load()
            self.assertTrue(page.js("return !!navigator.serviceWorker.controller;"),
                            "no service worker took the page")
            server.shutdown()
            server.server_close()
            self.driver.execute_cdp_cmd("Network.enable", {})
            self.driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
                "offline": True, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
            page.load()
            page.wait_screen("Press any key to continue.", row=23)
            page.drop("offline.png", photo_png())
            self.assertEqual(page.wait_picture()["name"], "offline.gif")
            # And on to its picture pair, still with no network.
            page.js("document.getElementById('screen').focus();")
            page.keys(" ")
            page.wait_screen("INPUT  FILEname (no ext):")
            page.keys("offline", Keys.ENTER)
            page.wait_screen("OUTPUT FILEname (no ext):")
            page.keys("offline", Keys.ENTER)
            page.wait_screen("[I]nterpolation or [C]olor Averaging", row=14)
            page.keys("i")
            self.assertTrue(wait_until(lambda: "offline.PLT" in page.files()))
            self.assertEqual(len(page.read("offline.BLD")), 64007)
        finally:
            self.driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
                "offline": False, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
            server.shutdown()
            server.server_close()


class Phone(unittest.TestCase):
    """A 390 x 844 touch screen: taps on the on-screen keys, names in the text field."""

    @classmethod
    def setUpClass(cls):
        cls.server, cls.url = serve_page()
        cls.driver = browser(phone=True)
        cls.page = Page(cls.driver, cls.url)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.shutdown()
        cls.server.server_close()

    def test_touch_session(self):
        page = self.page
        page.load()
        page.wait_screen("Press any key to continue.", row=23)
        self.assertEqual(page.js("return [innerWidth, innerHeight];"), [390, 844])
        self.assertFalse(page.js("return document.getElementById('touch').hidden;"),
                         "no on-screen keys on a touch screen")
        for part in ("pc", "drop", "keys", "type"):
            self.assertTrue(page.in_view(part), part + " is not on the first screen")
        with open(SAMPLE, "rb") as f:
            page.drop("sunset.gif", f.read())
        self.assertEqual(page.wait_picture()["name"], "sunset.gif")

        page.tap_key("Return")
        page.wait_screen("INPUT  FILEname (no ext):")
        field = self.driver.find_element(By.ID, "type")
        for name in ("sunset", "sunset"):
            page.tap(field)
            self.assertEqual(page.focused(), "type")
            field.send_keys(name)
            page.tap_key("Return")
            time.sleep(0.3)
        page.wait_screen("[I]nterpolation or [C]olor Averaging", row=14)
        page.tap_key("I")
        self.assertTrue(wait_until(lambda: "sunset.PLT" in page.files()))
        page.wait_screen("ZIZI 'R UZIV")
        page.tap_key("Return")
        time.sleep(0.5)
        for _ in range(3):
            page.tap_key("Right")
        page.tap_key("Shift")
        page.tap_key("Down")
        page.tap_key("Plus")
        time.sleep(0.5)
        page.shot("web-phone.png")
        page.tap_key("Return")
        time.sleep(1.0)
        page.tap_key("Return")
        ended = wait_until(lambda: page.js("return mode13.ended;"))
        self.assertTrue(ended and ended["status"] == 0, ended)
        self.assertEqual(len(page.read("zoom.BLD")), 64007)
        # The pixels and the palette of native mode13's batch run on the page's GIF (the
        # headers differ: a batch run saves from memory, a run with graphics from A000h).
        native = native_pair(page.read("sunset.gif"), "sunset")
        for name in ("sunset.BLD", "sunset.PLT"):
            self.assertEqual(page.read(name)[7:], native[name][7:], name)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
