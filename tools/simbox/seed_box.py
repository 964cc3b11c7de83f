#!/usr/bin/python3
"""Fills a simulated box's folders with what a real box holds, for the demo.

Channel lists: a real settings package (services and user bouquets, copied byte for byte from
tests/fixtures/enigma1) plus the "bouquets" file the box would write for those user bouquets.
Timer list and recordings list: written in the box's own layout (CR LF, box-style service
references, "<channel>/<title>" descriptions) on channels of that package, with start times
around the moment of seeding so that the timer window shows coming and finished timers.
Recordings: a few small MPEG transport stream files, one of them split into two parts the way
the box splits long recordings.

Only missing files are written, so what the program stored on the box survives a restart;
delete the box folder for a fresh box.

Usage: seed_box.py <box root folder>
       seed_box.py --bouquets    (prints the bouquets file made of the package's user bouquets)
"""

import os
import shutil
import sys
import time

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PACKAGE = os.path.join(TOP, "tests", "fixtures", "enigma1", "settings-packages", "e2se-seeds_enigma_1")
ENIGMA = "var/tuxbox/config/enigma"
MOVIES = "hdd/movie"

# Copied as they are: the box keeps its channel lists in these files.
PACKAGE_FILES = (
    "services", "services.locked",
    "userbouquets.tv.epl", "userbouquets.radio.epl",
    "userbouquet.dbe01.tv", "userbouquet.dbe02.tv", "userbouquet.dbe03.tv", "userbouquet.dbe04.tv",
    "userbouquet.dbe01.radio", "userbouquet.dbe02.radio", "userbouquet.dbe03.radio",
)
# The user bouquets the "bouquets" file is made of, in the order the box lists them.
BOUQUET_FILES = (
    "userbouquet.dbe02.tv", "userbouquet.dbe01.tv", "userbouquet.dbe03.tv", "userbouquet.dbe04.tv",
    "userbouquet.dbe02.radio", "userbouquet.dbe03.radio", "userbouquet.dbe01.radio",
)

# Timer flags as the box stores them in #TYPE.
RECORD_DVR_WAITING = 4 | 8 | 32          # 44
SWITCH_WAITING = 2 | 32                  # 34
RECORD_DVR_FINISHED = 4 | 8 | 256        # 268
REPEATING = 262144
MONDAY_TO_FRIDAY = 1048576 | 2097152 | 4194304 | 8388608 | 16777216
PLAYLIST_ENTRY_BOUND_FILE = 16385

TS_PACKET = b"\x47\x1f\xff\x10" + b"\xff" * 184   # an MPEG-TS null packet


def read_services(data: bytes) -> dict:
    """(sid, tsid, onid, namespace) -> (name bytes, type) from a services file."""
    lines = data.split(b"\n")
    services = {}
    i = lines.index(b"services") + 1
    while i + 2 < len(lines) and lines[i] != b"end":
        key = lines[i].split(b":")
        services.setdefault((int(key[0], 16), int(key[2], 16), int(key[3], 16), int(key[1], 16)),
                            (lines[i + 1], int(key[4])))
        i += 3
    return services


def user_bouquet(data: bytes):
    """Name and references (type, sid, tsid, onid, namespace) of a user bouquet. Markers and
    stream addresses are left out: the box's bouquets file holds only services it received."""
    name, refs = b"", []
    for line in data.replace(b"\r\n", b"\n").split(b"\n"):
        if line.startswith(b"#NAME "):
            name = line[6:]
        elif line.startswith(b"#SERVICE: 1:0:"):
            f = line[len(b"#SERVICE: "):].split(b":")
            ref = tuple(int(x, 16) for x in f[2:7])
            if ref[1] != 0 and not b"".join(f[10:]):
                refs.append(ref)
    return name, refs


def bouquets_file(package: str) -> bytes:
    """The box's bouquets file for the package's user bouquets."""
    out = [b"eDVB bouquets /2/", b"bouquets"]
    for number, file in enumerate(BOUQUET_FILES):
        with open(os.path.join(package, file), "rb") as f:
            name, refs = user_bouquet(f.read())
        out += [str(number).encode(), name]
        for stype, sid, tsid, onid, ns in refs:
            out.append(b"%04x:%08x:%04x:%04x:%d" % (sid, ns, tsid, onid, stype))
        out.append(b"/")
    out += [b"end", b"Have a lot of fun!", b""]
    return b"\n".join(out)


def reference(key, stype, path=""):
    sid, tsid, onid, ns = key
    return "1:0:%x:%x:%x:%x:%x:0:0:0:%s" % (stype, sid, tsid, onid, ns, path)


def epl(name: str, records) -> bytes:
    lines = ["#NAME " + name] + [line for record in records for line in record]
    return "".join(line + "\r\n" for line in lines).encode("utf-8")


def timer_list(services: dict, now: float) -> bytes:
    hour = int(now // 3600 * 3600)
    day = 86400
    # channel, title, type, begin, duration, event id (None: web-interface timer without one)
    timers = [
        ((0x4331, 0x300C, 0x13E, 0x820000), "Tagesschau", RECORD_DVR_WAITING, hour + 2 * 3600, 1800, 0x2F1A),
        ((0xD49, 0x1450, 0x13E, 0x820000), "Telegiornale", RECORD_DVR_WAITING, hour + day + 3600, 2100, 0x1D07),
        ((0x85, 0x3264, 0x13E, 0x820000), "Die Küchenschlacht", RECORD_DVR_WAITING, hour + 5 * 3600, 2700, None),
        ((0x7A, 0x4B0, 0x110, 0x820000), "Striscia la notizia", SWITCH_WAITING, hour + 3 * 3600 + 600, 60, 0x0411),
        ((0x4332, 0x300C, 0x13E, 0x820000), "Sportpanorama",
         RECORD_DVR_WAITING | REPEATING | MONDAY_TO_FRIDAY, hour + 4 * 3600, 3600, None),
        ((0x84, 0x3264, 0x13E, 0x820000), "Tatort", RECORD_DVR_FINISHED, hour - day - 2 * 3600, 5400, 0x6A2C),
    ]
    records = []
    for key, title, flags, begin, duration, event in timers:
        name, stype = services[key]
        record = ["#SERVICE: " + reference(key, stype),
                  "#DESCRIPTION: %s/%s" % (name.decode("utf-8"), title)]
        if flags & REPEATING:
            record.append("#LAST_ACTIVATION %d" % (begin - day))
        elif event is not None:
            record.append("#EVENT_ID %d" % event)
        record += ["#TYPE %d" % flags, "#TIME_BEGIN %d" % begin, "#DURATION %d" % duration]
        records.append(record)
    return epl("Timerliste", records)


# channel, title, sizes of the recording's files (a second size: the box split the recording)
RECORDINGS = [
    ((0x4331, 0x300C, 0x13E, 0x820000), "Tagesschau", (1128 * 188, 236 * 188)),
    ((0x84, 0x3264, 0x13E, 0x820000), "Tatort", (2040 * 188,)),
    ((0xD4A, 0x1450, 0x13E, 0x820000), "Voyager", (640 * 188,)),
]


def recordings(services: dict):
    """The recordings list and {file name: size} of the recording files."""
    records, files = [], {}
    for key, title, sizes in RECORDINGS:
        name, stype = services[key]
        file = "%s - %s.ts" % (name.decode("utf-8"), title)
        path = "/hdd/movie/" + file
        # The box writes odd service types as 1 in a recording's reference.
        records.append(["#SERVICE: " + reference(key, 1 if stype % 2 else stype, path),
                        "#DESCRIPTION: " + title, "#TYPE %d" % PLAYLIST_ENTRY_BOUND_FILE, path])
        for part, size in enumerate(sizes):
            files[file + ("" if part == 0 else ".%03d" % part)] = size
    return epl("Aufgenommene Filme", records), files


def write_missing(path: str, data: bytes):
    if not os.path.exists(path):
        with open(path, "wb") as f:
            f.write(data)


def seed(root: str, now: float = None):
    now = time.time() if now is None else now
    enigma = os.path.join(root, ENIGMA)
    movies = os.path.join(root, MOVIES)
    os.makedirs(enigma, exist_ok=True)
    os.makedirs(movies, exist_ok=True)
    for file in PACKAGE_FILES:
        if not os.path.exists(os.path.join(enigma, file)):
            shutil.copyfile(os.path.join(PACKAGE, file), os.path.join(enigma, file))
    with open(os.path.join(PACKAGE, "services"), "rb") as f:
        services = read_services(f.read())
    write_missing(os.path.join(enigma, "bouquets"), bouquets_file(PACKAGE))
    write_missing(os.path.join(enigma, "timer.epl"), timer_list(services, now))
    listing, files = recordings(services)
    write_missing(os.path.join(movies, "recordings.epl"), listing)
    for file, size in files.items():
        write_missing(os.path.join(movies, file), TS_PACKET * (size // len(TS_PACKET)))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    if sys.argv[1] == "--bouquets":
        sys.stdout.buffer.write(bouquets_file(PACKAGE))
    else:
        seed(sys.argv[1])
