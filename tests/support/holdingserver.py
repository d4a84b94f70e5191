"""Serves a folder over HTTP on 127.0.0.1 as scripts/serve-web.py does, but
holds answers back, or sends the wasm as another type, as a test asks:

Usage: /usr/bin/python3 holdingserver.py FOLDER [--console-hook] [--all-asked-first]
                                                [--wasm-type TYPE]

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

Prints the address of the page as its first line, as serve-web.py does,
whose server and handler it takes.
"""
import argparse
Usage: /usr/bin/python3 holdingserver.py FOLDER [--plain] [--no-hold]

Each hook that comes in lets one wasm through: one document, one of each.
The page's service worker fetches the wasm too, for the page's offline set,
from a request of its own (its Referer is the worker's): that one is not the
program's and is not held. Prints the address of the page as its first line,
as serve-web.py does, whose server and handler it takes.

--plain serves as a plain static host does instead of as serve-web.py:
Python's own handler, whose answers carry Last-Modified and nothing of
caching. --no-hold holds nothing, for an engine whose console the driver
hears without the hook.
"""
import argparse
import http.server
import os
import runpy
import threading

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


class HoldingHandler(serve_web["QuietHandler"]):
    hooks = threading.Semaphore(0)
    asked = set()
    asked_changed = threading.Condition()
    options = None

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        if path == "/console-hook-in":
            HoldingHandler.hooks.release()
            self.send_response(204)
            self.end_headers()
            return
        name = path.rsplit("/", 1)[-1]
        if self.options.all_asked_first and name in PAGE_FILES:
            with HoldingHandler.asked_changed:
                HoldingHandler.asked.add(name)
                HoldingHandler.asked_changed.notify_all()
                HoldingHandler.asked_changed.wait_for(
                    lambda: HoldingHandler.asked >= PAGE_FILES, timeout=ALL_ASKED_SECONDS)
        # A page whose hook never came gets its wasm all the same, late, so
        # that a test sees the lines it missed rather than waiting forever.
        if self.options.console_hook and name == "vemtor.wasm":
            HoldingHandler.hooks.acquire(timeout=HOLD_SECONDS)
        super().do_GET()
WORKER = "/sw.js"


class PlainHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, format, *args):
        pass


def holding(base):
    class HoldingHandler(base):
        hooks = threading.Semaphore(0)

        def do_GET(self):
            path = self.path.split("?", 1)[0]
            if path == "/console-hook-in":
                HoldingHandler.hooks.release()
                self.send_response(204)
                self.end_headers()
                return
            # A page whose hook never came gets its wasm all the same, late, so
            # that a test sees the lines it missed rather than waiting forever.
            referer = self.headers.get("Referer", "").split("?", 1)[0]
            if path.endswith("/vemtor.wasm") and not referer.endswith(WORKER):
                HoldingHandler.hooks.acquire(timeout=HOLD_SECONDS)
            super().do_GET()

    return HoldingHandler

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
    HoldingHandler.options = parser.parse_args()
    serve_web["serve"](HoldingHandler.options.folder, HoldingHandler)
    parser.add_argument("--plain", action="store_true")
    parser.add_argument("--no-hold", dest="hold", action="store_false")
    options = parser.parse_args()
    handler = PlainHandler if options.plain else serve_web["QuietHandler"]
    serve_web["serve"](options.folder, holding(handler) if options.hold else handler)


main()
