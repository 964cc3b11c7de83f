#include "outlook/pim/mime_decode.h"

#include "common/control_chars.h"
#include "common/windows1252.h"
#include "outlook/pim/html_text.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <mutex>

namespace mime {

namespace {

void ensureInit()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

struct GFree
{
    void operator()(char *p) const { g_free(p); }
};

QString fromUtf8Owned(char *text)
{
    std::unique_ptr<char, GFree> owned(text);
    return owned ? QString::fromUtf8(owned.get()) : QString();
}

struct Walk
{
    QString plain;
    QString html;
    bool havePlain = false;
    bool haveHtml = false;
    QStringList attachments;
};

void visit(GMimeObject *, GMimeObject *part, gpointer data)
{
    auto *walk = static_cast<Walk *>(data);
    if (!GMIME_IS_PART(part))
        return;
    GMimePart *leaf = GMIME_PART(part);
    const char *filename = g_mime_part_get_filename(leaf);
    const bool attachment = g_mime_part_is_attachment(leaf) || filename;
    if (attachment) {
        if (filename)
            walk->attachments.append(decodeHeader(QByteArray(filename)));
        return;
    }
    if (!GMIME_IS_TEXT_PART(part))
        return;
    GMimeContentType *type = g_mime_object_get_content_type(part);
    const bool plain = g_mime_content_type_is_type(type, "text", "plain");
    const bool html = g_mime_content_type_is_type(type, "text", "html");
    if ((plain && walk->havePlain) || (html && walk->haveHtml) || (!plain && !html))
        return;
    const QString text = fromUtf8Owned(g_mime_text_part_get_text(GMIME_TEXT_PART(part)));
    if (plain) {
        walk->plain = text;
        walk->havePlain = true;
    } else {
        walk->html = text;
        walk->haveHtml = true;
    }
}

} // namespace

QString decodeHeader(const QByteArray &raw)
{
    if (raw.isEmpty())
        return {};
    ensureInit();
    // A folded header continues after CRLF and a blank; the break itself is not text.
    QByteArray unfolded = raw;
    unfolded.replace("\r\n", "").replace('\n', "");
    // Unlabelled 8-bit text (outside encoded words) is read as the program reads its other
    // files: UTF-8 when it is valid UTF-8, else Windows-1252, whose euro sign and quotes GMime
    // would take for Latin-1 control characters. Encoded words are ASCII and stay as they are.
    const bool eightBit = std::any_of(unfolded.cbegin(), unfolded.cend(), [](char c) { return c & 0x80; });
    if (eightBit)
        unfolded = decodeUtf8OrCp1252(unfolded).toUtf8();
    const QString text = fromUtf8Owned(g_mime_utils_header_decode_text(nullptr, unfolded.constData()));
    // A name or subject is one line, and goes to the box as it is.
    return withoutControlChars(text).trimmed();
}

MessageText decodeMessage(const QByteArray &message)
{
    ensureInit();
    MessageText result;
    GMimeStream *stream = g_mime_stream_mem_new_with_buffer(message.constData(), size_t(message.size()));
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    g_object_unref(stream);
    GMimeMessage *parsed = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    if (!parsed)
        return result;
    Walk walk;
    g_mime_message_foreach(parsed, visit, &walk);
    g_object_unref(parsed);
    result.body = withoutControlChars(walk.havePlain ? walk.plain : walk.haveHtml ? htmlToText(walk.html) : QString(),
                                      LineBreaks::Keep);
    result.attachmentNames = walk.attachments;
    return result;
}

} // namespace mime
