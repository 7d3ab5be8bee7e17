/*
 * Checks how settings files are read and written through IniFile, and how transfer limits, the
 * update schedule and the language table get their values. Typically a test puts exact bytes into
 * a temporary folder, makes one call and compares the returned text or the whole file, so encoding
 * and line ends count as much as values. The IniFile tests share a fixture that fixes the locale
 * before any text is encoded, because 8-bit files are interpreted by it. Read and write rules
 * stand in tables run by parameterized tests. The limit and schedule tests start from a Config.ini
 * in an application folder and check which values are taken and which give way to defaults.
 */
#include "config/IniFile.h"
#include "config/LanguageTexts.h"
#include "config/TransferLimits.h"
#include "config/UpdateSchedule.h"
#include "platform/Errors.h"
#include "platform/FileSteps.h"
#include "platform/TextFile.h"
#ifndef Q_OS_WIN
#include "support/TestMount.h"
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// A file that cannot be opened gives a marker text instead of an empty array, so it can never pass
// for an empty file and a failure report shows what happened.
QByteArray readBytes(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

// The ASSERT macros return from the function they stand in, which therefore has to be void. A
// failure here ends this helper alone: it is recorded, but the calling test goes on.
void writeBytes(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The text as an 8-bit file holds it, in the system's code page; empty when that cannot carry it.
QByteArray eightBit(const QString &text) {
    // The round trip decides whether the encoding can carry the text: bytes that decode to
    // anything else are dropped. Empty input also gives an empty result, so emptiness signals a
    // failure only for text that was not empty.
    const QByteArray bytes = platform::encodeSystem8Bit(text);
    return platform::decodeSystem8Bit(bytes) == text ? bytes : QByteArray();
}

QByteArray utf16File(const QString &text) {
    // The byte order mark for low byte first. The units of the text follow in the same order, so
    // 点, U+70B9, is written as B9 70. A character outside the basic plane is two units and needs
    // no special care.
    QByteArray bytes("\xFF\xFE", 2);
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

// Byte strings with embedded line breaks read more easily in a failure report this way.
std::string shown(const QByteArray &bytes) {
    std::string out;
    for (const char c : bytes) {
        // Taken as unsigned, bytes from 0x80 up fall under the upper bound whether or not plain
        // char is signed. 0xE9, for example, is shown as \xe9.
        const auto u = static_cast<unsigned char>(c);
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (u < 0x20 || u >= 0x7F)
            out += "\\x" + QByteArray(1, c).toHex().toStdString();
        else
            out += c;
    }
    return out;
}

// 8-bit files are read in the locale's encoding; pin it so the tests mean the same everywhere.
class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With a null name setlocale only asks. The string it returns belongs to the C library and
        // a later setlocale call may overwrite it, so it is copied before the locale is changed.
        const char *previous = std::setlocale(LC_CTYPE, nullptr);
        m_previousLocale = previous ? previous : "C";
#ifdef Q_OS_WIN
        // Windows reads them in its ANSI code page, which a program cannot choose.
        if (eightBit(QStringLiteral(u"点击\u3000缩进")).isEmpty())
            GTEST_SKIP() << "the system's ANSI code page cannot carry the tests' Chinese text";
#else
        // LC_CTYPE alone is changed, since it governs how bytes map to characters. A system
        // without this locale fails the test here instead of giving puzzling text differences
        // later.
        ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
#endif
        ASSERT_TRUE(m_dir.isValid());
    }
    // The locale belongs to the whole process, so tests outside this fixture would otherwise run
    // under the pinned one. Google Test calls this even when SetUp failed or skipped, which is why
    // SetUp fills m_previousLocale before anything else.
    void TearDown() override {
        std::setlocale(LC_CTYPE, m_previousLocale.c_str());
    }

    QString path(const QString &name) const {
        return m_dir.filePath(name);
    }

private:
    // Google Test builds a new fixture object for each test, so every test starts with an empty
    // directory, and it is deleted with the fixture.
    QTemporaryDir m_dir;
    std::string m_previousLocale;
};

// ---------------------------------------------------------------------------------------------
// Reading

const QString Default = QStringLiteral("<default>");

// One file exercising every reading rule, in the three forms a settings file takes.
const QString SampleText = QStringLiteral(u"; settings of the updater\r\n"
                                          u"[Language]\r\n"
                                          u"Name=English\r\n"
                                          u"\r\n"
                                          u"  [ update_statecaption ]  \r\n"
                                          u"  StateCaption1  =   Trimmed on both sides   \r\n"
                                          u"stateCAPTION2=first\r\n"
                                          u"StateCaption2=second\r\n"
                                          u"ShowMessageCaption=\r\n"
                                          u"ShowMessageText1=\"  quoted, blanks kept  \"\r\n"
                                          u"ShowMessageText2='single quotes'\r\n"
                                          u"ShowMessageText3=\"only an opening quote\r\n"
                                          u"ShowMessageText4=点击\"是\"继续\r\n"
                                          u"ShowMessageText5=line one\\r\\n\\r\\nline two\r\n"
                                          u"MessageCaption1=a=b=c\r\n"
                                          u"MessageCaption2=\u3000\u3000缩进的文字\r\n"
                                          u";StateCaption9=commented out\r\n"
                                          u"[Other]\r\n"
                                          u"StateCaption4=belongs to another section\r\n");

// The expected texts do not depend on the form. A new form needs a branch in sampleFile, a label
// in PrintTo, an entry in the instantiation's Values and a name in its generator.
enum class Form { Utf16, EightBitCrLf, EightBitLf };

// The LF form differs from the CR LF form in its line ends alone. The replacement finds real CR LF
// pairs; the backslash sequences inside ShowMessageText5 are ordinary characters and stay.
QByteArray sampleFile(Form form) {
    switch (form) {
    case Form::Utf16:
        return utf16File(SampleText);
    case Form::EightBitCrLf:
        return eightBit(SampleText);
    case Form::EightBitLf:
        return eightBit(QString(SampleText).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    }
    // A variable of an enum type can hold a value outside the list, so the function still needs a
    // result after the switch.
    return {};
}

// Google Test finds this function through the namespace of its argument and uses it to describe
// the parameter. It must stay in the namespace of Form, or reports lose the readable label.
void PrintTo(Form form, std::ostream *out) {
    *out << (form == Form::Utf16          ? "UTF-16 with BOM"
             : form == Form::EightBitCrLf ? "8-bit, CR LF"
                                          : "8-bit, LF");
}

struct ReadCase {
    const char *section;
    const char *key;
    QString expected;
};

// Rules behind the rows: section and key match in any letter case, the first of two equal keys
// wins, the value starts after the first equals sign, and blanks around it go. A matching pair of
// quotes is removed and protects the blanks within, while a lone quote stays, as do ideographic
// spaces and backslash sequences. A key present without a value gives an empty text; a key that is
// commented out, in another section or absent gives Default.
const std::vector<ReadCase> ReadCases = {
    {"Language", "Name", QStringLiteral("English")},
    {"LANGUAGE", "name", QStringLiteral("English")},
    {"Update_StateCaption", "StateCaption1", QStringLiteral("Trimmed on both sides")},
    {"UPDATE_STATECAPTION", "statecaption1", QStringLiteral("Trimmed on both sides")},
    {"Update_StateCaption", "StateCaption2", QStringLiteral("first")},
    {"Update_StateCaption", "ShowMessageCaption", QString()},
    {"Update_StateCaption", "ShowMessageText1", QStringLiteral("  quoted, blanks kept  ")},
    {"Update_StateCaption", "ShowMessageText2", QStringLiteral("single quotes")},
    {"Update_StateCaption", "ShowMessageText3", QStringLiteral("\"only an opening quote")},
    {"Update_StateCaption", "ShowMessageText4", QStringLiteral(u"点击\"是\"继续")},
    {"Update_StateCaption", "ShowMessageText5", QStringLiteral(R"(line one\r\n\r\nline two)")},
    {"Update_StateCaption", "MessageCaption1", QStringLiteral("a=b=c")},
    {"Update_StateCaption", "MessageCaption2", QString(2, QChar(0x3000)) + QStringLiteral(u"缩进的文字")},
    {"Update_StateCaption", "StateCaption9", Default},
    {"Update_StateCaption", "StateCaption4", Default},
    {"Update_StateCaption", "StateCaption3", Default},
    {"Missing", "Name", Default},
};

class IniReadTest : public IniFileTest, public ::testing::WithParamInterface<Form> {};

TEST_P(IniReadTest, EveryRuleGivesTheSameTextsInEachForm) {
    const QString file = path(QStringLiteral("sample.lng"));
    writeBytes(file, sampleFile(GetParam()));
    // Constructed after the bytes are on disk, so it does not matter whether the file is read at
    // construction or at lookup.
    const IniFile ini(file);
    for (const ReadCase &c : ReadCases) {
        // A failed row does not stop the loop, so the trace is what tells the reader which section
        // and key went wrong.
        SCOPED_TRACE(std::string(c.section) + " / " + c.key);
        const QString got =
            ini.readString(QString::fromLatin1(c.section), QString::fromLatin1(c.key), Default);
        // A null QString and an empty one both become an empty standard string, so the
        // ShowMessageCaption row leaves open which of them is returned.
        EXPECT_EQ(got.toStdU16String(), c.expected.toStdU16String());
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, IniReadTest,
                         ::testing::Values(Form::Utf16, Form::EightBitCrLf, Form::EightBitLf),
                         [](const ::testing::TestParamInfo<Form> &info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // labels from PrintTo, with their blanks and commas, cannot serve
                             // here.
                             switch (info.param) {
                             case Form::Utf16:
                                 return std::string("Utf16WithBom");
                             case Form::EightBitCrLf:
                                 return std::string("EightBitCrLf");
                             case Form::EightBitLf:
                                 return std::string("EightBitLf");
                             }
                             return std::string();
                         });

TEST_F(IniFileTest, LongValueIsCutAt2047Characters) {
    // A pattern whose every prefix is distinct, with characters that take three bytes in
    // UTF-8, so a cut by bytes or at the wrong place shows.
    QString value;
    // The wide character comes at every seventh place and the digits repeat after ten, so
    // neighbouring cuts end differently. The first 2047 characters hold 293 wide ones and would
    // take 2633 bytes in UTF-8, so a limit counted in bytes would give a clearly shorter text.
    for (int i = 0; i < 3000; ++i)
        value += i % 7 == 0 ? QChar(0x6C49) : QChar(u'0' + i % 10);
    const QString text =
        QStringLiteral("[Update_StateCaption]\r\nStateCaption1=") + value + QStringLiteral("\r\n");

    const QString eightBit = path(QStringLiteral("long8.lng"));
    const QString utf16 = path(QStringLiteral("long16.lng"));
    // The leading colons are needed: the local QString of the same name hides the function.
    writeBytes(eightBit, ::eightBit(text));
    writeBytes(utf16, utf16File(text));

    for (const QString &file : {eightBit, utf16}) {
        SCOPED_TRACE(file.toStdString());
        const QString got = IniFile(file).readString(QStringLiteral("Update_StateCaption"),
                                                     QStringLiteral("StateCaption1"), Default);
        // Every character of the pattern is a single UTF-16 unit, so left counts the same
        // characters in both files. The rest is dropped without an error and without falling back
        // to Default.
        EXPECT_EQ(got, value.left(2047));
    }
}

TEST_F(IniFileTest, MissingFileGivesDefaults) {
    for (const QString &file :
         {path(QStringLiteral("Config.ini")), path(QStringLiteral("absent/Config.ini"))}) {
        SCOPED_TRACE(file.toStdString());
        const IniFile ini(file);
        EXPECT_EQ(
            ini.readString(QStringLiteral("Language"), QStringLiteral("Name"), QStringLiteral(u"简体中文")),
            QStringLiteral(u"简体中文"));
        EXPECT_FALSE(QFileInfo::exists(file));
    }
}

// ---------------------------------------------------------------------------------------------
// Writing

struct WriteCase {
    // Used as the name of the generated test as well, so it may hold only letters, digits and
    // underscores.
    const char *name;
    std::optional<QByteArray> before; // no value: the file does not exist
    // The complete file after Version=2.5 is written to the section Version, so damage to lines
    // that were not addressed shows too.
    QByteArray after;
};

// An added line break follows the file's own, CR LF in a new file and LF in the mixed one. A
// replaced line is rewritten as key, equals sign and value in the caller's spelling, losing old
// blanks and quotes, while the section header keeps its form. A new key goes behind the last line
// with content of its section, ahead of the blank lines that separate the next one. Of two equal
// keys the first is changed, which is the one reading finds.
const std::vector<WriteCase> WriteCases = {
    {"MissingFileIsCreatedWithCrLf", std::nullopt, "[Version]\r\nVersion=2.5\r\n"},
    {"SectionAddedAfterLanguage", QByteArray("[Language]\r\nName=English\r\n"),
     "[Language]\r\nName=English\r\n[Version]\r\nVersion=2.5\r\n"},
    {"LineBreakAddedBeforeNewSection", QByteArray("[Language]\r\nName=English"),
     "[Language]\r\nName=English\r\n[Version]\r\nVersion=2.5\r\n"},
    {"ExistingValueReplaced", QByteArray("[Language]\r\nName=English\r\n[Version]\r\nVersion=1.0\r\n"),
     "[Language]\r\nName=English\r\n[Version]\r\nVersion=2.5\r\n"},
    {"KeyMatchedWhateverItsCaseAndBlanks", QByteArray("[ version ]\nVERSION = \"1.0\"   \nBuild=7\n"),
     "[ version ]\nVersion=2.5\nBuild=7\n"},
    {"KeyAddedAfterLastLineOfItsSection",
     QByteArray("[Version]\r\nBuild=7\r\n\r\n\r\n[Language]\r\nName=English\r\n"),
     "[Version]\r\nBuild=7\r\nVersion=2.5\r\n\r\n\r\n[Language]\r\nName=English\r\n"},
    {"KeyAddedToEmptyLastSection", QByteArray("[Language]\nName=English\n[Version]"),
     "[Language]\nName=English\n[Version]\nVersion=2.5\n"},
    {"FirstOfTwoKeysReplaced", QByteArray("[Version]\r\nVersion=1.0\r\nVersion=1.1\r\n"),
     "[Version]\r\nVersion=2.5\r\nVersion=1.1\r\n"},
    // Bytes that are not valid in the locale's encoding, odd spacing, comments and mixed
    // line breaks must come back exactly as they were.
    {"OtherLinesKeptByteForByte",
     QByteArray("  ; caf\xE9 \xFF\xFE stays\n[Language]\r\nName = \xCE\xD2\xB5\xC4  \n\n;end"),
     QByteArray("  ; caf\xE9 \xFF\xFE stays\n[Language]\r\nName = \xCE\xD2\xB5\xC4  \n\n;end\n"
                "[Version]\nVersion=2.5\n")},
};

void PrintTo(const WriteCase &c, std::ostream *out) {
    *out << c.name;
}

class IniWriteTest : public IniFileTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(IniWriteTest, WritesVersion) {
    const WriteCase &c = GetParam();
    const QString file = path(QStringLiteral("Config.ini"));
    if (c.before)
        writeBytes(file, *c.before);

    // The object lives for this statement alone, so the comparison below sees what has reached the
    // disk.
    IniFile(file).writeString(QStringLiteral("Version"), QStringLiteral("Version"), QStringLiteral("2.5"));

    EXPECT_EQ(shown(readBytes(file)), shown(c.after));
}

INSTANTIATE_TEST_SUITE_P(Cases, IniWriteTest, ::testing::ValuesIn(WriteCases),
                         [](const ::testing::TestParamInfo<WriteCase> &info) { return info.param.name; });

TEST_F(IniFileTest, WrittenVersionReadsBackAndLanguageIsKept) {
    const QString file = path(QStringLiteral("Config.ini"));
    writeBytes(file, "[Language]\r\nName=English\r\n");
    // 3.10 shows that the value is kept as text: handled as a number it would come back as 3.1.
    IniFile(file).writeString(QStringLiteral("Version"), QStringLiteral("Version"), QStringLiteral("3.10"));

    // A second object, so the answers come from the file and not from something the writing object
    // might still hold.
    const IniFile ini(file);
    EXPECT_EQ(ini.readString(QStringLiteral("Language"), QStringLiteral("Name"), Default),
              QStringLiteral(u"English"));
    EXPECT_EQ(ini.readString(QStringLiteral("Version"), QStringLiteral("Version"), Default),
              QStringLiteral(u"3.10"));
}

// One write adds a section and the next replaces a value further up. The whole file is compared
// both times, so a second byte order mark, a switch to 8-bit or a stray byte between units would
// show.
TEST_F(IniFileTest, Utf16FileStaysUtf16) {
    const QString file = path(QStringLiteral("Config.ini"));
    writeBytes(file, utf16File(QStringLiteral(u"[Language]\r\nName=简体中文\r\n")));

    IniFile(file).writeString(QStringLiteral("Version"), QStringLiteral("Version"), QStringLiteral("2.5"));
    EXPECT_EQ(
        shown(readBytes(file)),
        shown(utf16File(QStringLiteral(u"[Language]\r\nName=简体中文\r\n[Version]\r\nVersion=2.5\r\n"))));

    IniFile(file).writeString(QStringLiteral("Language"), QStringLiteral("Name"),
                              QStringLiteral(u"繁體中文"));
    EXPECT_EQ(
        shown(readBytes(file)),
        shown(utf16File(QStringLiteral(u"[Language]\r\nName=繁體中文\r\n[Version]\r\nVersion=2.5\r\n"))));
    EXPECT_EQ(IniFile(file).readString(QStringLiteral("Language"), QStringLiteral("Name"), Default),
              QStringLiteral(u"繁體中文"));
}

TEST_F(IniFileTest, ReadOnlyFileRefusesTheWrite) {
    const QString file = path(QStringLiteral("Config.ini"));
    const QByteArray before("[Version]\r\nVersion=1.0\r\n");
    writeBytes(file, before);
    // On POSIX systems, renaming over a file asks for rights in the folder, not on the file. A
    // write that replaces the file that way would not be stopped by this permission, so the
    // refusal has to come from looking at the file itself.
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

    try {
        IniFile(file).writeString(QStringLiteral("Version"), QStringLiteral("Version"),
                                  QStringLiteral("2.5"));
        // Reached only when nothing was thrown. An exception of another type is not caught here
        // and fails the test through Google Test.
        FAIL() << "the write went through";
    } catch (const IniWriteError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Unable to write to ") + file);
    }
    EXPECT_EQ(readBytes(file), before);
}

TEST_F(IniFileTest, UnwritablePlaceRefusesTheWrite) {
    const QString file = path(QStringLiteral("no such folder/Config.ini"));
    try {
        IniFile(file).writeString(QStringLiteral("Version"), QStringLiteral("Version"),
                                  QStringLiteral("2.5"));
        FAIL() << "the write went through";
    } catch (const IniWriteError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Unable to write to ") + file);
    }
    // Looks at the folder, not the file: a refused write must not have created missing folders on
    // its way.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(file).path()));
}

TEST_F(IniFileTest, PermissionsOfExistingFileAreKept) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows keeps no permissions but read-only, and a read-only file is refused the write";
#endif
    const QString file = path(QStringLiteral("Config.ini"));
    writeBytes(file, "[Version]\r\nVersion=1.0\r\n");
    // Owner may read and write, the group may read, others may do nothing. Under the common umask
    // of 022 a new file would be readable by others too, so a replacement that did not take over
    // the old permissions would be noticed.
    const QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(file, permissions));

    IniFile(file).writeString(QStringLiteral("Version"), QStringLiteral("Version"), QStringLiteral("2.5"));

    EXPECT_EQ(readBytes(file), QByteArray("[Version]\r\nVersion=2.5\r\n"));
    // On Unix, Qt also reports what the running user may do, in the User flags. They follow from
    // the other bits and from who runs the test, so they are masked out before the comparison.
    EXPECT_EQ(QFile::permissions(file) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser), permissions);
}

// What a commit records goes into the file in one replacement: keys of two sections, one new
// and one replaced, each placed as a write of its own would place it, and the file replaced
// once (a crash between two replacements would leave half of the record).
TEST_F(IniFileTest, SeveralKeysGoInWithOneReplacement) {
    const QString file = path(QStringLiteral("Config.ini"));
    writeBytes(file,
               utf16File(QStringLiteral(u"[Version]\r\nVersion=1.0\r\n[Language]\r\nName=简体中文\r\n")));

    // The counter also holds the steps of earlier tests, so only the difference between two
    // readings says anything.
    const int stepsBefore = platform::fileStepsTaken();
    // The first entry replaces a value in place. The second creates the section Update at the end,
    // and the third must find that section although it is not yet on disk, so the changes build on
    // one another in the given order.
    IniFile(file).writeStrings(
        {{QStringLiteral("Version"), QStringLiteral("Version"), QStringLiteral("2.0")},
         {QStringLiteral("Update"), QStringLiteral("ManifestTimestamp"), QStringLiteral("1765700000")},
         {QStringLiteral("Update"), QStringLiteral("AddedKeys"), QStringLiteral("RWQ")}});

    EXPECT_EQ(
        shown(readBytes(file)),
        shown(utf16File(QStringLiteral(u"[Version]\r\nVersion=2.0\r\n[Language]\r\nName=简体中文\r\n"
                                       u"[Update]\r\nManifestTimestamp=1765700000\r\nAddedKeys=RWQ\r\n"))));
    // The temporary written, then renamed over the file: nothing else.
    EXPECT_EQ(platform::fileStepsTaken() - stepsBefore, 2);
}

// A write killed part-way leaves its temporary behind; the next write takes its place, so no
// half-written copy of the settings lies beside them for ever.
TEST_F(IniFileTest, TheTemporaryOfAKilledWriteIsReplacedByTheNext) {
    const QString file = path(QStringLiteral("Config.ini"));
    // The suffix is the one the writer itself uses. If it changed there and not here, this
    // leftover would no longer be in the way, and the last check would fail because nothing
    // removed it.
    const QString temporary = file + QStringLiteral(".orvendal-new");
    writeBytes(file, "[Version]\r\nVersion=1.0\r\n");
    // Cut off in the middle of a key, as an interrupted write could leave it. None of these bytes
    // may turn up in the finished file.
    writeBytes(temporary, "[Version]\r\nVers");

    IniFile(file).writeString(QStringLiteral("Version"), QStringLiteral("Version"), QStringLiteral("2.5"));

    EXPECT_EQ(readBytes(file), QByteArray("[Version]\r\nVersion=2.5\r\n"));
    EXPECT_FALSE(QFileInfo::exists(temporary));
}

// ---------------------------------------------------------------------------------------------
// The language table

TEST(LanguageTexts, KeysInReadOrderWithTheirEntries) {
    // Compared as a list, so the order counts as well as the pairs. Entry numbers do not simply
    // rise along it: MessageCaption1 is sixteenth in order but has entry 13.
    const std::vector<std::pair<std::string, int>> expected = {
        {"StateCaption1", 4},       {"StateCaption2", 5},     {"StateCaption3", 6},
        {"StateCaption4", 7},       {"StateCaption5", 8},     {"StateCaption6", 9},
        {"StateCaption7", 10},      {"StateCaption8", 11},    {"StateCaption9", 12},
        {"ShowMessageCaption", 14}, {"ShowMessageText1", 15}, {"ShowMessageText2", 16},
        {"ShowMessageText3", 17},   {"ShowMessageText4", 18}, {"ShowMessageText5", 19},
        {"MessageCaption1", 13},    {"MessageCaption2", 20},  {"MessageCaption3", 21},
    };
    std::vector<std::pair<std::string, int>> actual;
    for (const LanguageText &text : languageTexts())
        actual.emplace_back(text.key, text.entry);
    EXPECT_EQ(actual, expected);
}

TEST(LanguageTexts, EntriesFourToTwentyOneEachUsedOnce) {
    std::vector<int> entries;
    for (const LanguageText &text : languageTexts())
        entries.push_back(text.entry);
    // Sorting takes the order out of the question. The comparison with the eighteen numbers then
    // finds a gap, a duplicate or a number outside the range.
    std::sort(entries.begin(), entries.end());
    std::vector<int> wanted;
    for (int entry = 4; entry <= 21; ++entry)
        wanted.push_back(entry);
    EXPECT_EQ(entries, wanted);
}

// Names must match exactly here, letter case included, unlike keys in a settings file. An unknown
// key gives a marker, so the comparison fails with a readable reason.
QString defaultOf(const char *key) {
    for (const LanguageText &text : languageTexts()) {
        if (qstrcmp(text.key, key) == 0)
            return text.defaultText;
    }
    return QStringLiteral("<no such key>");
}

// The expected texts are spelt with the characters themselves, independently of the table.
TEST(LanguageTexts, DefaultsThatAreEasyToDamage) {
    // Starts with an ordinary blank and has ASCII quotation marks, while its comma and exclamation
    // mark are full-width: details that an editor or a trimming step easily loses.
    EXPECT_EQ(defaultOf("ShowMessageText1").toStdU16String(),
              u" 文件正在使用，请先关闭该文件并点击\"是\"继续升级！");
    // The four ideographic spaces are built from their code because they are hard to see and count
    // in source text. The line breaks in this default are real CR LF characters, not the backslash
    // sequences a settings file may hold.
    EXPECT_EQ(
        defaultOf("ShowMessageText5").toStdU16String(),
        (QString(4, QChar(0x3000)) + QStringLiteral(u"Orvendal 发现新的版本，\r\n\r\n"
                                                    u"更新服务器繁忙，连接失败，是否立即转到下载页面？"))
            .toStdU16String());
    EXPECT_EQ(defaultOf("MessageCaption1").toStdU16String(), u"软件正在升级到新的版本：V");
    // Ends in three ASCII dots, which are allowed; the single ellipsis character is what the next
    // test forbids.
    EXPECT_EQ(defaultOf("StateCaption7").toStdU16String(), u"校验文件完成，正在清除临时文件，请稍后...");
}

TEST(LanguageTexts, DefaultsUseFullWidthPunctuationOnly) {
    for (const LanguageText &text : languageTexts()) {
        SCOPED_TRACE(text.key);
        // The ASCII comma, colon, exclamation and question marks, and the ellipsis U+2026.
        // Quotation marks and full stops are not in the list because the defaults use their ASCII
        // forms.
        for (const QChar c : {QChar(u','), QChar(u':'), QChar(u'!'), QChar(u'?'), QChar(0x2026)})
            EXPECT_FALSE(text.defaultText.contains(c)) << "contains U+" << std::hex << int(c.unicode());
    }
}

} // namespace

namespace {

// The limits of [Update]: a whole number above 0 is taken, anything else gives the default, so a
// slip can never switch a limit off.
TEST(TransferLimitsTest, WholeNumbersAboveZeroAreTakenAndAnythingElseGivesTheDefault) {
    // Each text is written to all three keys. In seconds, -1 means the default, which differs
    // between the two times: 30 for LowSpeedTime and 60 for ManifestTimeLimit. A huge value such
    // as 99999999 is taken whole as a speed, but both times are held to one day, 86400 seconds.
    const struct {
        const char *value;
        qint64 bytesPerSecond; // as LowSpeedLimit
        int seconds;           // as LowSpeedTime and ManifestTimeLimit
    } cases[] = {
        {"2048", 2048, 2048},
        {" 5 ", 5, 5},
        {"0", 1024, -1},
        {"-5", 1024, -1},
        {"abc", 1024, -1},
        {"", 1024, -1},
        {"99999999", 99999999, 24 * 60 * 60},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        // The file name is appended directly, so the folder has to carry its trailing slash.
        const QString appDir = dir.path() + u'/';
        writeBytes(appDir + "Config.ini", QByteArray("[Update]\r\nLowSpeedLimit=") + c.value +
                                              "\r\nLowSpeedTime=" + c.value +
                                              "\r\nManifestTimeLimit=" + c.value + "\r\n");
        const TransferLimits limits = transferLimits(appDir);
        EXPECT_EQ(limits.lowSpeed.bytesPerSecond, c.bytesPerSecond) << c.value;
        EXPECT_EQ(limits.lowSpeed.seconds, c.seconds < 0 ? 30 : c.seconds) << c.value;
        EXPECT_EQ(limits.manifestSeconds, c.seconds < 0 ? 60 : c.seconds) << c.value;
    }
    // A folder without any Config.ini must give the same defaults as unusable values do.
    QTemporaryDir none;
    const TransferLimits defaults = transferLimits(none.path() + u'/');
    EXPECT_EQ(defaults.lowSpeed.bytesPerSecond, 1024);
    EXPECT_EQ(defaults.lowSpeed.seconds, 30);
    EXPECT_EQ(defaults.manifestSeconds, 60);
}

} // namespace

namespace {

// The schedule of unattended runs: each value within its range is taken, anything else gives the
// default, which is how the updater behaves without the key.
TEST(UpdateScheduleTest, ValuesInTheirRangeAreTakenAndAnythingElseGivesTheDefault) {
    // Each text goes to all four keys. A number outside its range gives the default and not the
    // nearest limit: 1441 is one minute more than a day and makes the jitter 0, and 8785 is one
    // hour more than 366 days and makes the interval 0. Zero is valid for interval and jitter but
    // below the least wait, which therefore becomes 120. Of these texts, 1 alone, with or without
    // blanks, turns unattended runs on.
    const struct {
        const char *value;
        bool unattended;
        int intervalHours; // CheckInterval: 0 to a year
        int jitterMinutes; // CheckJitter: 0 to a day
        int inUseSeconds;  // InUseWait: 1 to a day
    } cases[] = {
        {"1", true, 1, 1, 1},
        {" 1 ", true, 1, 1, 1},
        {"0", false, 0, 0, 120},
        {"24", false, 24, 24, 24},
        {"1440", false, 1440, 1440, 1440},
        {"1441", false, 1441, 0, 1441},
        {"8784", false, 8784, 0, 8784},
        {"8785", false, 0, 0, 8785},
        {"86401", false, 0, 0, 120},
        {"-1", false, 0, 0, 120},
        {"yes", false, 0, 0, 120},
        {"1.5", false, 0, 0, 120},
        {"", false, 0, 0, 120},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QString appDir = dir.path() + u'/';
        writeBytes(appDir + "Config.ini", QByteArray("[Update]\r\nUnattended=") + c.value +
                                              "\r\nCheckInterval=" + c.value + "\r\nCheckJitter=" + c.value +
                                              "\r\nInUseWait=" + c.value + "\r\n");
        const UpdateSchedule schedule = updateSchedule(appDir);
        EXPECT_EQ(unattendedRuns(appDir), c.unattended) << c.value;
        EXPECT_EQ(schedule.checkIntervalHours, c.intervalHours) << c.value;
        EXPECT_EQ(schedule.checkJitterMinutes, c.jitterMinutes) << c.value;
        EXPECT_EQ(schedule.inUseWaitSeconds, c.inUseSeconds) << c.value;
    }
    QTemporaryDir none;
    const QString noConfig = none.path() + u'/';
    EXPECT_FALSE(unattendedRuns(noConfig));
    EXPECT_EQ(updateSchedule(noConfig).checkIntervalHours, 0);
    EXPECT_EQ(updateSchedule(noConfig).checkJitterMinutes, 0);
    EXPECT_EQ(updateSchedule(noConfig).inUseWaitSeconds, 120);
    // No record is reported as an empty optional, so it cannot be taken for a check at time zero.
    EXPECT_FALSE(lastCompletedCheck(noConfig).has_value());
}

// The last check's time goes into Config.ini beside the maker's settings, which keep every byte.
TEST(UpdateScheduleTest, TheLastCheckIsWrittenBesideTheSettingsAndReadBack) {
    QTemporaryDir dir;
    const QString appDir = dir.path() + u'/';
    // LastCheck starts as a word, so reading has to refuse it and the later record has to replace
    // the line rather than add a second one.
    writeBytes(appDir + "Config.ini", "[Update]\r\nServer=http://127.0.0.1:1\r\nLastCheck=soon\r\n");
    EXPECT_FALSE(lastCompletedCheck(appDir).has_value()) << "not a number: no time recorded";
    recordCompletedCheck(appDir, 1760000000);
    EXPECT_EQ(lastCompletedCheck(appDir), std::optional<qint64>(1760000000));
    EXPECT_EQ(IniFile(appDir + "Config.ini").readString("Update", "Server", QString()), "http://127.0.0.1:1");
    // A file nobody may change, the administrator included; else one that is read-only.
#ifdef Q_OS_WIN
    const bool fixed = false;
#else
    // Keep this declared after dir: locals are destroyed in reverse order, so this object is gone
    // before the folder is removed.
    const Unchangeable attribute(appDir + "Config.ini");
    const bool fixed = attribute.set();
#endif
    // The second choice when the attribute could not be set. Permissions bind ordinary users but
    // not root, which the next check finds out.
    if (!fixed)
        QFile::setPermissions(appDir + "Config.ini", QFile::ReadOwner);
    if (!fixed && QFileInfo(appDir + "Config.ini").isWritable())
        GTEST_SKIP() << "running as a user who may write a read-only file, without chattr";
    EXPECT_THROW(recordCompletedCheck(appDir, 1760003600), IniWriteError);
    // The earlier time must survive a refused write; neither the newer value nor a lost key is
    // acceptable.
    EXPECT_EQ(lastCompletedCheck(appDir), std::optional<qint64>(1760000000));
}

} // namespace
