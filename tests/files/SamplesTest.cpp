// The sample list: scrambling, recording into the settings store and reading back.
#include "files/Samples.h"

#include "files/CodePage.h"
#include "host/Error.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace veltrane;
using namespace veltrane::files;

namespace {

// Builds a string from code-page byte values, so the expected scrambled texts can be written as
// numbers.
QString fromCodes(std::initializer_list<int> codes)
{
    QString text;
    for (const int code : codes)
        text.append(windows1252Char(static_cast<unsigned char>(code)));
    return text;
}

// Every code from 1 to 255, each met by every key position.
QString everyCodeAtEveryKeyPosition()
{
    // Each code is repeated kScrambleKey.size() times in a row. Because the key repeats along the
    // text, every code then lines up once with every key position: 255 codes times the key length.
    QString text;
    for (int code = 1; code <= 255; ++code) {
        for (int repeat = 0; repeat < kScrambleKey.size(); ++repeat)
            text.append(windows1252Char(static_cast<unsigned char>(code)));
    }
    return text;
}

// Code 0 is left out of the input. The loop at the end checks that no scrambled character falls
// outside 1 to 255, that is, that no zero or out-of-page value appears.
TEST(Scramble, RoundTripsEveryEightBitCode)
{
    const QString text = everyCodeAtEveryKeyPosition();
    const QString scrambled = ScrambleText(text, kScrambleKey);
    ASSERT_EQ(scrambled.size(), text.size());
    EXPECT_NE(scrambled, text);
    EXPECT_EQ(UnscrambleText(scrambled, kScrambleKey), text);
    for (const QChar ch : scrambled) {
        const int code = windows1252Code(ch);
        EXPECT_TRUE(code >= 1 && code <= 255) << code;
    }
}

// Unscrambling reverses the wrap by adding 255 to results of zero or less. Scrambled 1 gives 1 -
// 113 = -112, then 143. Scrambled 113 gives 0, then 255.
TEST(Scramble, SumsWrapBySubtracting255)
{
    // "q" is 113: 142 + 113 = 255 stays, 143 + 113 = 256 becomes 1; "A" + "q" = 178.
    const struct
    {
        int plain;
        int scrambled;
    } cases[] = {{142, 255}, {143, 1}, {255, 113}, {1, 114}, {65, 178}};
    for (const auto &row : cases) {
        // Each case is checked in both directions against a one-character key, so the key position
        // plays no part.
        EXPECT_EQ(ScrambleText(fromCodes({row.plain}), "q"), fromCodes({row.scrambled})) << row.plain;
        EXPECT_EQ(UnscrambleText(fromCodes({row.scrambled}), "q"), fromCodes({row.plain})) << row.plain;
    }
    // The key repeats along the text: "quenlark" then "q" again.
    EXPECT_EQ(ScrambleText("AAAAAAAAA", kScrambleKey),
              fromCodes({65 + 'q', 65 + 'u', 65 + 'e', 65 + 'n', 65 + 'l', 65 + 'a', 65 + 'r', 65 + 'k', 65 + 'q'}));
}

// The path mixes Cyrillic, CJK and a character outside the Basic Multilingual Plane, held as a
// surrogate pair, with the "|" separator that the sample list uses. All of it must come back
// unchanged.
TEST(Scramble, CharactersOutsideTheCodePageSurviveTheRoundTrip)
{
    const QString path = QString::fromUtf8("/home/Дмитрий/程序/Samples/a.xlsx|/opt/😀/b.xlsx");
    EXPECT_EQ(UnscrambleText(ScrambleText(path, kScrambleKey), kScrambleKey), path);
}

TEST(Scramble, TextsOver32767CharactersOverflow)
{
    // 32767 characters is the longest text allowed. One more makes both directions throw the
    // overflow error.
    EXPECT_NO_THROW(ScrambleText(QString(32767, u'a'), kScrambleKey));
    // Iterates over the two functions as plain function pointers, so each gets the same overflow
    // check.
    for (const auto &operation : {ScrambleText, UnscrambleText}) {
        try {
            operation(QString(32768, u'a'), kScrambleKey);
            ADD_FAILURE() << "no overflow";
        } catch (const Error &e) {
            EXPECT_EQ(e.number(), errnum::Overflow);
        }
    }
}

// Each test gets its own settings folder and program folder. SetUp redirects user-scope INI
// settings into the settings folder, so the real store is never touched.
class SampleRecording : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(settingsDir.isValid() && programDir.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    }

    // Creates an empty file; only the name matters to the recording.
    void addSample(const QString &name)
    {
        QDir().mkpath(sampleFolder(programDir.path()));
        QFile file(sampleFolder(programDir.path()) + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QTemporaryDir settingsDir;
    QTemporaryDir programDir;
    Settings settings;
};

TEST_F(SampleRecording, RecordsEveryFileOfTheSampleFolderInListingOrder)
{
    // The names include a "~$" file and a non-spreadsheet file, and both are recorded. The
    // subfolder made next is not recorded.
    for (const char *name : {"one.xlsx", "two.xlsx", "~$one.xlsx", "notes.txt"})
        addSample(name);
    QDir().mkpath(sampleFolder(programDir.path()) + "/sub");

    RecordSampleFiles(settings, programDir.path());

    QStringList expected;
    // '~' sorts after the lower-case letters, so "~$one.xlsx" comes last. Each entry is the full
    // path under the Samples folder.
    for (const char *name : {"notes.txt", "one.xlsx", "two.xlsx", "~$one.xlsx"}) // as Windows lists them
        expected.append(programDir.path() + "/Samples/" + name);
    EXPECT_EQ(recordedSampleFiles(settings), expected);
    // The stored value must differ from the plain "|"-joined list, yet unscramble to exactly that
    // list.
    EXPECT_NE(settings.read(keys::Snapshot, QString()), expected.join("|")); // stored scrambled
    EXPECT_EQ(UnscrambleText(settings.read(keys::Snapshot, QString()), kScrambleKey), expected.join("|"));
}

TEST_F(SampleRecording, NoSampleFolderStoresTheEmptyText)
{
    // A stale value is written first, to show that recording replaces it rather than leaving it in
    // place.
    settings.write(keys::Snapshot, "stale");
    RecordSampleFiles(settings, programDir.path() + "/elsewhere");
    QSettings store(QSettings::IniFormat, QSettings::UserScope, "Kestrelby", "Kestrelby");
    // The key stays present in the INI store. Reading it with a non-empty default then gives "",
    // so the stored value is an empty text, not a missing entry.
    EXPECT_TRUE(store.contains("Veltrane/Snapshot"));
    EXPECT_EQ(settings.read(keys::Snapshot, "default"), "");
    EXPECT_TRUE(recordedSampleFiles(settings).isEmpty());
}

TEST_F(SampleRecording, EveryScrambledCodeSurvivesTheSettingsStore)
{
    // Scrambled texts hold control characters, quotes, "=", ";" and the like; the store must give them back.
    const QString text = everyCodeAtEveryKeyPosition();
    settings.write(keys::Snapshot, ScrambleText(text, kScrambleKey));
    // A fresh Settings object reads the value back, so the text must survive the file on disk, not
    // just an in-memory cache.
    EXPECT_EQ(UnscrambleText(Settings().read(keys::Snapshot, QString()), kScrambleKey), text);
}

} // namespace
