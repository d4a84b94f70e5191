"""The web's common audit, Lighthouse, run on the page as a visitor gets it:
the zip of `make web` unpacked and served by scripts/serve-web.py, audited
in Debian's chromium, headless. Fails when accessibility, best practices or
SEO scores below 100, printing every audit that cost it points; prints the
performance score too, which it does not judge (it measures speed).

Usage: /usr/bin/python3 lighthouse.py SERVE_WEB
with VEMTOR_WEB_ZIP (make test-web names the zip) and VEMTOR_LIGHTHOUSE (the
folder scripts/lighthouse-deps.sh prints) in the environment.

The audit and its browser run with a mark in their environment; whatever
carries it when the audit is over, or past its time, is ended by its id.
"""
import json
import os
import select
import signal
import subprocess
import sys
import tempfile
import time
import zipfile

CHROMIUM = "/usr/bin/chromium"
# A run takes some 15 s on an idle machine; a busy one may take several times that.
AUDIT_SECONDS = 180
SERVER_START_SECONDS = 10
END_SECONDS = 10
JUDGED = ("accessibility", "best-practices", "seo")
MARK = "VEMTOR_LIGHTHOUSE_RUN"


def from_make(variable):
    value = os.environ.get(variable, "")
    if not value:
        sys.exit(f"{variable} is not set: run this test through make test-web, which sets it")
    return value


def marked(mark):
    """The processes whose environment carries the mark."""
    found = []
    wanted = f"{MARK}={mark}".encode()
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as environ:
                if wanted in environ.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:
            pass
    return found


def end_marked(mark):
    """Ends every process of the run, by its id: Chromium's launcher starts
    the browser in a process group of its own, which outlives the audit's."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        deadline = time.monotonic() + END_SECONDS
        while True:
            left = marked(mark)
            if not left:
                return
            for pid in left:
                try:
                    os.kill(pid, sig)
                except ProcessLookupError:
                    pass
            if time.monotonic() > deadline:
                break
            time.sleep(0.1)


def start_server(serve_web, folder):
    server = subprocess.Popen(["/usr/bin/python3", serve_web, folder], stdout=subprocess.PIPE,
                              text=True)
    ready, _, _ = select.select([server.stdout], [], [], SERVER_START_SECONDS)
    address = server.stdout.readline().strip() if ready else ""
    if not address:
        server.kill()
        server.wait()
        sys.exit("serve-web.py gave no address")
    return server, address


def audit(lighthouse, address, files, mark):
    """Lighthouse's report of the page, as JSON; exits when there is none."""
    report = os.path.join(files, "report.json")
    command = [os.path.join(lighthouse, "node_modules", ".bin", "lighthouse"), address,
               "--output=json", f"--output-path={report}", "--quiet",
               "--only-categories=performance,accessibility,best-practices,seo",
               # As the tests' own Chromium draws WebGL with no GPU; as root
               # it has no sandbox.
               "--chrome-flags=--headless=new --use-angle=swiftshader "
               "--enable-unsafe-swiftshader --no-sandbox"]
    environment = {**os.environ, "CHROME_PATH": CHROMIUM, "TMPDIR": files, "HOME": files,
                   MARK: mark}
    try:
        subprocess.run(command, env=environ_without_display(environment), check=True,
                       timeout=AUDIT_SECONDS, stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        sys.exit(f"the audit took more than {AUDIT_SECONDS} s")
    except subprocess.CalledProcessError as failed:
        sys.exit(f"the audit failed with exit code {failed.returncode}")
    finally:
        end_marked(mark)
    with open(report, encoding="utf-8") as text:
        return json.load(text)


def environ_without_display(environment):
    # Headless, the browser needs no display, and takes nothing of a desktop's.
    return {key: value for key, value in environment.items()
            if key not in ("DISPLAY", "WAYLAND_DISPLAY")}


def failing_audits(report, category):
    """The audits that cost the category points, as lines."""
    lines = []
    for ref in report["categories"][category]["auditRefs"]:
        result = report["audits"][ref["id"]]
        if ref.get("weight", 0) == 0 or result.get("score") is None or result["score"] >= 1:
            continue
        why = result.get("explanation") or result.get("displayValue") or ""
        lines.append(f"  {ref['id']}: {result['title']} (score {result['score']}) {why}".rstrip())
    return lines


def unscored(report, category):
    """Why the category's audits gave no score, each reason once."""
    reasons = []
    for ref in report["categories"][category]["auditRefs"]:
        reason = report["audits"][ref["id"]].get("errorMessage")
        if reason and f"  {reason}" not in reasons:
            reasons.append(f"  {reason}")
    return reasons


def judge(report):
    failed = False
    for category in ("performance",) + JUDGED:
        score = report["categories"][category]["score"]
        shown = "none" if score is None else str(round(score * 100))
        print(f"{category}: {shown}")
        if category == "performance":
            if score is None:
                print("\n".join(unscored(report, category)))
            continue
        if score is None or score < 1:
            failed = True
            print("\n".join(failing_audits(report, category)))
    return not failed


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: lighthouse.py SERVE_WEB")
    zip_path = from_make("VEMTOR_WEB_ZIP")
    lighthouse = from_make("VEMTOR_LIGHTHOUSE")
    with tempfile.TemporaryDirectory() as files:
        folder = os.path.join(files, "page")
        with zipfile.ZipFile(zip_path) as archive:
            archive.extractall(folder)
        server, address = start_server(sys.argv[1], folder)
        try:
            report = audit(lighthouse, address, files, str(os.getpid()))
        finally:
            server.terminate()
            server.wait()
    sys.exit(0 if judge(report) else 1)


if __name__ == "__main__":
    main()
