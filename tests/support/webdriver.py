"""Drives Debian's Chromium over the DevTools protocol for the web tests.

It only opens pages, sends input and saves what the browser shows: the C++
tests judge it. The browser is started (and ended) by the test; this talks to
it on its DevTools port. Each test has a page of its own, in a browser
context of its own (a profile's worth of cache, storage and cookies), so
that one browser can serve the tests of a program one after the other; and
two sessions on it: one that runs the commands below, and one that opens the
page and records its console:

  webdriver.py PORT serve FIFO
      makes the page and prints "serving TARGET", its id; then runs the
      commands below in one session that stays until it is ended (SIGTERM
      closes the page and its context): each line of FIFO is one, as a JSON
      array (["shot", "FILE"]), and "done N" or "failed N: WHY" on standard
      output answers the Nth. One session serves them all: an emulated
      device lasts only as long as the session that set it (and ends every
      other's), a screenshot of another session's drops its pixel ratio, and
      a session a command would cost a process and a connection each time.
  webdriver.py PORT open TARGET URL CONSOLE_FILE
                         [--throttle BYTES_A_SECOND LATENCY_MS] [--before=SCRIPT]
      navigates the page there, as a phone with touch, and then stays,
      writing every console line, exception and browser log entry to
      CONSOLE_FILE as "TYPE: TEXT", one a line, until it is ended. With
      --throttle over a network that slow, as DevTools emulates one, with
      the browser's cache off; with --before, SCRIPT runs in every document
      before the page's own scripts. Both last as long as this session.

  emulate WIDTH HEIGHT RATIO MOBILE
      shows the page as on a screen of WIDTH by HEIGHT CSS pixels, RATIO
      device pixels to each, in a phone's browser when MOBILE is 1 (the
      viewport meta tag in force), upright or turned as the size says
  keys KEY...          presses and releases each key in turn, "Ctrl+r" with
                       the modifiers held
  hold KEY SECONDS     presses the key and releases it SECONDS later; the
                       protocol, unlike a keyboard, repeats no key
  touch X Y [X Y]...   fingers down at once, then up
  drag X Y DY STEPS    a finger down, STEPS moves of DY pixels, up
  wheel X Y DY         the mouse wheel turned by DY pixels at (X, Y)
  shot FILE            saves the canvas as PNG; nothing without a canvas
  evaluate FILE EXPR   saves the value of a page expression (a promise's
                       once it settles)
  resize WIDTH HEIGHT  resizes the browser's window
  pages FILE           saves the addresses of every page the browser has, of
                       every test's, as a JSON array

Run with Debian's /usr/bin/python3, which finds python3-websocket.
"""
import argparse
import base64
import json
import os
import signal
import sys
import time
import urllib.request

import websocket

# Keys as the browser's keyboard events name them: key, code, key code.
KEYS = {
    "Escape": ("Escape", "Escape", 27),
    "Up": ("ArrowUp", "ArrowUp", 38),
    "Down": ("ArrowDown", "ArrowDown", 40),
    "p": ("p", "KeyP", 80),
    "v": ("v", "KeyV", 86),
    "r": ("r", "KeyR", 82),
    "Left": ("ArrowLeft", "ArrowLeft", 37),
    "Right": ("ArrowRight", "ArrowRight", 39),
    "Tab": ("Tab", "Tab", 9),
    "End": ("End", "End", 35),
    "F5": ("F5", "F5", 116),
}
# The modifiers of a key's name, "Ctrl+r", as the protocol's bits.
MODIFIERS = {"Alt": 1, "Ctrl": 2, "Meta": 4, "Shift": 8}
SHORTCUT_MODIFIERS = MODIFIERS["Alt"] | MODIFIERS["Ctrl"] | MODIFIERS["Meta"]
CONNECT_SECONDS = 10
# What the protocol answers when the document it was asked of went away.
NAVIGATED = ("Inspected target navigated or closed", "Execution context was destroyed",
             "Cannot find context with specified id")
NAVIGATION_TRIES = 5
# A new page's window, as --window-size gives the browser's first.
WINDOW_WIDTH = 1024
WINDOW_HEIGHT = 768


class NavigatedError(RuntimeError):
    """The document an expression was asked of has gone."""


class Session:
    """One DevTools connection: to the browser, or to one of its pages."""

    def __init__(self, address):
        self.socket = websocket.create_connection(
            address, timeout=CONNECT_SECONDS, suppress_origin=True)
        self.next_id = 0
        self.events = []

    def call(self, method, **params):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message.get("result", {})
            self.events.append(message)

    def event(self):
        if self.events:
            return self.events.pop(0)
        return json.loads(self.socket.recv())


class Page(Session):
    """A session on one page, by its target id."""

    def __init__(self, port, target):
        super().__init__(f"ws://127.0.0.1:{port}/devtools/page/{target}")
        self.target = target

    def evaluate(self, expression):
        # A page that navigates (a reload, a page of its own that it opens)
        # drops what was asked of the document it leaves: the next one is
        # asked again.
        for _ in range(NAVIGATION_TRIES - 1):
            try:
                return self.evaluate_once(expression)
            except NavigatedError:
                pass
        return self.evaluate_once(expression)

    def evaluate_once(self, expression):
        try:
            result = self.call("Runtime.evaluate", expression=expression, returnByValue=True,
                               awaitPromise=True)
        except RuntimeError as error:
            if any(message in str(error) for message in NAVIGATED):
                raise NavigatedError(str(error)) from error
            raise
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")


def console_line(message):
    method = message.get("method")
    params = message.get("params", {})
    if method == "Runtime.consoleAPICalled":
        text = " ".join(str(a.get("value", a.get("description", ""))) for a in params["args"])
        return f"{params['type']}: {text}"
    if method == "Runtime.exceptionThrown":
        details = params["exceptionDetails"]
        text = details.get("exception", {}).get("description", details.get("text", ""))
        return f"exception: {text}"
    if method == "Log.entryAdded":
        entry = params["entry"]
        return f"{entry['level']}: {entry['text']}"
    return None


def open_page(page, options):
    with open(options.console_file, "w", encoding="utf-8") as out:
        page.call("Runtime.enable")
        page.call("Log.enable")
        # As a phone: touch events, five fingers.
        page.call("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)
        if options.before:
            page.call("Page.enable")
            page.call("Page.addScriptToEvaluateOnNewDocument", source=options.before)
        if options.throttle:
            rate, latency = options.throttle
            page.call("Network.enable")
            page.call("Network.setCacheDisabled", cacheDisabled=True)
            page.call("Network.emulateNetworkConditions", offline=False, latency=latency,
                      downloadThroughput=rate, uploadThroughput=rate)
        page.call("Page.navigate", url=options.url)
        for message in page.events:
            write_line(out, console_line(message))
        page.events.clear()
        # A page may say nothing for long: the recording waits as long as it runs.
        page.socket.settimeout(None)
        while True:
            write_line(out, console_line(page.event()))


def open_options(args):
    parser = argparse.ArgumentParser(prog="webdriver.py PORT open TARGET")
    parser.add_argument("url")
    parser.add_argument("console_file")
    parser.add_argument("--throttle", nargs=2, type=float,
                        metavar=("BYTES_A_SECOND", "LATENCY_MS"))
    parser.add_argument("--before", default="", metavar="SCRIPT")
    return parser.parse_args(args)


def write_line(out, line):
    if line is not None:
        out.write(line.replace("\n", "\\n") + "\n")
        out.flush()


def emulate(page, width, height, ratio, mobile):
    turned = width > height
    orientation = {"type": "landscapePrimary", "angle": 90} if turned else \
        {"type": "portraitPrimary", "angle": 0}
    page.call("Emulation.setDeviceMetricsOverride", width=width, height=height,
              deviceScaleFactor=ratio, mobile=mobile, screenOrientation=orientation)


def key_event(name):
    """The parts of a key's events, by its name, "Ctrl+r" with its modifiers."""
    *held, base = name.split("+")
    unknown = [part for part in held if part not in MODIFIERS] + \
        ([base] if base not in KEYS else [])
    if unknown:
        raise ValueError(f"unknown key {name!r}: {unknown[0]!r} is none of "
                         f"{sorted(KEYS) + sorted(MODIFIERS)}")
    modifiers = sum(MODIFIERS[m] for m in held)
    key, code, key_code = KEYS[base]
    if modifiers & MODIFIERS["Shift"]:
        key = key.upper() if len(key) == 1 else key
    # A shortcut types nothing.
    text = key if len(key) == 1 and not modifiers & SHORTCUT_MODIFIERS else ""
    return {"key": key, "code": code, "modifiers": modifiers,
            "windowsVirtualKeyCode": key_code, "nativeVirtualKeyCode": key_code}, text


def key_down(page, name):
    event, text = key_event(name)
    down = "keyDown" if text else "rawKeyDown"
    page.call("Input.dispatchKeyEvent", type=down, text=text, **event)


def key_up(page, name):
    event, _ = key_event(name)
    page.call("Input.dispatchKeyEvent", type="keyUp", **event)


def press(page, names):
    # Every name is checked first: a list with an unknown key sends none.
    for name in names:
        key_event(name)
    for name in names:
        key_down(page, name)
        key_up(page, name)


def hold(page, name, seconds):
    key_down(page, name)
    time.sleep(seconds)
    key_up(page, name)


def fingers(points):
    return [{"x": x, "y": y, "id": i} for i, (x, y) in enumerate(points)]


def touch(page, points):
    page.call("Input.dispatchTouchEvent", type="touchStart", touchPoints=fingers(points))
    page.call("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])


def drag(page, x, y, dy, steps):
    page.call("Input.dispatchTouchEvent", type="touchStart", touchPoints=fingers([(x, y)]))
    for step in range(1, steps + 1):
        page.call("Input.dispatchTouchEvent", type="touchMove",
                  touchPoints=fingers([(x, y + step * dy)]))
    page.call("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])


def wheel(page, x, y, dy):
    page.call("Input.dispatchMouseEvent", type="mouseWheel", x=x, y=y, deltaX=0, deltaY=dy)


def shot(page, file):
    box = page.evaluate(
        "(() => { const c = document.getElementById('canvas'); if (c === null) return null;"
        " const r = c.getBoundingClientRect();"
        " return [r.left, r.top, r.width, r.height]; })()")
    if box is None:
        return
    clip = {"x": box[0], "y": box[1], "width": box[2], "height": box[3], "scale": 1}
    data = page.call("Page.captureScreenshot", format="png", clip=clip)["data"]
    with open(file, "wb") as out:
        out.write(base64.b64decode(data))


def resize(page, width, height):
    window = page.call("Browser.getWindowForTarget", targetId=page.target)["windowId"]
    page.call("Browser.setWindowBounds", windowId=window,
              bounds={"width": width, "height": height, "windowState": "normal"})


def browser_session(port):
    version = json.load(urllib.request.urlopen(f"http://127.0.0.1:{port}/json/version"))
    return Session(version["webSocketDebuggerUrl"])


def serve(port, fifo):
    browser = browser_session(port)
    context = browser.call("Target.createBrowserContext")["browserContextId"]
    # Ended by SIGTERM, as the test ends it: the page and its context go
    # with it, and the next test's page is the only one that draws.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        target = browser.call("Target.createTarget", url="about:blank", browserContextId=context,
                              newWindow=True, width=WINDOW_WIDTH,
                              height=WINDOW_HEIGHT)["targetId"]
        serve_commands(Page(port, target), browser, fifo)
    finally:
        browser.call("Target.disposeBrowserContext", browserContextId=context)


def serve_commands(page, browser, fifo):
    # Open for writing too, so that a writer that closes brings no end of file.
    with os.fdopen(os.open(fifo, os.O_RDWR), "r", encoding="utf-8") as commands:
        print(f"serving {page.target}", flush=True)
        for number, line in enumerate(commands, 1):
            command, *args = json.loads(line)
            try:
                run(page, browser, command, args)
                print(f"done {number}", flush=True)
            except Exception as error:  # the test reads why, and goes on
                print(f"failed {number}: {error!r}", flush=True)


def run(page, browser, command, args):
    if command == "emulate":
        emulate(page, int(args[0]), int(args[1]), float(args[2]), args[3] == "1")
    elif command == "keys":
        press(page, args)
    elif command == "hold":
        hold(page, args[0], float(args[1]))
    elif command == "touch":
        touch(page, list(zip(map(float, args[0::2]), map(float, args[1::2]))))
    elif command == "drag":
        drag(page, float(args[0]), float(args[1]), float(args[2]), int(args[3]))
    elif command == "wheel":
        wheel(page, float(args[0]), float(args[1]), float(args[2]))
    elif command == "shot":
        shot(page, args[0])
    elif command == "evaluate":
        with open(args[0], "w", encoding="utf-8") as out:
            out.write(json.dumps(page.evaluate(args[1]), separators=(",", ":")))
    elif command == "resize":
        resize(page, int(args[0]), int(args[1]))
    elif command == "pages":
        targets = browser.call("Target.getTargets")["targetInfos"]
        with open(args[0], "w", encoding="utf-8") as out:
            out.write(json.dumps([t["url"] for t in targets if t["type"] == "page"]))
    else:
        raise ValueError(f"unknown command {command}")


def main(argv):
    port, command, args = argv[1], argv[2], argv[3:]
    if command == "open":
        open_page(Page(port, args[0]), open_options(args[1:]))
    elif command == "serve":
        serve(port, args[0])
    else:
        sys.exit(f"unknown command {command}: open or serve")


if __name__ == "__main__":
    main(sys.argv)
