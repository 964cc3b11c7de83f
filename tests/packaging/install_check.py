#!/usr/bin/env python3
"""Starts an installed program the way a user's menu does and checks what it leaves behind.

    install_check.py --build BUILD_DIR     install the build into a temporary prefix first
    install_check.py --prefix PREFIX       use a program already installed there (a package: /usr)

From a fresh home under a private Xvfb: the first start prepares the user's data folder with
the default gateway list and pictures and finishes its start-up there; a second start hands over
and ends while the first keeps running; closing the main window writes the settings into the
user's configuration folder, never beside the program; the home holds nothing else of ours.
Prints "N passed, N failed"; exits 1 on any failure, 77 when Xvfb or python3-xlib is missing.
"""

import argparse
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
import time

try:
    from Xlib import X, Xatom, display as xdisplay, protocol
except ImportError:
    print("skipped: python3-xlib is not installed")
    sys.exit(77)

results = []


def check(ok, what, detail=""):
    results.append(ok)
    print(("ok      " if ok else "FAILED  ") + what + ("" if ok or not detail else f"\n        {detail}"))
    return ok


def free_display():
    for n in range(120, 250):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
            return f":{n}"
    sys.exit("install_check: no free X display number")


class Xserver:
    def __init__(self):
        self.name = free_display()
        self.proc = subprocess.Popen(["Xvfb", self.name, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 15
        while True:
            try:
                self.dpy = xdisplay.Display(self.name)
                return
            except Exception:
                if time.monotonic() > deadline or self.proc.poll() is not None:
                    self.stop()
                    sys.exit("install_check: Xvfb did not start")
                time.sleep(0.05)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(5)

    def window_named(self, part):
        def walk(w):
            try:
                name = w.get_wm_name() or ""
                if isinstance(name, bytes):
                    name = name.decode("latin-1")
                if part in name and w.get_attributes().map_state == X.IsViewable:
                    return w
                for child in w.query_tree().children:
                    found = walk(child)
                    if found:
                        return found
            except Exception:
                pass
            return None
        return walk(self.dpy.screen().root)

    def close(self, window):
        """What a window manager's close button sends."""
        protocols = self.dpy.intern_atom("WM_PROTOCOLS")
        delete = self.dpy.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                             data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(event)
        self.dpy.flush()


class Program:
    def __init__(self, argv, env, log):
        self.log = log
        self.file = open(log, "wb")
        self.proc = subprocess.Popen(argv, env=env, stdout=self.file, stderr=subprocess.STDOUT, cwd="/")

    def output(self):
        with open(self.log, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def wait_for(self, text, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.output():
                return True
            if self.proc.poll() is not None:
                return text in self.output()
            time.sleep(0.1)
        return False

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.file.close()


def files_below(folder):
    found = set()
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            found.add(os.path.relpath(os.path.join(root, name), folder))
    return found


def main():
    parser = argparse.ArgumentParser()
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--build", help="build folder to install into a temporary prefix")
    where.add_argument("--prefix", help="prefix the program is installed in")
    parser.add_argument("--timeout", type=float, default=90)
    args = parser.parse_args()

    if not shutil.which("Xvfb"):
        print("skipped: Xvfb is not installed")
        return 77

    work = tempfile.mkdtemp(prefix="boxvisor-install-check-")
    try:
        if args.build:
            prefix = os.path.join(work, "prefix")
            subprocess.run(["cmake", "--install", args.build, "--prefix", prefix], check=True,
                           stdout=subprocess.DEVNULL)
        else:
            prefix = args.prefix
        launcher = os.path.join(prefix, "bin", "boxvisor")
        program_dir = os.path.join(prefix, "lib", "boxvisor")
        defaults = os.path.join(prefix, "share", "boxvisor", "defaults")
        for path in (launcher, os.path.join(program_dir, "boxvisor"), os.path.join(defaults, "SMSProvider.txt"),
                     os.path.join(prefix, "share", "applications", "org.boxvisor.Boxvisor.desktop"),
                     os.path.join(prefix, "share", "metainfo", "org.boxvisor.Boxvisor.metainfo.xml"),
                     os.path.join(prefix, "share", "icons", "hicolor", "48x48", "apps", "org.boxvisor.Boxvisor.png")):
            check(os.path.exists(path), f"installed: {os.path.relpath(path, prefix)}")
        program_files_before = files_below(program_dir)

        home = os.path.join(work, "home")
        runtime = os.path.join(work, "run")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        xs = Xserver()
        env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "QT_", "DBUS_"))}
        env.update(HOME=home, XDG_RUNTIME_DIR=runtime, DISPLAY=xs.name, QT_QPA_PLATFORM="xcb",
                   QT_LOGGING_RULES="boxvisor.app.info=true")
        first = second = None
        try:
            first = Program([launcher], env, os.path.join(work, "first.log"))
            started = first.wait_for("start-up done", args.timeout)
            check(started, "first start from the menu finishes its start-up", first.output()[-2000:])

            data = os.path.join(home, ".local", "share", "Boxvisor")
            check(filecmp.cmp(os.path.join(defaults, "SMSProvider.txt"), os.path.join(data, "SMSProvider.txt"),
                              shallow=False), "the data folder got the default gateway list")
            pictures = sorted(os.listdir(os.path.join(defaults, "Logos")))
            check(os.path.isdir(os.path.join(data, "Logos")) and
                  sorted(os.listdir(os.path.join(data, "Logos"))) == pictures, "and the default pictures",
                  str(pictures))

            second = Program([launcher], env, os.path.join(work, "second.log"))
            try:
                second.proc.wait(30)
                ended = True
            except subprocess.TimeoutExpired:
                ended = False
            check(ended and second.proc.returncode == 0, "a second start hands over and ends", second.output())
            check(first.proc.poll() is None, "while the first one keeps running")
            check("LISTEN" not in second.output() and "start-up done" not in second.output(),
                  "the second start did not start up", second.output())

            main_window = None
            deadline = time.monotonic() + 15
            while not main_window and time.monotonic() < deadline:
                main_window = xs.window_named("++ Boxvisor")
                time.sleep(0.2)
            if check(main_window is not None, "the main window is on the screen"):
                xs.close(main_window)
                try:
                    first.proc.wait(30)
                    closed = True
                except subprocess.TimeoutExpired:
                    closed = False
                check(closed and first.proc.returncode == 0, "closing the main window ends the program",
                      first.output()[-2000:])

            settings = os.path.join(home, ".config", "Boxvisor", "Boxvisor.ini")
            check(os.path.isfile(settings), "the settings are in the user's configuration folder")
            check(files_below(program_dir) == program_files_before, "nothing was written beside the program",
                  str(files_below(program_dir) - program_files_before))
            ours = {".local", ".local/share", ".local/share/Boxvisor", ".config", ".config/Boxvisor",
                    ".config/Boxvisor/Boxvisor.ini"}
            extra = {p for p in files_below(home)
                     if p not in ours and not p.startswith(".local/share/Boxvisor/")
                     and not p.startswith(".cache")}
            check(not extra, "the home holds nothing else of ours", str(sorted(extra)))
        finally:
            for p in (first, second):
                if p:
                    p.stop()
            xs.stop()
    finally:
        shutil.rmtree(work, ignore_errors=True)

    failed = results.count(False)
    print(f"{len(results) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
