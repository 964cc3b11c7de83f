#pragma once

// XMLTV guides, the format in which Linux TV-guide grabbers deliver a week of programmes for
// many channels. The file is read once with a streaming reader and kept; each shown day is
// taken from it afterwards. Channels become planner columns when one of their display names is
// a channel name of the channel settings (the text of a channel entry from character 26 on).

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include "planner/planner_programme.h"

class ChannelSettings;
class QIODevice;

struct XmltvChannel
{
    QString id;
    QStringList displayNames;
};

struct XmltvProgramme
{
    QString channelId;
    QDateTime start; // with the file's offset from UTC
    QDateTime stop;  // invalid when the file gives none
    qint64 lengthSeconds = 0; // from <length>; 0 when not given or unreadable
    QString title;
    QString subTitle;
    QString description;
};

struct XmltvGuide
{
    QList<XmltvChannel> channels;
    QList<XmltvProgramme> programmes;
    // What could not be read: programmes without a readable start, a file that ends early or is
    // not well-formed XML (everything before the fault is kept).
    QStringList problems;
};

// Reads an XMLTV document. Never throws for bad content; see problems.
XmltvGuide readXmltv(QIODevice &device);
XmltvGuide readXmltv(const QByteArray &data);
// Throws FileError when the file cannot be opened.
XmltvGuide readXmltvFile(const QString &path);

// "20030705201500 +0200": the date and time with an optional offset; without one the time is
// UTC, as the format lays down. Seconds, minutes and hours may be left off. A zone name ("BST",
// "CET", "EST") stands for its fixed offset. Invalid when the text is not such a time.
QDateTime parseXmltvTime(QStringView text);

// A channel of the guide shown as a planner column.
struct XmltvColumn
{
    QString channelId;
    PlannerColumn column; // caption: the display name; timerChannel: the matched channel name
};

// The guide's channels whose display names match a channel name of the settings, in the
// guide's order; a channel is matched by its first display name that matches.
QList<XmltvColumn> matchXmltvChannels(const XmltvGuide &guide, const ChannelSettings &settings);

// The programmes of the matched channels that start on day in zone, as planner items (position
// = index into columns) at their clock time in zone, with their real length. A programme without
// a stop ends where the channel's next one starts; the channel's last one lasts its <length>,
// or without one to the end of its day.
// Title, then sub-title and description as text.
QList<PlannerProgramme> xmltvProgrammesOfDay(const XmltvGuide &guide, const QList<XmltvColumn> &columns,
                                             QDate day, const QTimeZone &zone);
