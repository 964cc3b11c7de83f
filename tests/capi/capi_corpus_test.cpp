// Every input of the decoder's fuzzing corpus goes through DecodeCapiMessage in an exact-size
// buffer: nothing may crash or read past the input (the sanitizer builds check the latter).

#include "capi/capi_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QDir>
#include <QFile>

#include "support/test_files.h"
#include "support/test_paths.h"

namespace {

QDir corpusDir()
{
    return QDir(testpaths::sourceDir() + QStringLiteral("/tools/fuzz/corpus/capi_decode"));
}

// The corpus as the test program finds it when it starts: one test entry per input.
std::vector<std::string> corpusFiles()
{
    std::vector<std::string> files;
    for (const QString &name : corpusDir().entryList(QDir::Files))
        files.push_back(name.toStdString());
    return files;
}

class CapiCorpusInput : public ::testing::TestWithParam<std::string>
{
};

} // namespace

// An empty or missing corpus would leave no entries below and pass unseen.
TEST(CapiCorpus, CorpusIsThere)
{
    EXPECT_GE(corpusDir().entryList(QDir::Files).size(), 1)
        << "corpus missing: " << corpusDir().path().toStdString();
}

TEST_P(CapiCorpusInput, DecodesWithinItsBytes)
{
    QFile f(corpusDir().filePath(QString::fromStdString(GetParam())));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    std::vector<quint8> exact(bytes.begin(), bytes.end());
    const auto m = DecodeCapiMessage(exact.data(), qsizetype(exact.size()));
    ASSERT_TRUE(m);
    const QByteArray kept = m->Bytes();
    EXPECT_LE(kept.size(), bytes.size());
    EXPECT_EQ(kept, bytes.left(kept.size())) << "the message holds a prefix of its input";
    if (bytes.size() >= 2) {
        EXPECT_EQ(m->Header.Length, quint16(quint8(bytes[0]) | quint8(bytes[1]) << 8));
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, CapiCorpusInput, ::testing::ValuesIn(corpusFiles()), [](const auto &info) {
    return testfiles::caseName(QString::fromStdString(info.param));
});
