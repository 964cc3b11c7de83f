#!/usr/bin/env python3
"""Guide files for the planner of a demo start folder.

Writes into <start folder>/BoxPlanner/:
- the pay-TV operator's movie and erotic guide of a month ("mguide_d_s_MM_03.txt",
  "eguide_d_s_MM_03.txt"): every channel on every day, seven-line blocks ordered by broadcast
  time, Windows-1252 with CR LF, as the operator published them;
- with --box, "week.xml": an XMLTV week from today for the first channels of the simulated box's
  bouquets, named as the box names them, so that the planner's XMLTV button finds them in the
  channel settings that "Create Service" builds from that box.

Guide files that exist are left alone (put real ones there to see them instead); the XMLTV week
is written anew on another day. Seeded, so the same month gives the same guide files.

Usage: make_guides.py <start folder> [--month YYYY-MM] [--box <simulated box root>]
"""

import argparse
import calendar
import datetime
import os
import random
import sys

MOVIE_CHANNELS = ["PREMIERE START", "PREMIERE 1", "PREMIERE 3", "PREMIERE 4", "PREMIERE 5", "PREMIERE 6",
                  "PREMIERE 7", "PREMIERE NOSTALGIE", "HEIMATKANAL", "STUDIO UNIVERSAL", "PREMIERE KRIMI",
                  "13TH STREET"]
EROTIC_CHANNELS = ["BEATE-UHSE.TV", "PREMIERE START"]

FIRST = ["Die Rückkehr", "Das Geheimnis", "Der letzte Sommer", "Die Nacht", "Der Fremde", "Das Erbe",
         "Die Spur", "Der Schwur", "Die Insel", "Das Versprechen", "Der Zeuge", "Die Flucht"]
SECOND = ["von Falkenau", "am Fluss", "im Nebel", "der Wölfe", "aus dem Süden", "ohne Namen",
          "des Kapitäns", "von Montreux", "im Schnee", "der Schwestern", "am Ende der Straße"]
GENRES = ["Drama", "Komödie", "Krimi", "Thriller", "Abenteuer", "Western", "Heimatfilm", "Science-Fiction"]
COUNTRIES = ["D", "USA", "F", "GB", "I", "A", "CH"]
NAMES = ["Anna Berger", "Jörg Müller", "Ursula Weiß", "Götz Schäfer", "Marie Dubois", "Tom Baker",
         "Lena Hofer", "Paolo Rossi", "Sven Köhler", "Claire Martin"]
PLOTS = ["Eine Familie muss sich nach Jahren wieder zusammenraufen.",
         "Ein Kommissar ermittelt in einem Fall, der ihn selbst betrifft.",
         "Zwei Fremde treffen sich auf einer Reise – und nichts ist mehr, wie es war.",
         "Ein Dorf hält zusammen, als ein Unternehmer das Tal kaufen will.",
         "Eine junge Ärztin kehrt in ihre Heimat zurück und stößt auf ein altes Geheimnis.",
         "Ein Abenteuer über Freundschaft, Mut und einen sehr großen Hund."]
EROTIC = ["Heiße Nächte", "Verführung in Venedig", "Sommerliebe", "Das Hotel am See", "Pikante Geschichten"]


def block(rng, channel, day, start, title):
    """The seven lines of one programme, and its length in minutes."""
    length = rng.choice([85, 90, 95, 100, 105, 110, 120, 130, 145])
    lines = [
        f"{channel}: {day:%d.%m.%Y} /{start // 60 % 24:02d}:{start % 60:02d} Uhr",
        title,
        f"Länge:  {length // 60:02d}:{length % 60:02d} Std.",
        f"Genre: {rng.choice(GENRES)}, {rng.choice(COUNTRIES)} {rng.randint(1955, 2003)}",
        f"Regie: {rng.choice(NAMES)}",
        f"Darsteller: {rng.choice(NAMES)}, {rng.choice(NAMES)}",
        rng.choice(PLOTS),
    ]
    return lines, length


def guide(month, erotic):
    rng = random.Random(month.year * 100 + month.month + (1000 if erotic else 0))
    blocks = []
    days = calendar.monthrange(month.year, month.month)[1]
    for number in range(1, days + 1):
        day = month.replace(day=number)
        for channel in (EROTIC_CHANNELS if erotic else MOVIE_CHANNELS):
            # The erotic programmes run at night only; the movie channels all day.
            minute = rng.choice([21, 22, 23]) * 60 if erotic else 6 * 60 + rng.randrange(0, 60, 5)
            end = 28 * 60 if erotic else 25 * 60
            while minute < end:
                title = (f"{rng.choice(EROTIC)} {rng.randint(1, 9)}" if erotic else
                         f"{rng.choice(FIRST)} {rng.choice(SECOND)}")
                # After midnight the programme belongs to the next day's date.
                on = day + datetime.timedelta(days=minute // (24 * 60))
                lines, length = block(rng, channel, on, minute, title)
                if on.month == month.month:
                    blocks.append(((on, minute % (24 * 60)), lines))
                minute += length + rng.choice([0, 5, 10, 15])
    blocks.sort(key=lambda b: b[0])
    name = "Erotik" if erotic else "Movie"
    text = [f"Premiere {name} Guide {month:%m.%Y} - nach Sendedaten geordnet",
            "Alle Angaben ohne Gewähr. Änderungen vorbehalten.", ""]
    for _, lines in blocks:
        text.extend(lines)
    return ("\r\n".join(text) + "\r\n").encode("cp1252")


def box_channels(box_root, count):
    """The names of the first channels of the simulated box's bouquets, as the program shows them."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "simbox"))
    import seed_box  # noqa: E402  (the simulated box's own reader of its channel lists)
    with open(os.path.join(box_root, "var", "tuxbox", "config", "enigma", "services"), "rb") as f:
        services = seed_box.read_services(f.read())
    with open(os.path.join(box_root, "var", "tuxbox", "config", "enigma", "bouquets"), "rb") as f:
        bouquets = f.read().decode("latin-1").splitlines()
    names = []
    for line in bouquets:
        parts = line.split(":")
        if len(parts) < 4:
            continue
        try:
            key = (int(parts[0], 16), int(parts[2], 16), int(parts[3], 16), int(parts[1], 16))
        except ValueError:
            continue
        raw = services.get(key, (None,))[0]
        if raw is None:
            continue
        try:
            name = raw.decode("utf-8")
        except UnicodeDecodeError:
            name = raw.decode("latin-1")
        name = name.replace("\u0086", "").replace("\u0087", "")
        if name and name not in names:
            names.append(name)
        if len(names) == count:
            break
    return names


def xmltv_week(names, first):
    rng = random.Random(first.toordinal())
    out = ['<?xml version="1.0" encoding="UTF-8"?>', '<!DOCTYPE tv SYSTEM "xmltv.dtd">',
           '<tv generator-info-name="boxvisor demo">']
    esc = lambda s: s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")
    for i, name in enumerate(names):
        out.append(f'  <channel id="ch{i}.demo"><display-name>{esc(name)}</display-name></channel>')
    # Times in UTC: the planner shows them in the local time zone.
    start = datetime.datetime.combine(first, datetime.time(4, 0), datetime.timezone.utc)
    stop_all = start + datetime.timedelta(days=7)
    for i in range(len(names)):
        at = start
        while at < stop_all:
            end = at + datetime.timedelta(minutes=rng.choice([15, 30, 45, 60, 90, 105, 120]))
            title = f"{rng.choice(FIRST)} {rng.choice(SECOND)}"
            out.append(f'  <programme start="{at:%Y%m%d%H%M%S} +0000" stop="{end:%Y%m%d%H%M%S} +0000" '
                       f'channel="ch{i}.demo">')
            out.append(f'    <title lang="de">{esc(title)}</title>')
            out.append(f'    <sub-title lang="de">Folge {rng.randint(1, 40)}</sub-title>')
            out.append(f'    <desc lang="de">{esc(rng.choice(PLOTS))}</desc>')
            out.append('  </programme>')
            at = end
    out.append("</tv>")
    return ("\n".join(out) + "\n").encode("utf-8")


def write_new(path, make, max_age_days=None):
    """Writes the file unless it exists (and, with max_age_days, is younger than that)."""
    if os.path.exists(path):
        if max_age_days is None:
            return
        written = datetime.date.fromtimestamp(os.path.getmtime(path))
        if (datetime.date.today() - written).days < max_age_days:
            return
    with open(path + ".part", "wb") as f:
        f.write(make())
    os.replace(path + ".part", path)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("start_folder")
    parser.add_argument("--month", help="YYYY-MM (default: this month)")
    parser.add_argument("--box", help="root folder of the simulated box, for the XMLTV week's channels")
    args = parser.parse_args()

    today = datetime.date.today()
    month = (datetime.datetime.strptime(args.month, "%Y-%m").date() if args.month else today).replace(day=1)
    folder = os.path.join(args.start_folder, "BoxPlanner")
    os.makedirs(folder, exist_ok=True)
    for erotic, prefix in ((False, "mguide"), (True, "eguide")):
        write_new(os.path.join(folder, f"{prefix}_d_s_{month:%m}_03.txt"), lambda e=erotic: guide(month, e))
    if args.box:
        names = box_channels(args.box, 12)
        if names:
            # The week starts today: a week from an earlier day is written anew.
            write_new(os.path.join(folder, "week.xml"), lambda: xmltv_week(names, today), max_age_days=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
