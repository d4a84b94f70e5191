"""Serves a folder over HTTP on 127.0.0.1 as scripts/serve-web.py does, but
holds every answer for vemtor.wasm back until the page's console hook has
asked for /console-hook-in: an engine with no console events has the
program's lines only once the hook is in, and the program says its first
line as soon as its wasm has come.

Usage: /usr/bin/python3 holdingserver.py FOLDER

Each hook that comes in lets one wasm through: one document, one of each.
Prints the address of the page as its first line, as serve-web.py does,
whose server and handler it takes.
"""
import os
import runpy
import sys
import threading

SERVE_WEB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                         "serve-web.py")
# Its names, without running its main: the file is read as a module, not a script.
serve_web = runpy.run_path(SERVE_WEB)

HOLD_SECONDS = 30


class HoldingHandler(serve_web["QuietHandler"]):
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
        if path.endswith("/vemtor.wasm"):
            HoldingHandler.hooks.acquire(timeout=HOLD_SECONDS)
        super().do_GET()


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: holdingserver.py FOLDER")
    serve_web["serve"](sys.argv[1], HoldingHandler)


main()
