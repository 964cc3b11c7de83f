#!/usr/bin/env python3
"""Simulated home router's call monitor for Boxvisor's tests and demo.

Listens on a loopback port (a high one: the router's own 1012 needs privileges) and sends every
call event, one line `dd.mm.yy HH:MM:SS;EVENT;id;...;` with CR LF, to every connected client,
as the router's call monitor does. It sends nothing on accept and reads nothing. It can send
several lines in one send or one line in two, close a client with FIN or RST, refuse
connections for a while (listener closed, as after a router restart) and stay silent.

A second loopback port takes line commands, one answer line each (JSON); see `help` or
tools/simrouter/README.md. Standard library only; one thread, one selector loop.
"""

import argparse
import json
import os
import selectors
import socket
import struct
import sys
import time

# Ready-made call sequences: lists of (event, fields) with {n} for the caller's number.
SCRIPTS = {
    # RING, CONNECT, DISCONNECT on id 0.
    "answered": [("RING", "0;{n};{own};SIP0;"), ("CONNECT", "0;10;{n};"), ("DISCONNECT", "0;42;")],
    # RING, DISCONNECT with duration 0.
    "missed": [("RING", "0;{n};{own};SIP0;"), ("DISCONNECT", "0;0;")],
    # The caller withheld the number: an empty field.
    "withheld": [("RING", "0;;{own};SIP0;"), ("DISCONNECT", "0;0;")],
    # A call made with a call-by-call prefix and a closing '#'.
    "outgoing": [("CALL", "1;11;{own};01019{n}#;SIP0;"), ("CONNECT", "1;11;01019{n};"), ("DISCONNECT", "1;30;")],
    # Two calls at once with interleaved ids.
    "two": [("RING", "0;{n};{own};SIP0;"), ("RING", "1;{n2};{own};SIP1;"), ("CONNECT", "1;11;{n2};"),
            ("CONNECT", "0;10;{n};"), ("DISCONNECT", "0;20;"), ("DISCONNECT", "1;35;")],
    # The end of a call that started before the client connected.
    "unknown": [("CONNECT", "7;10;{n};"), ("DISCONNECT", "7;15;")],
}


def stamp():
    return time.strftime("%d.%m.%y %H:%M:%S", time.localtime())


def event_line(event, fields):
    return f"{stamp()};{event};{fields}".encode() + b"\r\n"


class Router:
    def __init__(self, address, port, control_port):
        self.sel = selectors.DefaultSelector()
        self.address = address
        self.port = port
        self.listener = None
        self.clients = []
        self.accepted = 0
        self.refuse_until = 0.0
        self.sent_lines = []
        self.open_listener()
        self.control = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.control.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.control.bind((address, control_port))
        self.control.listen(8)
        self.control.setblocking(False)
        self.sel.register(self.control, selectors.EVENT_READ, ("control-listen", None))

    # ---- the call monitor's port --------------------------------------------------------

    def open_listener(self):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind((self.address, self.port))
        s.listen(16)
        s.setblocking(False)
        self.port = s.getsockname()[1]
        self.listener = s
        self.sel.register(s, selectors.EVENT_READ, ("monitor-listen", None))

    def close_listener(self):
        if self.listener:
            self.sel.unregister(self.listener)
            self.listener.close()
            self.listener = None

    def accept(self):
        conn, _ = self.listener.accept()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        conn.setblocking(False)
        self.clients.append(conn)
        self.accepted += 1
        self.sel.register(conn, selectors.EVENT_READ, ("monitor", None))

    def drop(self, conn, reset):
        if reset:
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.sel.unregister(conn)
        self.clients.remove(conn)
        conn.close()

    def broadcast(self, data):
        for conn in list(self.clients):
            try:
                conn.sendall(data)
            except OSError:
                self.drop(conn, False)

    def send_lines(self, lines, mode):
        """mode: lines (one send each), chunk (all in one send), split (each line in two sends)."""
        self.sent_lines += [line.decode().rstrip("\r\n") for line in lines]
        if mode == "chunk":
            self.broadcast(b"".join(lines))
        elif mode == "split":
            for line in lines:
                half = len(line) // 2
                self.broadcast(line[:half])
                time.sleep(0.02)
                self.broadcast(line[half:])
        else:
            for line in lines:
                self.broadcast(line)

    # ---- control --------------------------------------------------------------------------

    def command(self, words):
        if not words:
            return {"ok": False, "error": "empty"}
        name, args = words[0], words[1:]
        opts = dict(a.split("=", 1) for a in args if "=" in a)
        plain = [a for a in args if "=" not in a]
        mode = opts.get("mode", "lines")
        if name == "ping":
            return {"ok": True}
        if name == "status":
            return {"ok": True, "port": self.port, "clients": len(self.clients), "accepted": self.accepted,
                    "listening": self.listener is not None}
        if name == "line":
            # line <EVENT;id;fields...> : the time stamp is added.
            text = " ".join(plain)
            event, _, fields = text.partition(";")
            self.send_lines([event_line(event, fields)], mode)
            return {"ok": True, "clients": len(self.clients)}
        if name == "raw":
            # raw <hex bytes>: sent as they are.
            self.broadcast(bytes.fromhex("".join(plain)))
            return {"ok": True}
        if name == "ring":
            # ring <caller|-> <own> [id]
            caller = "" if not plain or plain[0] == "-" else plain[0]
            own = plain[1] if len(plain) > 1 else "801797"
            cid = plain[2] if len(plain) > 2 else "0"
            self.send_lines([event_line("RING", f"{cid};{caller};{own};SIP0;")], mode)
            return {"ok": True, "clients": len(self.clients)}
        if name in ("connect", "disconnect"):
            cid = plain[0] if plain else "0"
            fields = f"{cid};10;{plain[1] if len(plain) > 1 else ''};" if name == "connect" else f"{cid};0;"
            self.send_lines([event_line(name.upper(), fields)], mode)
            return {"ok": True}
        if name == "script":
            # script <name> [number] [own] [number2] mode=lines|chunk|split gap=ms
            if not plain or plain[0] not in SCRIPTS:
                return {"ok": False, "error": "scripts: " + ", ".join(SCRIPTS)}
            values = {"n": plain[1] if len(plain) > 1 else "0301234567",
                      "own": plain[2] if len(plain) > 2 else "801797",
                      "n2": plain[3] if len(plain) > 3 else "0407654321"}
            lines = [event_line(e, f.format(**values)) for e, f in SCRIPTS[plain[0]]]
            gap = int(opts.get("gap", "0")) / 1000.0
            if gap and mode == "lines":
                for line in lines:
                    self.send_lines([line], mode)
                    time.sleep(gap)
            else:
                self.send_lines(lines, mode)
            return {"ok": True, "lines": len(lines), "clients": len(self.clients)}
        if name in ("fin", "rst"):
            count = len(self.clients)
            for conn in list(self.clients):
                self.drop(conn, name == "rst")
            return {"ok": True, "closed": count}
        if name == "refuse":
            # refuse <ms>: the port refuses connections for that long (0: until "accept").
            ms = int(plain[0]) if plain else 0
            for conn in list(self.clients):
                self.drop(conn, True)
            self.close_listener()
            self.refuse_until = time.monotonic() + ms / 1000.0 if ms else float("inf")
            return {"ok": True}
        if name == "accept":
            self.refuse_until = 0.0
            if not self.listener:
                self.open_listener()
            return {"ok": True}
        if name == "sent":
            return {"ok": True, "lines": self.sent_lines}
        if name == "help":
            return {"ok": True, "commands": ["ping", "status", "line EVENT;id;...", "raw HEX", "ring CALLER|- [OWN] [ID]",
                                             "connect ID [NUMBER]", "disconnect ID",
                                             "script NAME [N] [OWN] [N2] mode=lines|chunk|split gap=MS",
                                             "fin", "rst", "refuse [MS]", "accept", "sent", "quit"],
                    "scripts": list(SCRIPTS)}
        if name == "quit":
            raise SystemExit(0)
        return {"ok": False, "error": f"unknown command {name}"}

    def run(self, exit_with_stdin):
        buffers = {}
        if exit_with_stdin:
            self.sel.register(sys.stdin, selectors.EVENT_READ, ("stdin", None))
        while True:
            timeout = None
            if self.refuse_until and self.refuse_until != float("inf"):
                timeout = max(0.0, self.refuse_until - time.monotonic())
            for key, _ in self.sel.select(timeout):
                kind = key.data[0]
                if kind == "monitor-listen":
                    self.accept()
                elif kind == "control-listen":
                    conn, _ = self.control.accept()
                    conn.setblocking(False)
                    buffers[conn] = b""
                    self.sel.register(conn, selectors.EVENT_READ, ("control", None))
                elif kind == "monitor":
                    # A client has nothing to say; a read of nothing means it left.
                    try:
                        data = key.fileobj.recv(4096)
                    except OSError:
                        data = b""
                    if not data:
                        self.drop(key.fileobj, False)
                elif kind == "stdin":
                    if not sys.stdin.buffer.read1(4096):
                        return
                else:
                    conn = key.fileobj
                    try:
                        data = conn.recv(4096)
                    except OSError:
                        data = b""
                    if not data:
                        self.sel.unregister(conn)
                        conn.close()
                        buffers.pop(conn, None)
                        continue
                    buffers[conn] += data
                    while b"\n" in buffers[conn]:
                        line, buffers[conn] = buffers[conn].split(b"\n", 1)
                        try:
                            answer = self.command(line.decode().split())
                        except SystemExit:
                            conn.sendall(b'{"ok": true}\n')
                            raise
                        except Exception as error:  # a bad command answers, never ends the router
                            answer = {"ok": False, "error": str(error)}
                        conn.sendall(json.dumps(answer).encode() + b"\n")
            if self.refuse_until and time.monotonic() >= self.refuse_until:
                self.refuse_until = 0.0
                self.open_listener()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=11012, help="call monitor port (0: any free one)")
    parser.add_argument("--control-port", type=int, default=11013, help="control port (0: any free one)")
    parser.add_argument("--ready-file", help="write {monitor_port, control_port, pid} here once listening")
    parser.add_argument("--exit-with-stdin", action="store_true", help="end when standard input closes")
    args = parser.parse_args()
    router = Router(args.address, args.port, args.control_port)
    control_port = router.control.getsockname()[1]
    info = {"monitor_port": router.port, "control_port": control_port, "pid": os.getpid()}
    if args.ready_file:
        tmp = args.ready_file + ".tmp"
        with open(tmp, "w") as f:
            json.dump(info, f)
        os.replace(tmp, args.ready_file)
    print(f"simrouter ready monitor_port={router.port} control_port={control_port}", flush=True)
    try:
        router.run(args.exit_with_stdin)
    except (SystemExit, KeyboardInterrupt):
        pass


if __name__ == "__main__":
    main()
