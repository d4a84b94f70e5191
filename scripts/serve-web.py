"""Serves a folder (the web build, or its unpacked zip) over HTTP on
127.0.0.1, on a port the system picks free, until it is ended.

Usage: /usr/bin/python3 scripts/serve-web.py FOLDER

Prints the address of the page as its first line and flushes it, so that a
program that started it can read where to go. Only the loopback address is
bound: nothing outside the machine reaches it.
"""
import functools
import http.server
import sys


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    # WebAssembly is compiled while it downloads only when served as such;
    # Python's table knows the type only where the system's does.
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm"}

    def log_message(self, format, *args):
        pass


def serve(folder, handler_class):
    """Serves the folder with the handler until Ctrl+C."""
    handler = functools.partial(handler_class, directory=folder)
    with http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler) as server:
        port = server.server_address[1]
        print(f"http://127.0.0.1:{port}/index.html", flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: serve-web.py FOLDER")
    serve(sys.argv[1], QuietHandler)


if __name__ == "__main__":
    main()
