#!/usr/bin/python3
"""A throwaway IMAP mailbox for the demo: Debian's dovecot on a loopback address.

  simmail.py serve --info-file F [--address 127.0.0.5]
      Makes a test CA and a server certificate, a maildir and a private dovecot
      configuration in a fresh folder below /tmp (dovecot's socket paths must stay
      short), starts dovecot in the foreground (IMAP 14143, IMAPS 14993), writes F
      (JSON: address, ports, user, password, maildir, ca) once the server accepts
      (and copies the CA certificate to --ca-copy), and stops dovecot and removes the folder on SIGTERM or SIGINT.  Needs root:
      dovecot drops to its own users.
  simmail.py send --info-file F [--from X] [--subject Y] [--body Z | --file MAIL]
      Drops one mail into the maildir, as a delivery agent does; the program
      watching the mailbox hears of it within a second.  Subject and names may
      hold any letters: they are sent as RFC 2047 words.
"""

import argparse
import email.message
import email.utils
import json
import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

USER = "demo@boxvisor.test"
PASSWORD = "demo"
IMAP_PORT = 14143
IMAPS_PORT = 14993


def run(args, cwd):
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_certificates(tls, address):
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1"]
    run(["openssl", "req", "-x509", "-new", "-nodes", *ec, "-keyout", "ca.key", "-out", "ca.pem",
         "-days", "30", "-subj", "/CN=Boxvisor Demo Mail CA",
         "-addext", "basicConstraints=critical,CA:TRUE",
         "-addext", "keyUsage=critical,keyCertSign,cRLSign"], tls)
    run(["openssl", "req", "-new", "-nodes", *ec, "-keyout", "server.key", "-out", "server.csr",
         "-subj", "/CN=" + address], tls)
    with open(os.path.join(tls, "ext.cnf"), "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\nsubjectAltName=IP:%s,DNS:localhost\n" % address)
    run(["openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
         "-CAcreateserial", "-out", "server.pem", "-days", "30", "-extfile", "ext.cnf"], tls)


def config(d, address):
    return f"""instance_name = boxvisor-demo-mail
base_dir = {d}/run
state_dir = {d}/state
log_path = {d}/log/dovecot.log
info_log_path = {d}/log/dovecot.log
protocols = imap
listen = {address}
ssl = yes
ssl_cert = <{d}/tls/server.pem
ssl_key = <{d}/tls/server.key
disable_plaintext_auth = no
auth_mechanisms = plain login
passdb {{
  driver = passwd-file
  args = scheme=PLAIN {d}/passwd
}}
userdb {{
  driver = static
  args = uid=nobody gid=nogroup home={d}/mail/%u
}}
mail_location = maildir:~/Maildir
mail_fsync = never
service imap-login {{
  inet_listener imap {{
    address = {address}
    port = {IMAP_PORT}
  }}
  inet_listener imaps {{
    address = {address}
    port = {IMAPS_PORT}
    ssl = yes
  }}
}}
"""


def accepts(address, port):
    try:
        with socket.create_connection((address, port), timeout=0.5):
            return True
    except OSError:
        return False


def chown_nobody(path):
    try:
        pw = pwd.getpwnam("nobody")
        os.chown(path, pw.pw_uid, pw.pw_gid)
    except (KeyError, PermissionError):
        pass


def serve(args):
    dovecot = shutil.which("dovecot") or "/usr/sbin/dovecot"
    if not os.access(dovecot, os.X_OK):
        sys.exit("dovecot is not installed (Debian package dovecot-imapd)")
    d = tempfile.mkdtemp(prefix="dc", dir="/tmp")
    os.chmod(d, 0o755)  # dovecot's auth process (another user) must reach the files
    proc = None

    # The handler only asks dovecot to end; the main line waits for it and cleans up.
    def on_signal(*_):
        if proc is None:
            raise KeyboardInterrupt
        if proc.poll() is None:
            proc.terminate()

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    code = 0
    try:
        for sub in ("tls", "run", "state", "log"):
            os.makedirs(os.path.join(d, sub))
        maildir = os.path.join(d, "mail", USER, "Maildir")
        for sub in ("cur", "new", "tmp"):
            os.makedirs(os.path.join(maildir, sub))
        for path, _, _ in os.walk(os.path.join(d, "mail")):
            chown_nobody(path)
        make_certificates(os.path.join(d, "tls"), args.address)
        with open(os.path.join(d, "passwd"), "w") as f:
            f.write(f"{USER}:{{PLAIN}}{PASSWORD}::::::\n")
        with open(os.path.join(d, "dovecot.conf"), "w") as f:
            f.write(config(d, args.address))
        proc = subprocess.Popen([dovecot, "-F", "-c", os.path.join(d, "dovecot.conf")])
        deadline = time.monotonic() + 20
        while not accepts(args.address, IMAPS_PORT):
            if proc.poll() is not None or time.monotonic() > deadline:
                with open(os.path.join(d, "log", "dovecot.log"), errors="replace") as log:
                    sys.stderr.write(log.read())
                raise RuntimeError("dovecot did not start on " + args.address)
            time.sleep(0.05)
        info = {"address": args.address, "imap_port": IMAP_PORT, "imaps_port": IMAPS_PORT,
                "user": USER, "password": PASSWORD, "maildir": maildir,
                "ca": os.path.join(d, "tls", "ca.pem")}
        tmp = args.info_file + ".tmp"
        with open(tmp, "w") as f:
            json.dump(info, f)
        os.chmod(tmp, 0o644)
        os.replace(tmp, args.info_file)
        if args.ca_copy:
            shutil.copyfile(os.path.join(d, "tls", "ca.pem"), args.ca_copy)
            os.chmod(args.ca_copy, 0o644)
        print("mailbox %s on imaps://%s:%d" % (USER, args.address, IMAPS_PORT), flush=True)
        proc.wait()
    except KeyboardInterrupt:
        pass
    except Exception as e:  # report, clean up, fail
        print("simmail: %s" % e, file=sys.stderr)
        code = 1
    finally:
        if proc and proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(15)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        shutil.rmtree(d, ignore_errors=True)
        try:
            os.remove(args.info_file)
        except OSError:
            pass
    sys.exit(code)


def send(args):
    with open(args.info_file) as f:
        info = json.load(f)
    if args.file:
        with open(args.file, "rb") as f:
            data = f.read().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
    else:
        msg = email.message.EmailMessage()
        msg["From"] = args.sender
        msg["To"] = info["user"]
        msg["Subject"] = args.subject
        msg["Date"] = email.utils.formatdate(localtime=True)
        msg["Message-ID"] = email.utils.make_msgid(domain="boxvisor.test")
        msg.set_content(args.body.replace("\\n", "\n"))
        data = msg.as_bytes(policy=msg.policy.clone(linesep="\r\n"))
    maildir = info["maildir"]
    name = "%d.M%dP%d.simmail" % (time.time(), time.monotonic_ns() % 1000000, os.getpid())
    tmp = os.path.join(maildir, "tmp", name)
    with open(tmp, "wb") as f:
        f.write(data)
    chown_nobody(tmp)
    os.rename(tmp, os.path.join(maildir, "new", name))
    print("delivered %d bytes to %s" % (len(data), info["user"]))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default_info = os.path.join(here, "..", "..", "build", "demo-run", "mailbox.json")
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = p.add_subparsers(dest="command", required=True)
    s = sub.add_parser("serve")
    s.add_argument("--address", default="127.0.0.5")
    s.add_argument("--info-file", default=default_info)
    s.add_argument("--ca-copy", help="also copy the test CA's certificate (PEM) here")
    m = sub.add_parser("send")
    m.add_argument("--info-file", default=default_info)
    m.add_argument("--from", dest="sender", default="Anna Becker <anna@example.org>")
    m.add_argument("--subject", default="Grüße aus Köln")
    m.add_argument("--body", default="Hallo,\\nbis heute Abend!")
    m.add_argument("--file", help="a whole mail (headers and body) to deliver as it is")
    args = p.parse_args()
    serve(args) if args.command == "serve" else send(args)


if __name__ == "__main__":
    main()
