/*
 * Turns the numbers the CAPI stack reports into display text and builds the sentence shown when
 * CAPI cannot be used. Both number lookups search a constant table through lookUp. CapiInfoText
 * always adds the hexadecimal code, so a value missing from the table can still be identified;
 * CipValueText gives an empty string instead. CapiMissingText probes the configuration files in
 * the order the library reads them, and its one-argument overload takes the paths from HOME.
 */
#include "capi/capi_texts.h"

#include <algorithm>
#include <iterator>

#include <QFile>

#include "capi/capi_binding.h"

namespace {

// One table row: a numeric value and its fixed text. lookUp compares codes only for equality, so
// row order does not matter; if a code appeared twice, the first row would win.
struct CodeText
{
    quint16 code;
    // Points at a string literal, which lives as long as the program, so lookUp can return it
    // without copying.
    const char *text;
};

// CAPI 2.0 Info values, protocol and fax reasons, and 0x3480 + Q.850 cause.
constexpr CodeText INFO_TEXTS[] = {
    {0x0000, "OK"},
    {0x1001, "too many applications"},
    {0x1002, "logical block size too small, must be at least 128 bytes"},
    {0x1003, "buffer exceeds 64 Kbytes"},
    {0x1004, "message buffer size too small, must be at least 1024 bytes"},
    {0x1005, "max. number of logical connections not supported"},
    {0x1007, "the message could not be accepted because of an internal busy condition"},
    {0x1008, "OS Resource error (e.g. no memory)"},
    {0x1009, "COMMON-ISDN-API not installed"},
    {0x100A, "Controller does not support external equipment"},
    {0x100B, "Controller does only support external equipment"},
    {0x1101, "illegal application number"},
    {0x1102, "illegal command or subcommand or message length less than 12 octets"},
    {0x1103, "the message could not be accepted because of a queue full condition."},
    {0x1104, "queue is empty"},
    {0x1105, "queue overflow, a message was lost."},
    {0x1106, "unknown notification parameter"},
    {0x1107, "the message could not be accepted because of an internal busy condition"},
    {0x1108, "OS Resource error (e.g. no memory)"},
    {0x1109, "COMMON-ISDN-API not installed"},
    {0x110A, "Controller does not support external equipment"},
    {0x110B, "Controller does only support external equipment"},
    {0x2001, "message not supported in current state"},
    {0x2002, "illegal Controller/PLCI/NCCI"},
    {0x2003, "no PLCI available"},
    {0x2004, "no NCCI available"},
    {0x2005, "no LISTEN-Resources available"},
    {0x2006, "no FAX resources available(protocol T.30)"},
    {0x2007, "illegal message parameter coding"},
    {0x3001, "B1 protocol not supported"},
    {0x3002, "B2 protocol not supported"},
    {0x3003, "B3 protocol not supported"},
    {0x3004, "B1 protocol parameter not supported"},
    {0x3005, "B2 protocol parameter not supported"},
    {0x3006, "B3 protocol parameter not supported"},
    {0x3007, "B protocol combination not supported"},
    {0x3008, "NCPI not supported"},
    {0x3009, "CIP Value unknown"},
    {0x300A, "flags not supported (reserved bits)"},
    {0x300B, "facility not supported"},
    {0x300C, "data length not supported by current protocol"},
    {0x300D, "reset procedure not supported by current protocol"},
    {0x300E, "TEI assignment failed"},
    {0x3301, "Protocol error layer 1 (broken line or B-channel removed by signalling protocol)"},
    {0x3302, "Protocol error layer 2"},
    {0x3303, "Protocol error layer 3"},
    {0x3304, "Another application got that call"},
    {0x3311, "Connecting not successful (remote station is no FAX G3 machine)"},
    {0x3312, "Connecting not successful (training error)"},
    {0x3313, "Disconnected before transfer (remote station does not support transfer mode, e.g. resolution)"},
    {0x3314, "Disconnected during transfer (remote abort)"},
    {0x3315,
     "Disconnected during transfer (remote procedure error, e.g. unsuccessful repetition of T.30 commands)"},
    {0x3316, "Disconnected during transfer (local tx data underrun)"},
    {0x3317, "Disconnected during transfer (local rx data overflow)"},
    {0x3318, "Disconnected during transfer (local abort)"},
    {0x3319, "Illegal parameter coding (e.g. SFF coding error)"},
    {0x3481, "Unallocated (unassigned) number"},
    {0x3482, "No route to specified transit network"},
    {0x3483, "No route to destination"},
    {0x3486, "Channel unacceptable"},
    {0x3487, "Call awarded and being delivered in an established channel"},
    {0x3490, "Normal call clearing"},
    {0x3491, "User busy"},
    {0x3492, "No user responding"},
    {0x3493, "No answer from user (user alerted)"},
    {0x3495, "Call rejected"},
    {0x3496, "Number changed"},
    {0x349A, "Non-selected user clearing"},
    {0x349B, "Destination out of order"},
    {0x349C, "Invalid number format"},
    {0x349D, "Facility rejected"},
    {0x349E, "Response to STATUS ENQUIRY"},
    {0x349F, "Normal, unspecified"},
    {0x34A2, "No circuit / channel available"},
    {0x34A6, "Network out of order"},
    {0x34A9, "Temporary failure"},
    {0x34AA, "Switching equipment congestion"},
    {0x34AB, "Access information discarded"},
    {0x34AC, "Requested circuit / channel not available"},
    {0x34AF, "Resources unavailable, unspecified"},
    {0x34B1, "Quality of service unavailable"},
    {0x34B2, "Requested facility not subscribed"},
    {0x34B9, "Bearer capability not authorized"},
    {0x34BA, "Bearer capability not presently available"},
    {0x34BF, "Service or option not available, unspecified"},
    {0x34C1, "Bearer capability not implemented"},
    {0x34C2, "Channel type not implemented"},
    {0x34C5, "Requested facility not implemented"},
    {0x34C6, "Only restricted digital information bearer capability is available"},
    {0x34CF, "Service or option not implemented, unspecified"},
    {0x34D1, "Invalid call reference value"},
    {0x34D2, "Identified channel does not exist"},
    {0x34D3, "A suspended call exists, but this call identity does not"},
    {0x34D4, "Call identity in use"},
    {0x34D5, "No call suspended"},
    {0x34D6, "Call having the requested call identity has been cleared"},
    {0x34D8, "Incompatible destination"},
    {0x34DB, "Invalid transit network selection"},
    {0x34DF, "Invalid message, unspecified"},
    {0x34E0, "Mandatory information element is missing"},
    {0x34E1, "Message type non-existent or not implemented"},
    {0x34E2, "Message not compatible with call state or message type non-existent or not implemented"},
    {0x34E3, "Information element non-existent or not implemented"},
    {0x34E4, "Invalid information element contents"},
    {0x34E5, "Message not compatible with call state"},
    {0x34E6, "Recovery on timer expiry"},
    {0x34EF, "Protocol error, unspecified"},
    {0x34FF, "Interworking, unspecified"},
};

// Values 10 to 15 and anything above 28 have no row, so CipValueText returns an empty string for
// them.
constexpr CodeText CIP_TEXTS[] = {
    {0, "no predefined profile"},
    {1, "speech"},
    {2, "unrestricted digital information"},
    {3, "restricted digital information"},
    {4, "3.1 kHz audio"},
    {5, "7.0 kHz audio"},
    {6, "video"},
    {7, "packet mode"},
    {8, "56 kBit/s rate adaptation"},
    {9, "unrestricted digital information with tones/announcements"},
    {16, "telephony"},
    {17, "fax group 2/3"},
    {18, "fax group 4 class 1"},
    {19, "Teletex service (basic and mixed), fax group 4 class 2"},
    {20, "Teletex service (basic and processable)"},
    {21, "Teletex service (basic)"},
    {22, "Videotex"},
    {23, "Telex"},
    {24, "message handling systems according X.400"},
    {25, "OSI applications according X.200"},
    {26, "7 kHz Telephony"},
    {27, "Video Telephony F.721, first connection"},
    {28, "Video Telephony F.721, second connection"},
};

// Linear search over [begin, end) for an exact code. Returns the first matching row's text, or
// nullptr when no row matches; the callers turn nullptr into their own fallback.
const char *lookUp(const CodeText *begin, const CodeText *end, quint16 code)
{
    const auto it = std::find_if(begin, end, [code](const CodeText &e) { return e.code == code; });
    return it == end ? nullptr : it->text;
}

} // namespace

// Worked examples: 0x3491 gives "User busy ($3491)", and 0x1234, which has no row, gives "unknown
// error ($1234)".
QString CapiInfoText(quint16 code)
{
    // Zero returns before the table lookup, so the result is a bare "OK" without the " ($0000)"
    // suffix, and the table's 0x0000 row is never reached from here.
    if (code == 0)
        return QStringLiteral("OK");
    const char *text = lookUp(std::begin(INFO_TEXTS), std::end(INFO_TEXTS), code);
    // Pads to at least four hexadecimal digits and then upper-cases them: 0x34a9 becomes "34A9"
    // and 0x0001 becomes "0001". A quint16 never needs more than four digits.
    const QString hex = QStringLiteral("%1").arg(code, 4, 16, QLatin1Char('0')).toUpper();
    // fromLatin1 fits here because every table text is plain ASCII.
    return (text ? QString::fromLatin1(text) : QStringLiteral("unknown error")) + QStringLiteral(" ($") +
           hex + QLatin1Char(')');
}

// Callers can use isEmpty to tell a known CIP value from an unknown one.
QString CipValueText(quint16 cip)
{
    const char *text = lookUp(std::begin(CIP_TEXTS), std::end(CIP_TEXTS), cip);
    return text ? QString::fromLatin1(text) : QString();
}

// Three outcomes, checked in order: the library could not be loaded, no configuration file could
// be opened, or a configuration exists but nothing answered behind it.
QString CapiMissingText(quint32 error, const QString &userFile, const QString &systemFile)
{
    // Only this single code means the library itself is missing. Every other value, including
    // plain CAPI Info values, goes on to the file probe.
    if (error == 0x9000 + capiDriverFileNotFound)
        return QStringLiteral("No CAPI library (libcapi20.so.3, package libcapi20-3) installed.");
    // The library reads one file only: the user's when it can be opened, else the system's.
    QString file;
    // The file is opened rather than only tested for existence, so a user file that exists but
    // cannot be read falls through to the system file. The isEmpty test short-circuits, so an
    // empty name is never opened. Each QFile closes when the if/else statement ends.
    if (QFile user(userFile); !userFile.isEmpty() && user.open(QIODevice::ReadOnly))
        file = userFile;
    else if (QFile system(systemFile); system.open(QIODevice::ReadOnly))
        file = systemFile;
    // Neither file could be opened, so the message names both default locations.
    if (file.isEmpty())
        return QStringLiteral(
            "No CAPI configuration (/etc/capi20.conf or ~/.capi20rc) and no ISDN adapter found.");
    // The message names whichever file was actually opened: the user's if readable, otherwise the
    // system's.
    return QStringLiteral("CAPI configured in %1, but no ISDN adapter or CAPI server answers.").arg(file);
}

QString CapiMissingText(quint32 error)
{
    // When HOME is unset or empty, the user path is passed as empty, so only /etc/capi20.conf is
    // tried instead of a path built from an empty home directory.
    const QString home = qEnvironmentVariable("HOME");
    return CapiMissingText(error, home.isEmpty() ? QString() : home + QStringLiteral("/.capi20rc"),
                           QStringLiteral("/etc/capi20.conf"));
}
