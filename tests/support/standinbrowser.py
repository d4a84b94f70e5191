#!/usr/bin/python3
"""Stands in for the browsers and the drivers that webdriver.py starts, for
the tests of webdriver.py itself: it answers their protocols, as they would,
on 127.0.0.1, without a browser.

  standinbrowser.py [--log-level=OFF] --port=PORT
      chromedriver or WebKitWebDriver: classic WebDriver over HTTP on PORT,
      and a new session's WebDriver BiDi socket on the same port
  standinbrowser.py ... --remote-debugging-port 0 ...
      Firefox: says the address of its BiDi socket on standard output

Its pages have a canvas of 2 x 2 pixels and a console with nothing in it.
What the pages do is told by the expressions they are asked:

  window.close()       the page goes; whatever is asked of it next fails as
                       a closed page's does (no such frame, no such window)
  thrown by the page   an expression that throws that
  anything else        comes to null

A wheel action is refused, as a browser refuses what it cannot do. Every
method it is asked is written to the file VEMTOR_STANDIN_LOG names, one a
line ("goog:cdp.sendCommand Input.dispatchKeyEvent", "POST /actions"), so
that a test sees what reached the browser.
"""
import base64
import hashlib
import http.server
import json
import os
import struct
import sys
import threading
import zlib

CANVAS = (0, 0, 2, 2)
CANVAS_COLOUR = (255, 0, 0)
THROWN = "thrown by the page"
CLOSES = "window.close()"
CLOSED = "the page was closed"
# The key of RFC 6455 with which an answer to a WebSocket handshake proves it read it.
WEBSOCKET_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
CLOSE_FRAME = 0x8


class WebDriverError(Exception):
    """An error answer, as the protocols name them."""

    def __init__(self, error, message):
        super().__init__(message)
        self.error = error
        self.message = message


LOG_LOCK = threading.Lock()


def note(method):
    path = os.environ.get("VEMTOR_STANDIN_LOG")
    if path:
        with LOG_LOCK, open(path, "a", encoding="utf-8") as log:
            log.write(method + "\n")


def png(width, height, colour):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    rows = b"".join(b"\0" + bytes(colour) * width for _ in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows))
            + chunk(b"IEND", b""))


SCREENSHOT = base64.b64encode(png(CANVAS[2], CANVAS[3], CANVAS_COLOUR)).decode()


def page_value(expression):
    """What a page's expression comes to, as JSON text; None when it closes the page."""
    if THROWN in expression:
        raise WebDriverError("javascript error", f"Error: {THROWN}")
    if CLOSES in expression:
        return None
    if "getBoundingClientRect" in expression:
        return json.dumps(CANVAS)
    if "devicePixelRatio" in expression:
        return "1"
    return "null"


def refuse_wheels(actions):
    if any(source.get("type") == "wheel" for source in actions):
        raise WebDriverError("unsupported operation", "the stand-in turns no wheel")


class Bidi:
    """The browser's side of one BiDi session: its contexts, the pages."""

    def __init__(self):
        self.contexts = {}  # context: user context
        self.made = 0

    def new_id(self, kind):
        self.made += 1
        return f"{kind}{self.made}"

    def page(self, params):
        context = params.get("context") or params.get("target", {}).get("context")
        if context not in self.contexts:
            raise WebDriverError("no such frame", CLOSED)
        return context

    def answer(self, method, params):
        if method == "session.new":
            return {"sessionId": self.new_id("session"), "capabilities": {}}
        if method == "browser.createUserContext":
            return {"userContext": self.new_id("user")}
        if method == "browsingContext.create":
            context = self.new_id("context")
            self.contexts[context] = params.get("userContext")
            return {"context": context}
        if method == "browser.removeUserContext":
            self.contexts = {c: u for c, u in self.contexts.items()
                             if u != params.get("userContext")}
            return {}
        if method == "browsingContext.getTree":
            return {"contexts": [{"context": c, "url": "about:blank", "clientWindow": "window",
                                  "children": []} for c in self.contexts]}
        if method == "script.evaluate":
            context = self.page(params)
            try:
                value = page_value(params["expression"])
            except WebDriverError as error:
                return {"type": "exception", "exceptionDetails": {"text": error.message}}
            if value is None:
                del self.contexts[context]
            return {"type": "success", "result": {"type": "string", "value": value or "null"}}
        if method == "browsingContext.captureScreenshot":
            self.page(params)
            return {"data": SCREENSHOT}
        if method == "input.performActions":
            self.page(params)
            refuse_wheels(params["actions"])
            return {}
        if method == "goog:cdp.getSession":
            self.page(params)
            return {"session": "cdp-" + params["context"]}
        if method in ("session.subscribe", "emulation.setTouchOverride",
                      "browser.setClientWindowState", "browsingContext.setViewport",
                      "browsingContext.navigate", "input.releaseActions",
                      "goog:cdp.sendCommand", "script.removePreloadScript"):
            return {}
        if method == "script.addPreloadScript":
            return {"script": self.new_id("preload")}
        raise WebDriverError("unknown command", f"the stand-in has no {method}")

    def serve(self, connection):
        """Answers the commands of one WebSocket, until it closes."""
        while True:
            opcode, text = read_frame(connection.rfile)
            if opcode is None or opcode == CLOSE_FRAME:
                return
            command = json.loads(text)
            method, params = command["method"], command.get("params", {})
            note(method if method != "goog:cdp.sendCommand" else f"{method} {params['method']}")
            try:
                message = {"type": "success", "id": command["id"],
                           "result": self.answer(method, params)}
            except WebDriverError as error:
                message = {"type": "error", "id": command["id"], "error": error.error,
                           "message": error.message}
            write_frame(connection.wfile, json.dumps(message).encode())


def read_frame(stream):
    """A client's frame (always masked): its opcode and its text."""
    head = stream.read(2)
    if len(head) < 2:
        return None, ""
    length = head[1] & 0x7F
    if length == 126:
        length = struct.unpack(">H", stream.read(2))[0]
    elif length == 127:
        length = struct.unpack(">Q", stream.read(8))[0]
    mask = stream.read(4)
    data = bytes(b ^ mask[i % 4] for i, b in enumerate(stream.read(length)))
    return head[0] & 0x0F, data.decode()


def write_frame(stream, data):
    """A server's text frame, unmasked, in one piece."""
    if len(data) < 126:
        head = struct.pack(">BB", 0x81, len(data))
    elif len(data) < 1 << 16:
        head = struct.pack(">BBH", 0x81, 126, len(data))
    else:
        head = struct.pack(">BBQ", 0x81, 127, len(data))
    stream.write(head + data)
    stream.flush()


class Classic:
    """The driver's side of classic WebDriver: its sessions, each a window."""

    def __init__(self):
        self.windows = {}  # session: whether its window is still open
        self.lock = threading.Lock()

    def answer(self, method, path, body):
        parts = path.strip("/").split("/")
        if parts == ["status"]:
            return {"ready": True, "message": "the stand-in"}
        if method == "POST" and parts == ["session"]:
            with self.lock:
                session = f"session{len(self.windows) + 1}"
                self.windows[session] = True
            return {"sessionId": session, "capabilities": {"webSocketUrl": None}}
        if parts[0] != "session" or len(parts) < 2 or parts[1] not in self.windows:
            raise WebDriverError("invalid session id", f"no session {path}")
        session, rest = parts[1], "/".join(parts[2:])
        if method == "DELETE" and not rest:
            del self.windows[session]
            return None
        if not self.windows[session]:
            raise WebDriverError("no such window", CLOSED)
        if rest == "execute/sync":
            return []
        if rest == "execute/async":
            try:
                value = page_value(body["script"])
            except WebDriverError as error:
                return json.dumps({"thrown": error.message})
            if value is None:
                self.windows[session] = False
            return value or "null"
        if rest == "actions" and method == "POST":
            refuse_wheels(body["actions"])
            return None
        if rest == "screenshot":
            return SCREENSHOT
        if rest == "url" and method == "GET":
            return "about:blank"
        if rest in ("actions", "url", "window/rect"):
            return None
        raise WebDriverError("unknown command", f"the stand-in has no {method} {rest}")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    classic = Classic()
    websocket_url = ""

    def log_message(self, format, *args):
        pass

    def reply(self, status, value):
        data = json.dumps({"value": value}).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def handle_classic(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = json.loads(self.rfile.read(length) or b"{}")
        # A session's commands without its id, the same in every test.
        parts = self.path.strip("/").split("/")
        note(f"{self.command} /{'/'.join(parts[2:] if len(parts) > 1 else parts)}")
        try:
            value = self.classic.answer(self.command, self.path, body)
            if self.path == "/session" and body.get("capabilities", {}).get(
                    "alwaysMatch", {}).get("webSocketUrl"):
                value["capabilities"]["webSocketUrl"] = self.websocket_url + value["sessionId"]
            self.reply(200, value)
        except WebDriverError as error:
            self.reply(404, {"error": error.error, "message": error.message})

    def do_GET(self):
        if self.headers.get("Upgrade", "").lower() != "websocket":
            self.handle_classic()
            return
        key = self.headers["Sec-WebSocket-Key"] + WEBSOCKET_GUID
        self.send_response(101)
        self.send_header("Upgrade", "websocket")
        self.send_header("Connection", "Upgrade")
        self.send_header("Sec-WebSocket-Accept",
                         base64.b64encode(hashlib.sha1(key.encode()).digest()).decode())
        self.end_headers()
        self.wfile.flush()
        Bidi().serve(self)
        self.close_connection = True

    do_POST = handle_classic
    do_DELETE = handle_classic


def main(argv):
    ports = [arg.split("=", 1)[1] for arg in argv if arg.startswith("--port=")]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", int(ports[0]) if ports else 0),
                                             Handler)
    server.daemon_threads = True
    address = f"ws://127.0.0.1:{server.server_address[1]}"
    if ports:
        Handler.websocket_url = address + "/session/"
    else:
        # As Firefox, whose log line webdriver.py reads the address from.
        print(f"WebDriver BiDi listening on {address}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main(sys.argv[1:])
