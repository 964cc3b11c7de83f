#pragma once

// Generated guide data for tests and benchmarks: a month of the operator's guide files with
// every channel on every day, and XMLTV weeks of many channels. Seeded, so that each run makes
// the same bytes.

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QTimeZone>
#include <QString>

#include <random>

#include "common/windows1252.h"

namespace guidegen {

// Blocks of the movie or erotic guide for every day of date's month. Noise (rate 0 to 1) mixes
// in what real files hold now and then: heading lines inside a block, blocks cut short, start
// times and lengths that do not read as times, blocks without "Länge: ".
inline QByteArray guideMonth(bool erotic, QDate month, int perChannelPerDay, double noise, unsigned seed)
{
    static const char *const movieHeadings[] = {"PREMIERE START", "PREMIERE 1", "PREMIERE 3", "PREMIERE 4",
                                                "PREMIERE 5", "PREMIERE 6", "PREMIERE 7", "PREMIERE NOSTALGIE",
                                                "HEIMATKANAL", "STUDIO UNIVERSAL", "PREMIERE KRIMI", "13TH STREET"};
    static const char *const eroticHeadings[] = {"BEATE-UHSE.TV", "PREMIERE START"};
    const char *const *headings = erotic ? eroticHeadings : movieHeadings;
    const int headingCount = erotic ? 2 : 12;

    std::mt19937 random(seed);
    const auto chance = [&random](double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; };
    const auto pick = [&random](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };

    QString text = QStringLiteral("Premiere %1 Guide %2 - nach Sendedaten geordnet\n")
                       .arg(erotic ? QStringLiteral("Erotik") : QStringLiteral("Movie"))
                       .arg(month.toString(QStringLiteral("MM.yyyy")));
    const int days = month.daysInMonth();
    for (int day = 1; day <= days; ++day) {
        const QString date = QStringLiteral("%1.%2.%3")
                                 .arg(day, 2, 10, QLatin1Char('0'))
                                 .arg(month.month(), 2, 10, QLatin1Char('0'))
                                 .arg(month.year());
        for (int h = 0; h < headingCount; ++h) {
            int minute = 6 * 60 + pick(60);
            for (int n = 0; n < perChannelPerDay; ++n) {
                const int length = 20 + pick(160);
                QString start = QStringLiteral("%1:%2")
                                    .arg((minute / 60) % 24, 2, 10, QLatin1Char('0'))
                                    .arg(minute % 60, 2, 10, QLatin1Char('0'));
                QString lengthText = QStringLiteral("%1:%2")
                                         .arg(length / 60, 2, 10, QLatin1Char('0'))
                                         .arg(length % 60, 2, 10, QLatin1Char('0'));
                if (chance(noise / 4))
                    start[1] = u'O';
                if (chance(noise / 4))
                    lengthText = QStringLiteral("9x:99");
                text += QStringLiteral("%1: %2 /%3 Uhr\n").arg(QLatin1StringView(headings[h]), date, start);
                text += QStringLiteral("Film Nr. %1 am %2 – Spätausgabe für Größere\n").arg(n).arg(date);
                if (chance(noise / 4))
                    text += QStringLiteral("Dauer: %1 Std.\n").arg(lengthText);
                else
                    text += QStringLiteral("Länge:  %1 Std.\n").arg(lengthText);
                text += QStringLiteral("Genre: Drama, D 2003\n");
                if (chance(noise))
                    text += QStringLiteral("%1: %2 /20:15 Wiederholung\n")
                                .arg(QLatin1StringView(headings[pick(headingCount)]), date);
                else
                    text += QStringLiteral("Regie: Jörg Müller\n");
                if (!chance(noise / 2)) // now and then a block one line short
                    text += QStringLiteral("Darsteller: Ursula Weiß, Götz Schäfer\n");
                text += QStringLiteral("Eine Geschichte über Liebe, Verrat und einen grünen Oger, "
                                       "erzählt mit viel Gefühl.\n");
                minute += length + pick(10);
            }
        }
    }
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    bool ok = false;
    return encodeCp1252(text, &ok);
}

// An XMLTV document of channels x days of programmes from first, half an hour to two hours
// long, in the +0100/+0200 offsets of central Europe, with sub-titles and descriptions.
inline QByteArray xmltvWeek(int channels, QDate first, int days, unsigned seed)
{
    std::mt19937 random(seed);
    const auto pick = [&random](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    QByteArray out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
           "<tv generator-info-name=\"guide grabber\">\n";
    for (int c = 0; c < channels; ++c)
        out += QStringLiteral("  <channel id=\"ch%1.example.org\">\n    <display-name lang=\"de\">Kanal %1"
                              "</display-name>\n  </channel>\n")
                   .arg(c)
                   .toUtf8();
    const QDateTime end(first.addDays(days), QTime(0, 0), QTimeZone(3600));
    for (int c = 0; c < channels; ++c) {
        QDateTime at(first, QTime(5, 0), QTimeZone(3600));
        int n = 0;
        while (at < end) {
            const QDateTime stop = at.addSecs(60 * (30 + 5 * pick(19)));
            // A QString, not the string builder a + would give: that would outlive its parts.
            const auto stamp = [](const QDateTime &t) -> QString {
                return t.toString(QStringLiteral("yyyyMMddhhmmss")) + QStringLiteral(" +0100");
            };
            out += QStringLiteral("  <programme start=\"%1\" stop=\"%2\" channel=\"ch%3.example.org\">\n"
                                  "    <title lang=\"de\">Sendung %4 auf Kanal %3</title>\n"
                                  "    <sub-title lang=\"de\">Folge %4: Die Rückkehr</sub-title>\n"
                                  "    <desc lang=\"de\">Eine Geschichte über Liebe, Verrat &amp; Größe, "
                                  "erzählt in %4 Kapiteln mit vielen Wendungen und einem Ende, das niemand "
                                  "erwartet hat.</desc>\n"
                                  "    <category lang=\"de\">Spielfilm</category>\n"
                                  "  </programme>\n")
                       .arg(stamp(at), stamp(stop))
                       .arg(c)
                       .arg(n++)
                       .toUtf8();
            at = stop;
        }
    }
    out += "</tv>\n";
    return out;
}

} // namespace guidegen
