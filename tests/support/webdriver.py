"""Drives a browser engine over the W3C WebDriver protocols for the web tests.

It only opens pages, sends input and saves what the browser shows: the C++
tests judge it. One process serves one browser, which it starts itself (in
the process group the test gave it, so that the test ends them together),
with a profile of its own, in one session that lasts until it is ended:

  webdriver.py ENGINE serve FIFO PROFILE [--ratio R] [--no-webgl] [--own-context]

  ENGINE is chromium (WebDriver BiDi through chromedriver), firefox (BiDi,
  which Firefox speaks itself) or webkit (classic WebDriver over HTTP, which
  is all that WebKitGTK's driver speaks). R is the desktop's device pixels
  to a CSS pixel; --no-webgl starts the browser without WebGL;
  --own-context makes every page in the browser's own context rather than
  in one of its own (Chromium installs no page of a context made for it).

Each line of FIFO is a command, as a JSON array (["shot", "PAGE", "FILE"]),
and "done N" or "failed N: WHY" on standard output answers the Nth. One
session serves them all: an emulated device lasts only as long as the
session that set it, and a session a command would cost a connection each
time. The tests of a process share the browser, each with a page of its own:

  page PAGE CONSOLE_FILE
      makes a page named PAGE in a user context of its own (its own cache,
      storage and cookies; in WebKitGTK, which has none, a session and a
      browser of its own). Every console line, exception and browser log
      entry of the page goes to CONSOLE_FILE as "TYPE: TEXT", one a line.
  close PAGE           closes the page, and its context with it

Every other command names the page it is for, after the command:

  open URL [--throttle BYTES_A_SECOND LATENCY_MS [--cached]] [--before=SCRIPT]
      navigates the page there, not waiting for it to load. With --throttle
      over a network that slow, with the browser's cache off (on with
      --cached, for a second visit); with --before,
      SCRIPT runs in every document before the program starts.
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
  deviceshot FILE      the same in the screen's pixels, also on a zoomed page
  evaluate FILE EXPR   saves the value of a page expression (a promise's
                       once it settles) as JSON
  resize WIDTH HEIGHT  resizes the browser's window
  pages FILE           saves the addresses of every page the browser has, of
                       other tests' too, as a JSON array
  devtools FILE METHOD PARAMS
                       saves what the DevTools protocol's METHOD answers for
                       the page, given PARAMS (a JSON object): Chromium alone

Run with Debian's /usr/bin/python3, which finds python3-websocket.
"""
import argparse
import base64
import ctypes
import json
import os
import select
import signal
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request

import websocket

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
FIREFOX = "/usr/bin/firefox-esr"
WEBKIT_DRIVER = "/usr/bin/WebKitWebDriver"
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"

# The keys by their names in the table of keys (web/keys.txt): the value
# WebDriver's key actions send (its table of normalised keys), and the
# DevTools' key, code and key code.
KEY_TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web",
                         "keys.txt")


def read_key_table(path):
    """The table's rows by name: (WebDriver value, (key, code, key code))."""
    rows = {}
    with open(path, encoding="utf-8") as table:
        for line in table:
            if not line.strip() or line.startswith("#"):
                continue
            name, _program, key, code, key_code, value = line.split()
            if value.startswith("U+"):
                value = chr(int(value[2:], 16))
            rows[name] = (value, (key, code, int(key_code)))
    return rows


KEY_ROWS = read_key_table(KEY_TABLE)
KEYS = {name: value for name, (value, _) in KEY_ROWS.items()}
MODIFIERS = {"Alt": "\ue00a", "Ctrl": "\ue009", "Meta": "\ue03d", "Shift": "\ue008"}
START_SECONDS = 30
COMMAND_SECONDS = 20
# How often the console of an engine without console events is read.
CONSOLE_POLL_SECONDS = 0.05
WINDOW = (1024, 768)
NAVIGATION_TRIES = 5
# What the protocols answer when the document an expression was asked of went away.
NAVIGATED = ("no such frame", "Execution context was destroyed", "Cannot find context",
             "navigated", "realm", "unknown error: JavaScript code failed",
             "no such window", "discarded", "unloaded")

# Every expression comes back as JSON text from the page itself: the three
# protocols serialise values each in their own way, and JSON alike in all.
AS_JSON = ("(async () => { const value = await (%s);"
           " return value === undefined ? 'null' : JSON.stringify(value); })()")


class NavigatedError(RuntimeError):
    """The document an expression was asked of has gone."""


def free_port():
    # The drivers name no port they picked themselves: one is picked free
    # here, and a driver that finds it taken by then is started again.
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def key_names(name):
    """The key values of a key's name, "Ctrl+r" with its modifiers first."""
    *held, base = name.split("+")
    unknown = [part for part in held if part not in MODIFIERS] + \
        ([base] if base not in KEYS else [])
    if unknown:
        raise ValueError(f"unknown key {name!r}: {unknown[0]!r} is none of "
                         f"{sorted(KEYS) + sorted(MODIFIERS)}")
    return [MODIFIERS[m] for m in held] + [KEYS[base]]


def key_actions(names, pause_ms=0):
    # Every name is checked first: a list with an unknown key sends none.
    parts = [key_names(name) for name in names]
    actions = []
    for values in parts:
        actions += [{"type": "keyDown", "value": v} for v in values]
        if pause_ms:
            actions.append({"type": "pause", "duration": pause_ms})
        actions += [{"type": "keyUp", "value": v} for v in reversed(values)]
    return [{"type": "key", "id": "keyboard", "actions": actions}]


def at(x, y):
    return {"type": "pointerMove", "x": round(x), "y": round(y), "duration": 0,
            "origin": "viewport"}


def finger(number, actions):
    return {"type": "pointer", "id": f"finger{number}",
            "parameters": {"pointerType": "touch"}, "actions": actions}


def touch_actions(points):
    # One tick each: all fingers move there, all go down, all lift.
    down = {"type": "pointerDown", "button": 0}
    up = {"type": "pointerUp", "button": 0}
    return [finger(i, [at(x, y), down, up]) for i, (x, y) in enumerate(points)]


def drag_actions(x, y, dy, steps):
    moves = [at(x, y + step * dy) for step in range(1, steps + 1)]
    return [finger(0, [at(x, y), {"type": "pointerDown", "button": 0}, *moves,
                       {"type": "pointerUp", "button": 0}])]


def wheel_actions(x, y, dy):
    return [{"type": "wheel", "id": "wheel", "actions": [
        {"type": "scroll", "x": round(x), "y": round(y), "deltaX": 0, "deltaY": round(dy),
         "origin": "viewport"}]}]


# Keys as the DevTools' keyboard events name them: key, code, key code.
DEVTOOLS_KEYS = {name: devtools for name, (_, devtools) in KEY_ROWS.items()}
# The modifiers of a key's name, "Ctrl+r", as the DevTools' bits.
DEVTOOLS_MODIFIERS = {"Alt": 1, "Ctrl": 2, "Meta": 4, "Shift": 8}
SHORTCUT_MODIFIERS = DEVTOOLS_MODIFIERS["Alt"] | DEVTOOLS_MODIFIERS["Ctrl"] | \
    DEVTOOLS_MODIFIERS["Meta"]


def key_event(name):
    """The parts of a key's DevTools events, by its name, "Ctrl+r" with its modifiers."""
    *held, base = name.split("+")
    key_names(name)
    modifiers = sum(DEVTOOLS_MODIFIERS[m] for m in held)
    key, code, key_code = DEVTOOLS_KEYS[base]
    if modifiers & DEVTOOLS_MODIFIERS["Shift"]:
        key = key.upper() if len(key) == 1 else key
    # A shortcut types nothing.
    text = key if len(key) == 1 and not modifiers & SHORTCUT_MODIFIERS else ""
    return {"key": key, "code": code, "modifiers": modifiers,
            "windowsVirtualKeyCode": key_code, "nativeVirtualKeyCode": key_code}, text


CANVAS_BOX = ("(() => { const c = document.getElementById('canvas'); if (c === null) return null;"
              " const r = c.getBoundingClientRect(); return [r.left, r.top, r.width, r.height];"
              " })()")


class Page:
    """One test's page: where its console goes, and what its engine keeps of it."""

    def __init__(self, console_file):
        self.console = open(console_file, "w", encoding="utf-8")

    def write_line(self, line):
        if line is not None:
            self.console.write(line.replace("\n", "\\n") + "\n")
            self.console.flush()


def save_json(file, value):
    with open(file, "w", encoding="utf-8") as out:
        out.write(json.dumps(value, separators=(",", ":")))


class Engine:
    """What every engine's session does with the commands."""

    def __init__(self):
        self.pages = {}
        # Pages in the browser's own context (--own-context) rather than each
        # in one of its own.
        self.own_context = False

    def evaluate(self, page, expression):
        # A page that navigates (a reload, a page of its own that it opens)
        # drops what was asked of the document it leaves: the next one is
        # asked again.
        for _ in range(NAVIGATION_TRIES - 1):
            try:
                return self.evaluate_once(page, expression)
            except NavigatedError:
                time.sleep(CONSOLE_POLL_SECONDS)
        return self.evaluate_once(page, expression)

    def evaluate_once(self, page, expression):
        text = self.script(page, AS_JSON % expression)
        return json.loads(text)

    def idle(self, fifo, seconds):
        """Waits for a command on the pipe, up to `seconds`."""
        return bool(select.select([fifo], [], [], seconds)[0])

    def run(self, command, args):
        if command == "page":
            if args[0] in self.pages:
                raise ValueError(f"a page {args[0]} is there already")
            self.pages[args[0]] = self.new_page(Page(args[1]))
            return
        if not args or args[0] not in self.pages:
            raise ValueError(f"{command}: no page {args[:1]}")
        name, args = args[0], args[1:]
        page = self.pages[name]
        if command == "close":
            del self.pages[name]
            self.close_page(page)
        elif command == "open":
            self.open(page, open_options(args))
        elif command == "emulate":
            self.emulate(page, int(args[0]), int(args[1]), float(args[2]), args[3] == "1")
        elif command == "keys":
            self.act(page, key_actions(args))
        elif command == "hold":
            self.act(page, key_actions(args[:1], round(float(args[1]) * 1000)))
        elif command == "touch":
            points = list(zip(map(float, args[0::2]), map(float, args[1::2])))
            self.act(page, touch_actions(points))
        elif command == "drag":
            self.act(page, drag_actions(float(args[0]), float(args[1]), float(args[2]),
                                        int(args[3])))
        elif command == "wheel":
            self.act(page, wheel_actions(float(args[0]), float(args[1]), float(args[2])))
        elif command == "shot":
            self.shot(page, args[0])
        elif command == "deviceshot":
            self.device_shot(page, args[0])
        elif command == "evaluate":
            save_json(args[0], self.evaluate(page, args[1]))
        elif command == "resize":
            self.resize(page, int(args[0]), int(args[1]))
        elif command == "pages":
            save_json(args[0], self.addresses())
        elif command == "devtools":
            save_json(args[0], self.devtools(page, args[1], json.loads(args[2])))
        else:
            raise ValueError(f"unknown command {command}")

    def device_shot(self, page, file):
        """The canvas in the screen's own pixels, as the browser lays it on
        them: Firefox's and WebKitGTK's screenshots are already."""
        self.shot(page, file)

    def emulate(self, page, width, height, ratio, mobile):
        raise RuntimeError(f"{type(self).__name__} emulates no device")

    def throttle(self, page, rate, latency, cached=False):
        raise RuntimeError(f"{type(self).__name__} has no network throttling")

    def devtools(self, page, method, params):
        raise RuntimeError(f"{type(self).__name__} has no DevTools protocol")


class Bidi(Engine):
    """A WebDriver BiDi session on its WebSocket: the pages' console comes
    as events, read whenever the socket has something, each to the page
    whose browsing context it names."""

    def __init__(self, address):
        super().__init__()
        self.socket = websocket.create_connection(address, timeout=START_SECONDS,
                                                  suppress_origin=True)
        self.next_id = 0
        self.by_context = {}

    def start_session(self, capabilities):
        self.call("session.new", capabilities={"alwaysMatch": capabilities})
        self.begin()

    def begin(self):
        self.socket.settimeout(COMMAND_SECONDS)
        # A file the server does not have is noted with the console's lines,
        # as a browser's own console shows it.
        self.call("session.subscribe", events=["log.entryAdded", "network.responseCompleted"])

    def call(self, method, /, **params):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") == self.next_id:
                if message.get("type") == "error":
                    raise RuntimeError(f"{method}: {message.get('error')}: "
                                       f"{message.get('message')}")
                return message.get("result", {})
            self.on_event(message)

    def new_page(self, page):
        page.user_context = "default" if self.own_context else \
            self.call("browser.createUserContext")["userContext"]
        page.context = self.call("browsingContext.create", type="window",
                                 userContext=page.user_context)["context"]
        page.preloads = []
        self.by_context[page.context] = page
        self.page_made(page)
        return page

    def page_made(self, page):
        """What the engine sets on each new page."""

    def close_page(self, page):
        # Its contexts and preload scripts go with it.
        del self.by_context[page.context]
        if self.own_context:
            self.call("browsingContext.close", context=page.context)
        else:
            self.call("browser.removeUserContext", userContext=page.user_context)

    def addresses(self):
        return [context["url"] for context in self.call("browsingContext.getTree")["contexts"]]

    def on_event(self, message):
        params = message.get("params", {})
        if message.get("method") == "network.responseCompleted":
            page = self.by_context.get(params.get("context"))
            response = params["response"]
            if page is not None and response.get("status", 0) >= 400:
                page.write_line(f"error: {response['status']} {response['url']}")
            return
        if message.get("method") != "log.entryAdded":
            return
        page = self.by_context.get(params.get("source", {}).get("context"))
        if page is None:
            return
        if params.get("type") == "console":
            args = params.get("args", [])
            text = " ".join(str(a.get("value", a.get("type", ""))) for a in args) \
                if args else params.get("text", "")
            page.write_line(f"{params.get('method', 'log')}: {text}")
        elif params.get("type") == "javascript":
            page.write_line(f"exception: {params.get('text', '')}")
        else:
            page.write_line(f"{params.get('level', 'info')}: {params.get('text', '')}")

    def idle(self, fifo, seconds):
        ready = select.select([fifo, self.socket.sock], [], [], seconds)[0]
        if self.socket.sock in ready:
            self.on_event(json.loads(self.socket.recv()))
        return fifo in ready

    def script(self, page, source):
        try:
            result = self.call("script.evaluate", expression=source, awaitPromise=True,
                               target={"context": page.context}, resultOwnership="none")
        except RuntimeError as error:
            if any(message in str(error) for message in NAVIGATED):
                raise NavigatedError(str(error)) from error
            raise
        if result.get("type") == "exception":
            details = result.get("exceptionDetails", {})
            raise RuntimeError(f"{source}: {details.get('text', details)}")
        return result["result"].get("value")

    def open(self, page, options):
        for preload in page.preloads:
            self.call("script.removePreloadScript", script=preload)
        page.preloads = []
        if options.before:
            page.preloads.append(self.call(
                "script.addPreloadScript", userContexts=[page.user_context],
                functionDeclaration="() => {" + options.before + "\n}")["script"])
        if options.throttle:
            self.throttle(page, *options.throttle, cached=options.cached)
        self.call("browsingContext.navigate", context=page.context, url=options.url,
                  wait="none")

    def act(self, page, actions):
        self.call("input.performActions", context=page.context, actions=actions)
        self.call("input.releaseActions", context=page.context)

    def shot(self, page, file):
        box = self.evaluate(page, CANVAS_BOX)
        if box is None:
            return
        clip = {"type": "box", "x": box[0], "y": box[1], "width": box[2], "height": box[3]}
        data = self.call("browsingContext.captureScreenshot", context=page.context,
                         origin="viewport", clip=clip)["data"]
        with open(file, "wb") as out:
            out.write(base64.b64decode(data))

    def resize(self, page, width, height):
        window = next(context["clientWindow"] for context in
                      self.call("browsingContext.getTree", maxDepth=0)["contexts"]
                      if context["context"] == page.context)
        self.call("browser.setClientWindowState", clientWindow=window, state="normal",
                  width=width, height=height)


class Firefox(Bidi):
    """Firefox ESR, which speaks BiDi itself: it names its port once it listens."""

    @staticmethod
    def start(options):
        with open(os.path.join(options.profile, "user.js"), "w", encoding="utf-8") as prefs:
            for name, value in firefox_prefs(options).items():
                prefs.write(f"user_pref({json.dumps(name)}, {json.dumps(value)});\n")
        # Its output in a file, where it names the address it listens on.
        log = os.path.join(options.profile, "firefox.log")
        with open(log, "w", encoding="utf-8") as out:
            browser = subprocess.Popen(
                [FIREFOX, "-no-remote", "-profile", options.profile,
                 "--remote-debugging-port", "0", "--headless", "--width", str(WINDOW[0]),
                 "--height", str(WINDOW[1]), "about:blank"],
                stdin=subprocess.DEVNULL, stdout=out, stderr=out)
        address = ""
        deadline = time.monotonic() + START_SECONDS
        while not address and browser.poll() is None and time.monotonic() < deadline:
            with open(log, encoding="utf-8") as out:
                address = next((line.split("listening on ", 1)[1].strip() for line in out
                                if "WebDriver BiDi listening on " in line), "")
            time.sleep(CONSOLE_POLL_SECONDS)
        if not address:
            raise RuntimeError("Firefox did not listen for WebDriver BiDi")
        engine = Firefox(address + "/session")
        engine.start_session({})
        return engine

    def page_made(self, page):
        self.resize(page, *WINDOW)

    def emulate(self, page, width, height, ratio, mobile):
        # No phone's browser in Firefox: the viewport meta tag is left to the
        # page's width, which the viewport here has anyway.
        self.call("browsingContext.setViewport", context=page.context,
                  viewport={"width": width, "height": height}, devicePixelRatio=ratio)

    def resize(self, page, width, height):
        # Headless Firefox's window is its viewport.
        self.call("browsingContext.setViewport", context=page.context,
                  viewport={"width": width, "height": height})


def firefox_prefs(options):
    prefs = {
        # Nothing reaches out of the machine, and no first-run pages.
        "browser.shell.checkDefaultBrowser": False,
        "browser.startup.homepage_override.mstone": "ignore",
        "datareporting.policy.dataSubmissionEnabled": False,
        "toolkit.telemetry.reportingpolicy.firstRun": False,
        "app.update.disabledForTesting": True,
        "network.captive-portal-service.enabled": False,
        "network.connectivity-service.enabled": False,
        "browser.safebrowsing.update.enabled": False,
        "extensions.update.enabled": False,
        # WebGL on Mesa's software GL, which Firefox would refuse as too slow.
        "webgl.force-enabled": options.webgl,
        "webgl.disabled": not options.webgl,
        "layout.css.devPixelsPerPx": str(options.ratio),
    }
    return prefs


class Chromium(Bidi):
    """Chromium through chromedriver, which starts it and hands out a BiDi
    socket. Device emulation (a phone's browser, with its viewport meta tag
    and its orientation) and network throttling have no BiDi command:
    those go to the DevTools protocol through chromedriver's goog:cdp."""

    @staticmethod
    def start(options):
        args = [
            "--headless=new",
            # WebGL2 on the CPU, the same on every machine.
            "--use-angle=swiftshader",
            "--enable-unsafe-swiftshader",
            # Nothing reaches out of the machine, and no first-run pages.
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
            "--no-first-run",
            "--disable-quic",
            "--disable-crash-reporter",
            "--user-data-dir=" + options.profile,
            f"--window-size={WINDOW[0]},{WINDOW[1]}",
            f"--force-device-scale-factor={options.ratio}",
        ]
        # Chromium's sandbox refuses to run as root.
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        if not options.webgl:
            args.append("--disable-webgl")
        capabilities = {"webSocketUrl": True,
                        "goog:chromeOptions": {"binary": CHROMIUM, "args": args}}
        driver = Classic.start_driver([CHROMEDRIVER, "--log-level=OFF"])
        _, session = driver.new_session(capabilities)
        engine = Chromium(session["capabilities"]["webSocketUrl"])
        engine.begin()
        return engine

    def page_made(self, page):
        # As a phone: touch events, five fingers.
        self.call("emulation.setTouchOverride", maxTouchPoints=5, contexts=[page.context])
        self.resize(page, *WINDOW)

    def cdp(self, page, method, **params):
        if not hasattr(page, "cdp_session"):
            page.cdp_session = self.call("goog:cdp.getSession",
                                         context=page.context)["session"]
        return self.call("goog:cdp.sendCommand", method=method, params=params,
                         session=page.cdp_session)

    def emulate(self, page, width, height, ratio, mobile):
        turned = width > height
        orientation = {"type": "landscapePrimary", "angle": 90} if turned else \
            {"type": "portraitPrimary", "angle": 0}
        self.cdp(page, "Emulation.setDeviceMetricsOverride", width=width, height=height,
                 deviceScaleFactor=ratio, mobile=mobile, screenOrientation=orientation)

    # WebDriver's key actions reach the page alone; the DevTools' key events
    # reach the browser's own shortcuts too (F5, Ctrl+R), as a keyboard's do.
    def run(self, command, args):
        if command not in ("keys", "hold") or not args or args[0] not in self.pages:
            super().run(command, args)
            return
        page, args = self.pages[args[0]], args[1:]
        if command == "keys":
            for name in args:
                key_event(name)
            for name in args:
                self.key(page, "keyDown", name)
                self.key(page, "keyUp", name)
        else:
            self.key(page, "keyDown", args[0])
            time.sleep(float(args[1]))
            self.key(page, "keyUp", args[0])

    def key(self, page, kind, name):
        event, text = key_event(name)
        if kind == "keyDown" and not text:
            kind = "rawKeyDown"
        self.cdp(page, "Input.dispatchKeyEvent", type=kind,
                 text=text if kind == "keyDown" else "", **event)

    def devtools(self, page, method, params):
        return self.cdp(page, method, **params)

    # BiDi's screenshot of a zoomed page is in CSS pixels, resampled; the
    # DevTools' of the viewport is in the screen's own.
    def device_shot(self, page, file):
        box = self.evaluate(page, CANVAS_BOX)
        if box is None:
            return
        ratio = self.evaluate(page, "devicePixelRatio")
        data = self.cdp(page, "Page.captureScreenshot", format="png")["result"]["data"]
        cut_out(base64.b64decode(data), box, ratio, file)

    def throttle(self, page, rate, latency, cached=False):
        self.cdp(page, "Network.enable")
        self.cdp(page, "Network.setCacheDisabled", cacheDisabled=not cached)
        self.cdp(page, "Network.emulateNetworkConditions", offline=False, latency=latency,
                 downloadThroughput=rate, uploadThroughput=rate)


# The console of a page in an engine that sends no console events: every
# line is kept in the page until the driver reads it. Set before the
# program's wasm comes (the test's server holds it back until this says it
# is in), then SCRIPT, the test's own.
CONSOLE_HOOK = """
// The blank document before the page's own, which a busy machine leaves
// longer in place, is not the page's: it has no server to tell.
if (location.protocol !== 'http:')
  return [];
if (window.consoleKept === undefined) {
  window.consoleKept = [];
  const text = (args) => args.map((a) => a instanceof Error ? a.toString() : String(a)).join(' ');
  for (const method of ['log', 'info', 'warn', 'error', 'debug']) {
    const original = console[method].bind(console);
    console[method] = (...args) => { consoleKept.push(method + ': ' + text(args));
                                     original(...args); };
  }
  addEventListener('error', (e) => consoleKept.push('exception: ' +
                                                    (e.error ? e.error.toString() : e.message)));
  addEventListener('unhandledrejection', (e) => consoleKept.push('exception: ' + e.reason));
  (() => { %s
  })();
  // A page that runs with no server (from its service worker's files) has
  // nothing to be held back: that the hook cannot say so is not the page's.
  fetch('/console-hook-in', {cache: 'no-store'}).catch(() => {});
}
return consoleKept.splice(0);
"""


class Classic:
    """A driver of classic WebDriver, over HTTP."""

    def __init__(self, port, process):
        self.port = port
        self.process = process

    @staticmethod
    def start_driver(argv):
        for _ in range(NAVIGATION_TRIES):
            port = free_port()
            process = subprocess.Popen(argv + [f"--port={port}"], stdin=subprocess.DEVNULL,
                                       stdout=sys.stderr)
            driver = Classic(port, process)
            deadline = time.monotonic() + START_SECONDS
            while process.poll() is None and time.monotonic() < deadline:
                try:
                    driver.http("GET", "/status")
                    return driver
                except (OSError, RuntimeError):
                    time.sleep(CONSOLE_POLL_SECONDS)
            process.kill()
            process.wait()
        raise RuntimeError(f"{argv[0]} did not come up")

    def http(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data,
                                         method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=START_SECONDS) as response:
                return json.load(response).get("value")
        except urllib.error.HTTPError as error:
            value = json.load(error).get("value", {})
            message = f"{path}: {value.get('error')}: {value.get('message')}"
            if any(m in message for m in NAVIGATED):
                raise NavigatedError(message) from error
            raise RuntimeError(message) from error

    def new_session(self, capabilities):
        """The new session's path, and what the driver said of it."""
        value = self.http("POST", "/session", {"capabilities": {"alwaysMatch": capabilities}})
        return f"/session/{value['sessionId']}", value


class WebKit(Engine):
    """WebKitGTK's MiniBrowser, which its driver starts: classic WebDriver
    alone (no BiDi), and so no console events, no preload scripts, no
    device emulation, no user contexts: each page is a session of its own,
    with a MiniBrowser of its own. The console is kept by a hook in the
    page and read between commands."""

    def __init__(self, driver, browser_options):
        super().__init__()
        self.driver = driver
        self.browser_options = browser_options

    @staticmethod
    def start(options):
        args = ["--automation"]
        if not options.webgl:
            args.append("--enable-webgl=false")
        # Its pixel ratio is GTK's, a whole number, when the driver starts.
        if options.ratio != 1:
            if options.ratio != int(options.ratio):
                raise ValueError(f"WebKitGTK has no pixel ratio of {options.ratio}")
            os.environ["GDK_SCALE"] = str(int(options.ratio))
        return WebKit(Classic.start_driver([WEBKIT_DRIVER]), {"binary": MINIBROWSER, "args": args})

    def command(self, page, method, path, body=None):
        return self.driver.http(method, page.session + path, body)

    def new_page(self, page):
        # Not waiting for a page's load, so that the hook goes in as soon as
        # the document is there.
        page.session, _ = self.driver.new_session({
            "pageLoadStrategy": "none", "webkitgtk:browserOptions": self.browser_options})
        page.before = ""
        page.opened = False
        self.resize(page, *WINDOW)
        return page

    def close_page(self, page):
        # The session's MiniBrowser goes with it.
        self.driver.http("DELETE", page.session)

    def addresses(self):
        return [self.command(page, "GET", "/url") for page in self.pages.values()]

    def script(self, page, source):
        return self.command(page, "POST", "/execute/async", {
            "script": "const done = arguments[0]; " + source +
                      ".then(done, (e) => done(JSON.stringify({thrown: String(e)})));",
            "args": []})

    def evaluate_once(self, page, expression):
        value = self.script(page, AS_JSON % expression)
        parsed = json.loads(value)
        if isinstance(parsed, dict) and set(parsed) == {"thrown"}:
            raise RuntimeError(f"{expression}: {parsed['thrown']}")
        return parsed

    def opened_pages(self):
        return [page for page in self.pages.values() if page.opened]

    def idle(self, fifo, seconds):
        opened = self.opened_pages()
        if super().idle(fifo, CONSOLE_POLL_SECONDS if opened else seconds):
            return True
        for page in opened:
            self.read_console(page)
        return False

    def run(self, command, args):
        # The hook, and the test's script with it, is in the document before
        # any command is asked of it.
        page = self.pages.get(args[0]) if args else None
        if page is not None and page.opened:
            self.read_console(page)
        super().run(command, args)

    def read_console(self, page):
        try:
            lines = self.command(page, "POST", "/execute/sync",
                                 {"script": CONSOLE_HOOK % page.before, "args": []})
        except (NavigatedError, RuntimeError):
            # A document on its way in or out: the next read finds the next.
            return
        for line in lines or []:
            page.write_line(line)

    def open(self, page, options):
        if options.throttle:
            self.throttle(page, *options.throttle, cached=options.cached)
        page.before = options.before
        self.command(page, "POST", "/url", {"url": options.url})
        page.opened = True
        self.read_console(page)

    def act(self, page, actions):
        self.command(page, "POST", "/actions", {"actions": actions})
        self.command(page, "DELETE", "/actions")

    def shot(self, page, file):
        # The canvas cut from the whole window's screenshot: WebKitGTK's
        # element screenshots leave rows of the canvas black (its top 130
        # in an 800 x 600 canvas), where the window's has them all.
        box = self.evaluate(page, CANVAS_BOX)
        if box is None:
            return
        ratio = self.evaluate(page, "devicePixelRatio")
        cut_out(base64.b64decode(self.command(page, "GET", "/screenshot")), box, ratio, file)

    def resize(self, page, width, height):
        self.command(page, "POST", "/window/rect", {"width": width, "height": height})


def cut_out(window_png, box, ratio, file):
    """Saves the canvas's box (CSS pixels) cut from a screenshot of the
    window in the screen's pixels."""
    x, y, width, height = (round(side * ratio) for side in box)
    window = file + ".window.png"
    with open(window, "wb") as out:
        out.write(window_png)
    subprocess.run(["convert", window, "-crop", f"{width}x{height}+{x}+{y}", "+repage", file],
                   check=True, timeout=COMMAND_SECONDS)
    os.remove(window)


ENGINES = {"chromium": Chromium, "firefox": Firefox, "webkit": WebKit}


def open_options(args):
    parser = argparse.ArgumentParser(prog="open")
    parser.add_argument("url")
    parser.add_argument("--throttle", nargs=2, type=float,
                        metavar=("BYTES_A_SECOND", "LATENCY_MS"))
    parser.add_argument("--before", default="", metavar="SCRIPT")
    # The throttled page with the browser's cache on, for a second visit.
    parser.add_argument("--cached", action="store_true")
    return parser.parse_args(args)


def serve(engine, fifo):
    # Open for writing too, so that a writer that closes brings no end of file.
    with os.fdopen(os.open(fifo, os.O_RDWR | os.O_NONBLOCK), "r", encoding="utf-8") as commands:
        print("serving", flush=True)
        number = 0
        pending = ""
        while True:
            if not engine.idle(commands, CONSOLE_POLL_SECONDS):
                continue
            pending += commands.read() or ""
            *lines, pending = pending.split("\n")
            for line in lines:
                number += 1
                command, *args = json.loads(line)
                try:
                    engine.run(command, args)
                    print(f"done {number}", flush=True)
                except Exception as error:  # the test reads why, and goes on
                    print(f"failed {number}: {error!r}", flush=True)


def end_with_the_test():
    """A test that is killed (a CTest timeout) ends nothing of its own:
    then the kernel tells this process, which ends its group, the browser
    and its driver, which would live on with no one to end them."""
    pr_set_pdeathsig = 1
    signal.signal(signal.SIGHUP, lambda *_: os.killpg(os.getpgrp(), signal.SIGKILL))
    # Until now the test's own choice held, SIGKILL, which would leave the
    # group: nothing of the browser had started yet.
    ctypes.CDLL(None, use_errno=True).prctl(pr_set_pdeathsig, signal.SIGHUP)


def main(argv):
    parser = argparse.ArgumentParser(prog="webdriver.py")
    parser.add_argument("engine", choices=sorted(ENGINES))
    parser.add_argument("command", choices=["serve"])
    parser.add_argument("fifo")
    parser.add_argument("profile")
    parser.add_argument("--ratio", type=float, default=1.0)
    parser.add_argument("--no-webgl", dest="webgl", action="store_false")
    parser.add_argument("--own-context", action="store_true")
    options = parser.parse_args(argv[1:])
    # Ended by the test with the whole group: the browser goes too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    end_with_the_test()
    engine = ENGINES[options.engine].start(options)
    engine.own_context = options.own_context
    serve(engine, options.fifo)


if __name__ == "__main__":
    main(sys.argv)
