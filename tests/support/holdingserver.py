"""Serves a folder over HTTP on 127.0.0.1 as scripts/serve-web.py does, but
holds answers back, or sends the wasm as another type, as a test asks:

Usage: /usr/bin/python3 holdingserver.py FOLDER [--console-hook] [--all-asked-first]
                                                [--wasm-type TYPE] [--plain]

  --console-hook     holds every answer for vemtor.wasm back until the
                     page's console hook has asked for /console-hook-in: an
                     engine with no console events has the program's lines
                     only once the hook is in, and the program says its
                     first line as soon as its wasm has come. Each hook that
                     comes in lets one wasm through: one document, one of
                     each.
  --all-asked-first  holds every answer for one of the page's files back
                     until each of them has been asked for: a page that asks
                     for a file only once another has come shows it in the
                     times its requests began.
  --wasm-type TYPE   sends vemtor.wasm as TYPE, as a server that does not
                     know the type does.
  --plain            serves as a plain static host does instead of as
                     serve-web.py: Python's own handler, whose answers carry
                     Last-Modified and nothing of caching.

The page's service worker fetches the page's files too, for its offline
set, with requests of its own (their Referer is the worker's): those are not
the page's and are held by neither of the first two.

A file NAME.hold beside a file holds every answer for NAME for as long as it
is there; the server says that it holds one by making NAME.held. A test so
holds a file on its way, and takes the server away, as a network lost in
the middle of a page's load does.

A file NAME.cut beside a file cuts every answer for NAME short, as a network
lost in the middle of it does: the whole file's head, its full length and
no byte of its body, then the connection ends. The head is a whole file's
(200) even to a request that asks whether the browser's copy still holds.

Prints the address of the page as its first line, as serve-web.py does,
whose server and handler it takes.
"""
import argparse
import http.server
import os
import runpy
import socket
import threading
import time

SERVE_WEB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                         "serve-web.py")
# Its names, without running its main: the file is read as a module, not a script.
serve_web = runpy.run_path(SERVE_WEB)

HOLD_SECONDS = 30
# The page's files, which it asks for from its head, all within a few
# milliseconds: a bound far above that, which a page that waits for one
# before it asks for the next (a fault) meets at every start.
PAGE_FILES = {"vemtor.js", "vemtor.wasm", "vertex.glsl", "frag.glsl"}
ALL_ASKED_SECONDS = 5
WORKER = "/sw.js"
HOLD_POLL_SECONDS = 0.05


class PlainHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, format, *args):
        pass


class Holding:
    """What the server holds, over whichever handler serves the files."""
    hooks = threading.Semaphore(0)
    asked = set()
    asked_changed = threading.Condition()
    options = None

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        if path == "/console-hook-in":
            Holding.hooks.release()
            self.send_response(204)
            self.end_headers()
            return
        self.hold_while_asked(path)
        name = path.rsplit("/", 1)[-1]
        page_asks = not self.headers.get("Referer", "").split("?", 1)[0].endswith(WORKER)
        if page_asks and self.options.all_asked_first and name in PAGE_FILES:
            with Holding.asked_changed:
                Holding.asked.add(name)
                Holding.asked_changed.notify_all()
                Holding.asked_changed.wait_for(
                    lambda: Holding.asked >= PAGE_FILES, timeout=ALL_ASKED_SECONDS)
        # A page whose hook never came gets its wasm all the same, late, so
        # that a test sees the lines it missed rather than waiting forever.
        if page_asks and self.options.console_hook and name == "vemtor.wasm":
            Holding.hooks.acquire(timeout=HOLD_SECONDS)
        if os.path.exists(self.translate_path(path) + ".cut"):
            self.cut_short()
            return
        super().do_GET()

    def cut_short(self):
        del self.headers["If-None-Match"]
        del self.headers["If-Modified-Since"]
        body = self.send_head()
        if body:
            body.close()
        self.wfile.flush()
        self.close_connection = True
        self.connection.shutdown(socket.SHUT_RDWR)

    def hold_while_asked(self, path):
        held = self.translate_path(path)
        if os.path.exists(held + ".hold"):
            open(held + ".held", "w").close()
            deadline = time.monotonic() + HOLD_SECONDS
            while os.path.exists(held + ".hold") and time.monotonic() < deadline:
                time.sleep(HOLD_POLL_SECONDS)

    def send_header(self, keyword, value):
        # Whichever way the project's server chose the type.
        if keyword.lower() == "content-type" and self.options.wasm_type and \
                self.path.split("?", 1)[0].endswith("/vemtor.wasm"):
            value = self.options.wasm_type
        super().send_header(keyword, value)


def main():
    parser = argparse.ArgumentParser(prog="holdingserver.py")
    parser.add_argument("folder")
    parser.add_argument("--console-hook", action="store_true")
    parser.add_argument("--all-asked-first", action="store_true")
    parser.add_argument("--wasm-type", default="")
    parser.add_argument("--plain", action="store_true")
    Holding.options = parser.parse_args()
    base = PlainHandler if Holding.options.plain else serve_web["QuietHandler"]
    serve_web["serve"](Holding.options.folder, type("HoldingHandler", (Holding, base), {}))


main()
