"""Serves a folder over HTTP on 127.0.0.1 as scripts/serve-web.py does, but
holds every answer for vemtor.wasm back until the page's console hook has
asked for /console-hook-in: an engine with no console events has the
program's lines only once the hook is in, and the program says its first
line as soon as its wasm has come.

Usage: /usr/bin/python3 holdingserver.py FOLDER

Each hook that comes in lets one wasm through: one document, one of each.
Prints the address of the page as its first line, as serve-web.py does.
"""
import functools
import http.server
import sys
import threading

HOLD_SECONDS = 30


class HoldingHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm"}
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

    def log_message(self, format, *args):
        pass


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: holdingserver.py FOLDER")
    handler = functools.partial(HoldingHandler, directory=sys.argv[1])
    with http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler) as server:
        port = server.server_address[1]
        print(f"http://127.0.0.1:{port}/index.html", flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass


main()
