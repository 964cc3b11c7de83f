// libFuzzer target: the settings file. The input is a file's bytes, optionally followed by a NUL
// byte and writes, one per line as "section<TAB>key<TAB>value". Checks that saving the settings
// read from the file reads back the same settings, that each write reads back and changes no
// other key, and that a batch of the writes stores the same bytes as the writes one at a time.

#include <cstddef>
#include <cstdint>

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>

#include "settings/settings_file.h"
#include "common/error.h"
#include "common/profile_file.h"
#include "common/windows1252.h"
#include "fuzz_check.h"

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size());
}

// What the settings become through one save: single-line fields lose their line breaks and the
// memo's line breaks become LF.
ConfigSettings afterSave(ConfigSettings s)
{
    QString time = s.EdtTime.text();
    for (QString *text : {&s.EdtMsn, &s.EdtBoxIP, &time, &s.edtSecurecode, &s.edtFeedbackMail,
                          &s.edtSmsPhonenumber, &s.edtGatewayText, &s.ContactsFile, &s.BE1}) {
        text->replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        text->replace(u'\r', u' ');
        text->replace(u'\n', u' ');
    }
    s.EdtTime = time;
    s.MsgMemoIO = decodeMemoValue(encodeMemoValue(s.MsgMemoIO));
    return s;
}

// The section and key names the file holds, decoded as the reader decodes them.
QList<std::pair<QString, QString>> namesIn(const QByteArray &file)
{
    QByteArray bytes = file.startsWith("\xEF\xBB\xBF") ? file.mid(3) : file;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = decodeCp1252(bytes);
    QStringList sections, keys;
    for (const QString &raw : text.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            sections.append((close < 0 ? line.mid(1) : line.mid(1, close - 1)).trimmed());
        } else if (!line.startsWith(u';') && line.contains(u'=')) {
            keys.append(line.left(line.indexOf(u'=')).trimmed());
        }
    }
    QList<std::pair<QString, QString>> names;
    for (const QString &section : sections.mid(0, 8)) {
        for (const QString &key : keys.mid(0, 8))
            names.append({section, key});
    }
    return names;
}

// The file keeps names trimmed, so a write to " K " is a write to "K".
bool sameName(const QString &a, const QString &b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Files in memory where there is such a folder: the target writes several per input.
    static const QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                       ? QStringLiteral("/dev/shm/settings-fuzz-XXXXXX")
                                       : QDir::tempPath() + QStringLiteral("/settings-fuzz-XXXXXX"));
    FUZZ_CHECK(dir.isValid());
    const QString original = dir.filePath(QStringLiteral("original.ini"));
    const QString saved = dir.filePath(QStringLiteral("saved.ini"));
    const QString single = dir.filePath(QStringLiteral("single.ini"));
    const QString batched = dir.filePath(QStringLiteral("batched.ini"));

    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const qsizetype nul = bytes.indexOf('\0');
    const QByteArray file = nul < 0 ? bytes : bytes.left(nul);
    const QByteArray writes = nul < 0 ? QByteArray() : bytes.mid(nul + 1);

    writeAll(original, file);
    const ConfigSettings read = loadSettings(original);
    writeAll(saved, file);
    saveSettings(saved, read);
    FUZZ_CHECK(loadSettings(saved) == afterSave(read));

    writeAll(single, file);
    writeAll(batched, file);
    ProfileFile ini(single);
    const QList<std::pair<QString, QString>> names = namesIn(file);
    const QString missing = QStringLiteral("\x01missing");
    QStringList values;
    for (const auto &[section, key] : names)
        values.append(ini.readString(section, key, missing));

    {
        ProfileBatch batch(batched);
        for (const QByteArray &command : writes.split('\n')) {
            const QList<QByteArray> parts = command.split('\t');
            if (parts.size() != 3)
                continue;
            const QString section = QString::fromUtf8(parts.at(0));
            const QString key = QString::fromUtf8(parts.at(1));
            const QString value = QString::fromUtf8(parts.at(2));
            try {
                ini.writeString(section, key, value);
            } catch (const BoxvisorError &) {
                // Names and values the file cannot hold are refused, by the batch alike.
                bool refused = false;
                try {
                    batch.writeString(section, key, value);
                } catch (const BoxvisorError &) {
                    refused = true;
                }
                FUZZ_CHECK(refused);
                continue;
            }
            batch.writeString(section, key, value);

            // Names as a user of the file writes them read back what was written.
            const auto plain = [](const QString &name) {
                return !name.isEmpty() && name == name.trimmed() && !name.startsWith(u'[') &&
                       !name.startsWith(u';');
            };
            if (plain(section) && plain(key) && value.trimmed().size() <= 2047)
                FUZZ_CHECK(ini.readString(section, key, missing) == value.trimmed());
            for (qsizetype i = 0; i < names.size(); ++i) {
                const auto &[otherSection, otherKey] = names.at(i);
                if (sameName(otherSection, section) && sameName(otherKey, key))
                    values[i] = ini.readString(otherSection, otherKey, missing);
                else
                    FUZZ_CHECK(ini.readString(otherSection, otherKey, missing) == values.at(i));
            }
        }
        batch.commit();
    }
    FUZZ_CHECK(readAll(batched) == readAll(single));
    return 0;
}
