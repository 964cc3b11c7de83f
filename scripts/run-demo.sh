#!/usr/bin/env bash
# Builds the program and starts it against a simulated box (127.0.0.2, HTTP 80 / FTP 21) and a
# simulated ISDN exchange on loopback, from a ready start folder in build/demo-run/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build"
# Only the program (its run-time modules are its dependencies); the simulators are scripts.
"$top/scripts/setup.sh" "$build" boxvisor

run="$build/demo-run"
mkdir -p "$run/home" "$run/box"
# A fresh start folder each time, but the settings the user changed in the last demo stay.
cp -r "$top/demo/." "$run/"
[ -f "$run/Boxvisor.ini.user" ] && cp "$run/Boxvisor.ini.user" "$run/Boxvisor.ini"
cp "$build/src/app/ui/boxvisor" "$run/boxvisor"

py=/usr/bin/python3
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"   # the box's ports 80 and 21 need root
pids=()
cleanup() {
    [ -f "$run/Boxvisor.ini" ] && cp "$run/Boxvisor.ini" "$run/Boxvisor.ini.user"
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || $sudo kill "$p" 2>/dev/null || true; done
}
trap cleanup EXIT

rm -f "$run/box.ready" "$run/exchange.ready" "$run/mailbox.json"
# --seed gives the box a real box's channel lists, timer list and recordings (missing files only;
# remove build/demo-run/box for a fresh box).
$sudo "$py" "$top/tools/simbox/simbox.py" --address 127.0.0.2 --root "$run/box" --seed \
    --ready-file "$run/box.ready" >"$run/simbox.log" 2>&1 &
pids+=($!)
"$py" "$top/tools/simexchange/simexchange.py" --capi20rc "$run/home" \
    --gateways "$top/demo/SMSProvider.txt" --ready-file "$run/exchange.ready" >"$run/simexchange.log" 2>&1 &
pids+=($!)
# A router's call monitor on loopback (the program uses it once chosen in the configuration).
"$py" "$top/tools/simrouter/simrouter.py" --port 11012 --control-port 11013 >"$run/simrouter.log" 2>&1 &
pids+=($!)
# A mailbox (dovecot on 127.0.0.5, user demo@boxvisor.test, password "demo"); the demo goes on
# without it when dovecot is missing or does not start.
mailbox=""
if [ -x /usr/sbin/dovecot ] && command -v openssl >/dev/null; then
    $sudo "$py" "$top/tools/simmail/simmail.py" serve --info-file "$run/mailbox.json" \
        --ca-copy "$run/mail-ca.pem" >"$run/simmail.log" 2>&1 &
    pids+=($!)
    mailbox=starting
fi
for _ in $(seq 100); do
    [ -f "$run/box.ready" ] && [ -f "$run/exchange.ready" ] &&
        { [ "$mailbox" != starting ] || [ -f "$run/mailbox.json" ]; } && break
    sleep 0.1
done
[ -f "$run/box.ready" ] || { echo "The simulated box did not start; see $run/simbox.log" >&2; exit 1; }
[ -f "$run/exchange.ready" ] || { echo "The simulated exchange did not start; see $run/simexchange.log" >&2; exit 1; }
# The planner's guide files of this month, and an XMLTV week of the box's channels.
"$py" "$top/tools/guides/make_guides.py" "$run" --box "$run/box"
if [ -f "$run/mailbox.json" ]; then
    mailbox=127.0.0.5
else
    [ "$mailbox" = starting ] && echo "The demo mailbox did not start (see $run/simmail.log); going on without it."
    [ -z "$mailbox" ] && echo "dovecot (package dovecot-imapd) is missing; the demo runs without a mailbox."
    mailbox=""
fi
# The mailbox setting follows what runs now, so that no password is asked for a missing server.
sed -i "/^\[MailAccount\]/,/^\[/ s/^Server=.*/Server=$mailbox/" "$run/Boxvisor.ini"
# A calendar whose alarms ring one and three minutes from now (re-read when it changes).
ics_time() { date -u -d "$1" +%Y%m%dT%H%M%SZ; }
event() {
    printf 'BEGIN:VEVENT\r\nUID:%s@boxvisor-demo\r\nDTSTAMP:%s\r\nDTSTART:%s\r\nSUMMARY:%s\r\n' \
        "$1" "$(ics_time now)" "$(ics_time "$2")" "$3"
    printf 'BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:%s\r\nTRIGGER:-PT10M\r\nEND:VALARM\r\nEND:VEVENT\r\n' "$3"
}
{
    printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Boxvisor demo//DE\r\n'
    event 1 "+11 min" "Termin Ärztin & Büro"
    event 2 "+13 min" "Tatort beginnt"
    printf 'END:VCALENDAR\r\n'
} >"$run/termine.ics"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    screen=77   # the first free one from :77 on
    while [ -e "/tmp/.X11-unix/X$screen" ] || [ -e "/tmp/.X$screen-lock" ]; do screen=$((screen + 1)); done
    echo "No display: starting the program on a virtual screen (Xvfb :$screen)."
    Xvfb ":$screen" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    export DISPLAY=":$screen"
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$screen" ] && break; sleep 0.1; done
fi

cat <<MSG
Simulated box:      http://127.0.0.2/  (its TV screen shows the last message)
Simulated exchange: CAPI port 2662, control port 2663
Place a test call:  $top/tools/simexchange/call.sh 301234 41
                    $top/tools/simexchange/call.sh 301234567 41 (Anna Becker from demo/contacts.vcf)
                    $top/tools/simexchange/call.sh - 41 0x21 0xa0   (a withheld number)
The call appears in the main window and, as a message, on the simulated box's TV page.
Simulated router:   call monitor port 11012, control port 11013 (choose "Router call monitor",
                    127.0.0.1, 11012 beside the MSN in "++ Config ++"), then
                    $top/tools/simrouter/ctl.py script answered 0301234567 41
The box holds timers, channel lists and recordings: "++ timer ++", then "Read Timer" or
"Create Service" (its files are in $run/box). There "Planner" shows this month's pay-TV guide
("Read") or, after "Create Service", an XMLTV week of the box's channels ("XMLTV ...",
$run/BoxPlanner/week.xml); a double-click makes a timer.
Reminders from $run/termine.ics reach the TV in one and in three minutes.
MSG
[ -n "$mailbox" ] && cat <<MSG
Mailbox:            imaps://127.0.0.5:14993, user demo@boxvisor.test, password "demo"
                    (asked once per run unless the desktop keyring holds it)
Drop a mail in:     $sudo $top/tools/simmail/simmail.py send --subject "Kino heute?"
The summary reaches the TV 20 seconds after the last new mail.
MSG
# A desktop session provides a private runtime folder; without one Qt warns and picks its own.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    export XDG_RUNTIME_DIR="$run/runtime"
    mkdir -p "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
fi
cd "$run"
HOME="$run/home" ./boxvisor
