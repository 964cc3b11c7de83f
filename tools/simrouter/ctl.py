#!/usr/bin/env python3
"""Sends one command to a running simulated router and prints its answer.
   tools/simrouter/ctl.py script answered 0301234567 801797
   tools/simrouter/ctl.py ring 0301234567 801797
The control address comes from $SIMROUTER_CONTROL (default 127.0.0.1:11013)."""
import os
import socket
import sys

host, _, port = os.environ.get("SIMROUTER_CONTROL", "127.0.0.1:11013").partition(":")
if len(sys.argv) < 2:
    print(__doc__, file=sys.stderr)
    sys.exit(2)
with socket.create_connection((host, int(port)), timeout=10) as s:
    s.sendall((" ".join(sys.argv[1:]) + "\n").encode())
    answer = b""
    while not answer.endswith(b"\n"):
        chunk = s.recv(4096)
        if not chunk:
            break
        answer += chunk
print(answer.decode().strip())
