"""Simulated SMS centres behind the simulated ISDN exchange.

An outgoing data call to a configured number reaches one of these once its B3 connection is
up: a UCP centre (operation 51 submissions, answered with real result frames) or a TAP paging
service (wake-up, login, checksummed blocks). Each sees the bytes of every DATA_B3_REQ and
returns the answers to send back as DATA_B3_IND; the exchange adds delays, splits and clearing.

Options (key=value) a test can set for a number:
  busy=1 noanswer=1      the called side is busy / does not answer (no B3 connection at all)
  delay=MS               every answer goes out MS milliseconds late
  silent=1               never answers
  split=1                every answer comes in two data blocks
  nostx=1                UCP: answers without the leading STX
  answers=N              gives only its first N answers, then falls silent
  nack=EC[:TEXT]         UCP: answers every submission negatively ("_" in TEXT is a blank)
  login=ID               TAP: the login (ID and password) it accepts; others get NAK
  refuse=1               TAP: refuses every login (NAK)
  eot=1                  TAP: ends the session (ESC EOT CR) instead of accepting the login
  burst=1                TAP: welcome, ACK and go-ahead in one data block
  id_after=N             TAP: asks for the login after the N-th wake-up CR (default 1)
  rs=1                   TAP: abandons every block (RS)
  charge=N               the network reports N charge units once the data connection is up
  clear_after=N          the network clears the call after N data blocks from the caller
"""

import time

STX, ETX, EOT, ACK, NAK, RS, ESC, CR = b"\x02", b"\x03", b"\x04", b"\x06", b"\x15", b"\x1e", b"\x1b", b"\r"


def parse_options(words):
    options = {}
    for word in words:
        key, _, value = word.partition("=")
        options[key.strip().lower()] = value if value else "1"
    return options


def ucp_frame(trn, o_r, ot, fields):
    """A UCP frame, STX to ETX; fields each get a trailing '/'. trn is kept as given text."""
    data = "".join(f + "/" for f in fields)
    body = "%s/%05d/%s/%s/" % (trn, len(trn) + 1 + 5 + 1 + len(o_r) + 1 + len(ot) + 1 + len(data) + 2,
                               o_r, ot) + data
    checksum = "%02X" % (sum(body.encode("latin-1")) & 0xFF)
    return STX + (body + checksum).encode("latin-1") + ETX


def tap_checksum(block):
    total = sum(b & 0x7F for b in block)
    return bytes(0x30 + ((total >> shift) & 0xF) for shift in (8, 4, 0))


class UcpCentre:
    kind = "ucp"

    def __init__(self, options, record):
        self.options = options
        self.record = record
        self.buffer = bytearray()

    def connected(self):
        return []

    def feed(self, data):
        self.buffer += data
        answers = []
        while True:
            stx = self.buffer.find(STX)
            if stx < 0:
                self.buffer.clear()       # noise without a frame start is dropped
                break
            etx = self.buffer.find(ETX, stx)
            if etx < 0:
                del self.buffer[:stx]
                break
            body = bytes(self.buffer[stx + 1:etx])
            del self.buffer[:etx + 1]
            answer = self.answer(body)
            if answer:
                answers.append(answer)
        if self.options.get("nostx"):
            answers = [a[1:] if a.startswith(STX) else a for a in answers]
        return answers

    def nack(self, trn, code, text):
        return ucp_frame(trn, "R", "51", ["N", "%02d" % code, text])

    def answer(self, body):
        text = body.decode("latin-1")
        trn = text.split("/", 1)[0]
        if not (trn.isdigit() and 2 <= len(trn) <= 3):
            trn = "00"
        entry = {"protocol": "ucp", "trn": trn, "raw": text, "ok": False}
        fields = text[:-2].split("/") if len(text) >= 2 else []
        if len(fields) < 5 or not fields[1].isdigit() or int(fields[1]) != len(body):
            entry["error"] = "length"
            self.record(entry)
            return self.nack(trn, 2, " Syntax error")
        if "%02X" % (sum(body[:-2]) & 0xFF) != text[-2:]:
            entry["error"] = "checksum"
            self.record(entry)
            return self.nack(trn, 1, " Checksum error")
        if fields[2] != "O":
            entry["error"] = "not an operation"
            self.record(entry)
            return self.nack(trn, 2, " Syntax error")
        if fields[3] != "51":
            entry["error"] = "operation %s" % fields[3]
            self.record(entry)
            return self.nack(trn, 3, " Operation not supported by system")
        data = fields[4:]
        # Every field ends with "/", so the split leaves one empty string behind the last.
        if len(data) != 34 or data[-1] != "":
            entry["error"] = "field count %d" % (len(data) - 1)
            self.record(entry)
            return self.nack(trn, 2, " Syntax error")
        adc, oadc, scts, mt, msg, mms = data[0], data[1], data[14], data[18], data[20], data[21]
        try:
            message = bytes.fromhex(msg).decode("latin-1")
        except ValueError:
            entry["error"] = "message not hex"
            self.record(entry)
            return self.nack(trn, 2, " Syntax error")
        if not adc.isdigit():
            entry["error"] = "recipient"
            self.record(entry)
            return self.nack(trn, 6, " AdC invalid")
        entry.update({"ok": True, "recipient": adc, "originator": oadc, "scts": scts, "mt": mt,
                      "text": message, "mms": mms})
        self.record(entry)
        if "nack" in self.options:
            code, _, reason = self.options["nack"].partition(":")
            return self.nack(trn, int(code), " " + (reason.replace("_", " ") or "Not accepted"))
        stamp = time.strftime("%d%m%y%H%M%S")
        return ucp_frame(trn, "R", "51", ["A", "", "%s:%s" % (adc, stamp)])


class TapService:
    kind = "tap"

    def __init__(self, options, record):
        self.options = options
        self.record = record
        self.buffer = bytearray()
        self.state = "wake"
        self.wake_ups = 0
        self.end = False                 # the exchange clears the call after the answers

    def connected(self):
        return []

    def feed(self, data):
        self.buffer += data
        answers = []
        while True:
            answer, more = self.step()
            if answer:
                answers.append(answer)
            if not more:
                break
        return answers

    def step(self):
        """Handles what the buffer holds for the current state: (answer, look again)."""
        if self.state == "wake":
            cr = self.buffer.find(CR)
            if cr < 0:
                return None, False
            del self.buffer[:cr + 1]
            self.wake_ups += 1
            if self.wake_ups >= int(self.options.get("id_after", "1")):
                self.state = "login"
                return b"ID=\r", True
            return None, True
        if self.state == "login":
            cr = self.buffer.find(CR)
            if cr < 0:
                return None, False
            line = bytes(self.buffer[:cr])
            del self.buffer[:cr + 1]
            if not line.startswith(ESC):
                return None, True        # a late wake-up CR
            login = line[1:].decode("latin-1")
            self.record({"protocol": "tap", "login": login})
            if self.options.get("eot"):
                self.state = "done"
                self.end = True
                return b"\x1b\x04\r", False
            expected = self.options.get("login")
            if self.options.get("refuse") or (expected is not None and login != expected):
                return b"\x15\r", True
            self.state = "blocks"
            welcome = b"110 1.8\r114 Welcome to the simulated paging service\r\x06\r"
            if self.options.get("burst"):
                return welcome + b"\x1b[p\r", True
            self.pending_go_ahead = True
            return welcome, True
        if self.state == "blocks":
            if getattr(self, "pending_go_ahead", False):
                self.pending_go_ahead = False
                return b"\x1b[p\r", True
            if self.buffer.startswith(EOT + CR):
                del self.buffer[:2]
                self.state = "done"
                self.end = True
                return b"115 Goodbye\r\x1b\x04\r", False
            stx = self.buffer.find(STX)
            if stx < 0:
                return None, False
            etx = self.buffer.find(ETX, stx)
            if etx < 0 or len(self.buffer) < etx + 5:
                return None, False
            block = bytes(self.buffer[stx:etx + 1])
            checksum = bytes(self.buffer[etx + 1:etx + 4])
            del self.buffer[:etx + 5]
            fields = block[1:-1].split(CR)
            pager = fields[0].decode("latin-1")
            text = fields[1].decode("latin-1") if len(fields) > 1 else ""
            ok = tap_checksum(block) == checksum
            self.record({"protocol": "tap", "pager": pager, "text": text, "ok": ok})
            if not ok:
                return b"514 Checksum error\r\x15\r", True
            if self.options.get("rs"):
                return b"511 Invalid pager ID\r\x1e\r", True
            return b"211 Page sent\r\x06\r", True
        return None, False


def dial_digits(number):
    """The digits a number written as people write it dials; a leading "+" is "00"."""
    number = number.strip()
    digits = "".join(c for c in number if c.isdigit())
    return "00" + digits if number.startswith("+") else digits


def centres_from_gateway_list(path):
    """number -> (kind, options) for every line of a gateway list ("SMSProvider.txt")."""
    centres = {}
    with open(path, encoding="latin-1") as handle:
        for line in handle:
            fields = line.rstrip("\r\n").split(";")
            if len(fields) >= 6 and fields[5].strip().upper() in ("UCP", "TAP"):
                centres[dial_digits(fields[2])] = (fields[5].strip().lower(), {"charge": "1"})
    return centres


def make_centre(kind, options, record):
    if kind == "ucp":
        return UcpCentre(options, record)
    if kind == "tap":
        return TapService(options, record)
    return None
