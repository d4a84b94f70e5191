"""Serves a folder (the page's files as the web build stages them, or its
unpacked zip) over HTTP on 127.0.0.1, on a port the system picks free,
until it is ended.

Usage: /usr/bin/python3 scripts/serve-web.py FOLDER

Prints the address of the page as its first line and flushes it, so that a
program that started it can read where to go. Only the loopback address is
bound: nothing outside the machine reaches it.

It serves the folder's files alone: a folder is no page (no listing; one
with an index.html gives that), and anything else answers 404. A file with
a brotli (FILE.br) or gzip (FILE.gz) form beside it goes in the form the
request's Accept-Encoding takes, as static hosts send precompressed files.
Every answer says that a browser must ask again before it uses its copy
(no-cache), with what it needs to ask cheaply (ETag, Last-Modified): a page
whose files changed runs the new ones at the next load, and one whose files
did not costs a 304. HTTP/1.1, so that a browser keeps its connections.
"""
import datetime
import email.utils
import functools
import http.server
import os
import stat
import sys

# What a browser needs to be told of each of the page's files: WebAssembly
# compiles while it downloads only as application/wasm, and Python's own
# table knows a type only where the system's does.
CONTENT_TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript",
    ".wasm": "application/wasm",
    ".glsl": "text/plain; charset=utf-8",
    ".txt": "text/plain; charset=utf-8",
    ".json": "application/json",
    ".webmanifest": "application/manifest+json",
    ".png": "image/png",
    ".svg": "image/svg+xml",
    ".ico": "image/x-icon",
    ".css": "text/css; charset=utf-8",
    ".gz": "application/gzip",
}
MANIFEST_NAMES = ("manifest.json",)
MANIFEST_TYPE = "application/manifest+json"
OTHER_TYPE = "application/octet-stream"
# The precompressed forms, the smaller first: (content coding, file suffix).
FORMS = (("br", ".br"), ("gzip", ".gz"))
# A connection a browser keeps but no longer uses is closed after this long,
# so that an idle tab holds no thread of the server for ever.
IDLE_SECONDS = 60


def content_type(path):
    name = os.path.basename(path)
    if name in MANIFEST_NAMES:
        return MANIFEST_TYPE
    return CONTENT_TYPES.get(os.path.splitext(name)[1].lower(), OTHER_TYPE)


def accepted_codings(header):
    """The content codings of an Accept-Encoding value, each with its q."""
    codings = {}
    for item in header.split(","):
        name, _, parameters = item.partition(";")
        weight = 1.0
        for parameter in parameters.split(";"):
            key, _, value = parameter.partition("=")
            if key.strip().lower() == "q":
                try:
                    weight = float(value)
                except ValueError:
                    weight = 0.0
        if name.strip():
            codings[name.strip().lower()] = weight
    return codings


def takes(codings, coding):
    return codings.get(coding, codings.get("*", 0.0)) > 0


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = IDLE_SECONDS

    def log_message(self, format, *args):
        pass

    def send_head(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path) and path.endswith("/"):
            path = os.path.join(path, "index.html")
        try:
            raw = os.stat(path)
        except OSError:
            raw = None
        if raw is None or not stat.S_ISREG(raw.st_mode):
            self.send_error(http.server.HTTPStatus.NOT_FOUND, "File not found")
            return None
        sent, coding, varies = self.chosen_form(path, raw)
        try:
            file = open(sent, "rb")
        except OSError:
            self.send_error(http.server.HTTPStatus.NOT_FOUND, "File not found")
            return None
        try:
            status = os.fstat(file.fileno())
            tag = '"%x-%x%s"' % (status.st_size, status.st_mtime_ns,
                                 "-" + coding if coding else "")
            unchanged = self.unchanged(tag, status.st_mtime)
            self.send_response(http.server.HTTPStatus.NOT_MODIFIED if unchanged
                               else http.server.HTTPStatus.OK)
            self.send_header("Content-Type", content_type(path))
            if coding:
                self.send_header("Content-Encoding", coding)
            if varies:
                self.send_header("Vary", "Accept-Encoding")
            # A 304's length is that of the answer it stands for.
            self.send_header("Content-Length", str(status.st_size))
            self.send_header("Cache-Control", "no-cache")
            self.send_header("ETag", tag)
            self.send_header("Last-Modified", self.date_time_string(status.st_mtime))
            self.end_headers()
        except BaseException:
            file.close()
            raise
        if unchanged:
            file.close()
            return None
        return file

    def chosen_form(self, path, raw):
        """The file to send for PATH, its content coding (None: as it is)
        and whether another request could get another form. A form older
        than its file was made of an earlier one, and is never sent."""
        codings = accepted_codings(self.headers.get("Accept-Encoding", ""))
        # A link put in the file's place is as new as the link.
        changed = max(raw.st_mtime_ns, os.lstat(path).st_mtime_ns)
        varies = False
        for coding, suffix in FORMS:
            try:
                form = os.stat(path + suffix)
            except OSError:
                continue
            varies = True
            if (stat.S_ISREG(form.st_mode) and form.st_mtime_ns >= changed
                    and takes(codings, coding)):
                return path + suffix, coding, True
        return path, None, varies

    def unchanged(self, tag, modified):
        """Whether the request's copy is the one it would get (RFC 9110
        13.2.2: If-None-Match, when it has one, decides alone)."""
        match = self.headers.get("If-None-Match")
        if match is not None:
            tags = [each.strip() for each in match.split(",")]
            return "*" in tags or any(each.removeprefix("W/") == tag for each in tags)
        since = self.headers.get("If-Modified-Since")
        if since is None:
            return False
        try:
            copy = email.utils.parsedate_to_datetime(since)
        except (TypeError, IndexError, OverflowError, ValueError):
            return False
        if copy.tzinfo is None:
            copy = copy.replace(tzinfo=datetime.timezone.utc)
        return int(modified) <= copy.timestamp()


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
