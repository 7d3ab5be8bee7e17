// Start and the manifest: the fetch from a real web server, its failures, and the look-ups.
#include "platform/TextFile.h"
#include "support/FormState.h"
#include "support/ModalAnswerer.h"
#include "support/QtPrinters.h"
#include "support/RunTest.h"
#include "support/UpdateSite.h"

#include "config/CaptionEntries.h"
#include "config/IniFile.h"
#include "manifest/ManifestLines.h"
#include "platform/Errors.h"
#include "ui/MessageBox.h"

#include <QStringEncoder>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using ManifestTest = RunTest;

// Checks how manifest text is fetched, decoded, split into lines and searched, and what the window
// does when one of these steps fails. The look-up tests put text straight into a window or a
// ManifestLines object; the others serve it from a local web server and drive a complete run
// through the window. A run waits inside nested event loops, so clicks, closing and box answers
// must be scheduled before run(form) is called. The outcome is then read from the status line, the
// percentage, the buttons, Config.ini and the server's list of requests.
struct LookupCase {
    const char *manifest;
    const char *key;
    const char *defaultText;
    const char *expected;
};

// The key is searched as plain, case-sensitive text anywhere in the manifest, not only at line
// starts. With File0=a\Mode=3.txt ahead of Mode=0, the key "Mode=" matches inside the file name
// and yields "3.txt". Spaces around a value are kept, and an empty value counts as missing and
// gives the default.
TEST_F(ManifestTest, StringLookupsTakeTheFirstOccurrenceAndTheRestOfItsLine) {
    const LookupCase cases[] = {
        {"Version= 1.2\r\n", "Version=", "0.00", " 1.2"},
        {"Version=\r\n", "Version=", "0.00", "0.00"},
        {"version=1.2\r\n", "Version=", "0.00", "0.00"},
        {"Version=1.2\r\nVersion=1.3\r\n", "Version=", "0.00", "1.2"},
        {"FtpDir=\"up\" \r\n", "FtpDir=", "", "\"up\" "},
        {"File0=a\\Mode=3.txt\r\nMode=0\r\n", "Mode=", "1", "3.txt"},
        {"OpenUrl=http://x/?a=b\r\n", "OpenUrl=", "home", "http://x/?a=b"},
        {"Version=1.2\rFtpDir=d\n", "FtpDir=", "", "d"},
        {"", "Version=", "0.00", "0.00"},
    };
    TempInstall install;
    TForm1 form(install.dir(), {});
    for (const LookupCase &c : cases) {
        TForm1State::setManifest(form, QString::fromUtf8(c.manifest));
        EXPECT_EQ(TForm1State::run(form).ReadInfoString(c.key, c.defaultText), QString::fromUtf8(c.expected))
            << c.manifest;
    }
}

// The integer look-up follows the same first-occurrence rule: in "FtpMode=0, Mode=1" the key
// "Mode=" is first met inside "FtpMode=", so the answer is 0. Putting Mode ahead of FtpMode gives
// 1. The order of lines in a manifest therefore matters.
TEST_F(ManifestTest, IntegerLookups) {
    TempInstall install;
    TForm1 form(install.dir(), {});
    const struct {
        const char *manifest;
        const char *key;
        qint32 defaultValue;
        qint32 expected;
    } cases[] = {
        {"FtpMode=0\r\nMode=1\r\n", "Mode=", 1, 0},      {"FtpMode=1\r\n", "Mode=", 1, 1},
        {"Mode=1\r\nFtpMode=0\r\n", "Mode=", 1, 1},      {"FtpPort= 2121\r\n", "FtpPort=", 21, 2121},
        {"FtpPort=$15\r\n", "FtpPort=", 21, 21},         {"FtpPort=\r\n", "FtpPort=", 21, 21},
        {"FtpFileCount=-3\r\n", "FtpFileCount=", 0, -3}, {"Other=1\r\n", "FtpPort=", 21, 21},
    };
    for (const auto &c : cases) {
        TForm1State::setManifest(form, QString::fromUtf8(c.manifest));
        EXPECT_EQ(TForm1State::run(form).ReadInfoInteger(c.key, c.defaultValue), c.expected) << c.manifest;
    }
    // The default stands in for an absent or empty value only; text that is present but does not
    // convert throws. A leading space is accepted, a trailing one is not.
    TForm1State::setManifest(form, "FtpPort=2121 \r\n");
    try {
        TForm1State::run(form).ReadInfoInteger("FtpPort=", 21);
        // Reached only when nothing was thrown; try and catch are used here so that the message
        // can be checked too.
        ADD_FAILURE() << "a trailing space must not convert";
    } catch (const ConvertError &e) {
        EXPECT_EQ(e.message(), QString("'2121 ' is not a valid integer value"));
    }
}

// The look-up text is every line followed by CR LF, whatever breaks the body had.
TEST(ManifestText, EveryLineEndsInCrLf) {
    // CR LF together is one break, while CR or LF alone is a break of its own. So "\r\r\n\n" holds
    // three breaks and gives three empty lines, and in "a\n\rb" the reversed pair counts twice and
    // leaves an empty line between a and b.
    const std::pair<const char *, const char *> cases[] = {
        {"", ""},
        {"a", "a\r\n"},
        {"a\r\n", "a\r\n"},
        {"a\rb\nc\r\nd", "a\r\nb\r\nc\r\nd\r\n"},
        {"a\r\n\r\n", "a\r\n\r\n"},
        {"\n", "\r\n"},
        {"\r\r\n\n", "\r\n\r\n\r\n"},
        {"a\n\rb", "a\r\n\r\nb\r\n"},
    };
    for (const auto &[body, text] : cases) {
        // Decoded, and as the bytes of a plain ASCII body.
        ManifestLines decoded, ascii;
        decoded.setText(QString::fromUtf8(body));
        ascii.setLatin1Text(QByteArray(body));
        // Splitting text that ends in a break leaves an empty piece at the end, which is no line.
        // For an empty text the split gives just that one piece, so the expected list becomes
        // empty.
        QStringList lines = QString::fromUtf8(text).split(QStringLiteral("\r\n"));
        lines.removeLast(); // after the last break
        for (const ManifestLines *manifest : {&decoded, &ascii}) {
            EXPECT_EQ(manifest->text(), QString::fromUtf8(text)) << body;
            EXPECT_EQ(manifest->lines(), lines) << body;
            // Empty means no text at all: a body of a single "\n" has one empty line and is not
            // empty.
            EXPECT_EQ(manifest->isEmpty(), *body == '\0') << body;
        }
    }
}

// The look-ups answer from an index made once per text; for any text and key the answer must be
// the one a search of the whole text for the key's first occurrence gives.
TEST(ManifestText, LookupsAnswerAsASearchOfTheWholeText) {
    const char *manifests[] = {
        "Version=1\r\nFtpMode=0\r\nMode=1\r\n",
        "FtpMode=1\r\nOther=2\r\n",
        "File0=a\\Mode=3.txt\r\nMode=0\r\n",
        "OpenUrl=http://x/?a=b&c=d\r\nb=2\r\nc=3\r\n",
        "File1=x\r\nFile10=y\r\nFile1MD5=z\r\nXFile1=w\r\n",
        "x=\r\n=\r\n==\r\nkey==v\r\nkey=u\r\n",
        "Version=1.2\rFtpDir=d\nMode=2",
        "\r\n\r\n",
        "noequals\r\n",
        "中文键=值\r\n键=2\r\n",
        "café=1\r\nnaïve=é\r\né=x\r\n",
        "",
    };
    // Besides ordinary keys there are some an index of names could miss: "ey=" starts inside a
    // name, "OpenUrl" has no equals sign, "Mode=1" reaches into the value and "d\r\nMode=" spans
    // two lines.
    const char *keys[] = {
        "Version=", "Mode=", "FtpMode=",   "File1=", "File10=",     "File1MD5=", "File1SHA256=",
        "File0=",   "a=",    "b=",         "c=",     "=",           "==",        "x=",
        "key=",     "key==", "ey=",        "键=",    "文键=",       "OpenUrl",   "Mode",
        "Mode=1",   "1\r\n", "d\r\nMode=", "Other=", "Version=1.2", "z",         "café=",
        "é=",       "ïve=",  "=é"};
    for (const char *body : manifests) {
        ManifestLines manifest;
        manifest.setText(QString::fromUtf8(body));
        const QString text = manifest.text();
        for (const char *k : keys) {
            const QString key = QString::fromUtf8(k);
            // Stays without a value when the key is absent, which differs from an empty string,
            // the answer for a key with nothing after it.
            std::optional<QString> expected;
            if (const qsizetype at = text.indexOf(key); at >= 0) {
                // The search for the end starts behind the key, so a key that itself contains a
                // break answers with the following line: in the first manifest "1\r\n" matches
                // after "Version=" and gives "FtpMode=0".
                const qsizetype end = text.indexOf(QStringLiteral("\r\n"), at + key.size());
                // A length of -1 makes mid() take the rest of the text; this applies when no break
                // follows the key.
                expected = text.mid(at + key.size(), end < 0 ? -1 : end - at - key.size());
            }
            EXPECT_EQ(manifest.find(key), expected) << body << " / " << k;
        }
    }
}

// A manifest of thousands of files without SHA-256: each absent key is answered from the index,
// and every file's keys still find their own lines.
TEST(ManifestText, ManyFilesWithAbsentKeys) {
    QString body = QStringLiteral("Version=2\r\nFtpFileCount=3000\r\n");
    // The first arg() fills in the three places marked %1, the second the remaining %2. For i = 10
    // this gives File10=dir\f10.dat and File10MD5=3.
    for (int i = 0; i < 3000; ++i)
        body += QStringLiteral("File%1=dir\\f%1.dat\r\nFile%1MD5=%2\r\n").arg(i).arg(i % 7);
    ManifestLines manifest;
    manifest.setText(body);
    for (int i = 0; i < 3000; ++i) {
        // The equals sign is part of the key, which keeps "File1=" from matching the line of
        // File10.
        EXPECT_EQ(manifest.find(QStringLiteral("File%1=").arg(i)), QStringLiteral("dir\\f%1.dat").arg(i));
        EXPECT_EQ(manifest.find(QStringLiteral("File%1MD5=").arg(i)), QString::number(i % 7));
        EXPECT_EQ(manifest.find(QStringLiteral("File%1SHA256=").arg(i)), std::nullopt);
    }
    // Numbering starts at 0, so 3000 files end at File2999 and this is the first number past the
    // end.
    EXPECT_EQ(manifest.find(QStringLiteral("File3000=")), std::nullopt);
}

// Decimal unless prefixed with $, x or 0x in either case, with an optional sign and leading
// spaces; a leading zero does not mean octal. Hexadecimal may fill all 32 bits, so $FFFFFFFF is
// -1, while decimal must fit the signed range.
TEST(IntegerText, ConversionRules) {
    const std::pair<const char *, qint32> good[] = {
        {"0", 0},
        {"007", 7},
        {"  42", 42},
        {"+5", 5},
        {"-17", -17},
        {"$15", 21},
        {"x1F", 31},
        {"X1f", 31},
        {"0x7FFFFFFF", 2147483647},
        {"0XFF", 255},
        {"$FFFFFFFF", -1},
        {"-$10", -16},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<qint32>::min()},
    };
    for (const auto &[text, value] : good)
        EXPECT_EQ(integerFromText(text), value) << text;
    // One past either decimal limit, a ninth significant hex digit, a prefix or sign without
    // digits, a leading tab, anything trailing and full-width digits all throw and are not clipped
    // or skipped.
    for (const char *bad : {"2147483648", "-2147483649", "$100000000", "12 ", "1e3", "$", "0x", "+", "abc",
                            " ", "\t5", "5-", "１２"}) {
        EXPECT_THROW(integerFromText(QString::fromUtf8(bad)), ConvertError) << bad;
    }
}

TEST_F(ManifestTest, AFailedFetchAbortsAndLeavesTheWindowWaiting) {
    const struct {
        const char *name;
        std::function<void(UpdateSite &)> setUp;
    } failures[] = {
        {"server down", [](UpdateSite &site) { site.install.writeConfig(closedLocalServer()); }},
        {"404", [](UpdateSite &) {}},
        {"empty body", [](UpdateSite &site) { site.serveManifestBytes({}); }},
        {"error status with a body",
         [](UpdateSite &site) {
             site.serveManifest("Version=9\r\n");
             site.http.setRoute("/UpdateInfo.txt", HttpRoute{.status = 500});
         }},
        {"not code page 936", [](UpdateSite &site) { site.serveManifestBytes("Version=1\r\n\x81\x20\r\n"); }},
        // An error page a server or proxy answers with 200 names neither the version nor the
        // files: taken for a manifest, it would say everything is current.
        {"an HTML page",
         [](UpdateSite &site) {
             site.serveManifest("<html><body><h1>Service unavailable</h1></body></html>\r\n");
         }},
    };
    for (const auto &failure : failures) {
        UpdateSite site;
        failure.setUp(site);
        TForm1 form(site.install.dir(), {});
        TForm1State::run(form).context().files.append({"old.dll", "X", FileStatus::Ready, ""});
        TForm1State::run(form).context().SetProgress(40, 0);

        run(form);

        EXPECT_EQ(form.Label1->text(), TForm1State::text(form, Text::MessageCaption2)) << failure.name;
        EXPECT_EQ(form.NowProgressBarLabel->text(), QString("0%")) << failure.name;
        EXPECT_TRUE(form.SpeedButton2->isEnabled()) << failure.name;
        EXPECT_FALSE(form.SpeedButton1->isEnabled()) << failure.name;
        EXPECT_TRUE(form.isVisible()) << failure.name;
        ASSERT_EQ(TForm1State::run(form).context().files.rowCount(), 1)
            << "the table of an earlier run stays";
        EXPECT_EQ(TForm1State::listText(form, 0, 0), QString("old.dll"));
        EXPECT_FALSE(QFileInfo::exists(site.install.path("Update"))) << failure.name;
        EXPECT_FALSE(site.install.read("Config.ini").contains("Version=")) << failure.name;
    }
}

TEST_F(ManifestTest, ASilentRunThatCannotFetchEndsTheProgram) {
    UpdateSite site;
    TForm1 form(site.install.dir(), {"hide"});
    form.show();
    // Inside the application's own loop, so ending the program can be seen.
    QTimer::singleShot(0, &form, [&] { form.SpeedButton2->click(); });
    // A safety stop: if the run does not end the program, the loop exits with 99 after ten seconds
    // and the check for 0 fails instead of hanging.
    QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(TForm1State::manifest(form), nullptr);
}

TEST_F(ManifestTest, TheRequestCarriesTheClientsHeaders) {
    UpdateSite site;
    site.serveManifest("Version=1.0\r\nMode=2\r\n");
    TForm1 form(site.install.dir(), {});
    ModalAnswerer answers({ModalAnswerer::Ok});
    run(form);
    ASSERT_EQ(site.http.requests().size(), 1);
    EXPECT_EQ(site.http.requests().at(0), QString("GET /UpdateInfo.txt HTTP/1.1"));
    EXPECT_EQ(site.http.requestHeader(0, "Accept"), QString("text/html, */*"));
    // The designed name stays at the head; the updater and its version follow, for the maker's
    // logs to count (this installation names no product).
    EXPECT_EQ(site.http.requestHeader(0, "User-Agent"),
              QString("Mozilla/3.0 (compatible; Indy Library) orvendal-updater/" ORVENDAL_VERSION));
}

TEST_F(ManifestTest, TheBodyIsReadInCodePage936WithoutLookingForAByteOrderMark) {
    struct Case {
        QByteArray body;
        QString version;
    };
    const Case cases[] = {
        {cp936(QStringLiteral("Version=测试版 2.0\r\nFtpFileCount=0\r\n")), QStringLiteral("测试版 2.0")},
        // The mark's last byte swallows the first letter: the first line's key is not found.
        {"\xEF\xBB\xBFVersion=1.5\r\nFtpFileCount=0\r\n", QStringLiteral("0.00")},
    };
    for (const Case &c : cases) {
        UpdateSite site;
        site.serveManifestBytes(c.body);
        TForm1 form(site.install.dir(), {});
        ModalAnswerer answers({ModalAnswerer::Ok});
        run(form);
        EXPECT_EQ(IniFile(site.install.path("Config.ini")).readString("Version", "Version", {}), c.version);
        // Nothing listed: the visible run says it is current and records the version.
        ASSERT_EQ(answers.seen().size(), 1);
        EXPECT_EQ(answers.seen().at(0).text, TForm1State::text(form, Text::ShowMessageText4));
        // Written in the system's 8-bit code page, as the file was.
        EXPECT_TRUE(
            site.install.read("Config.ini").contains("Version=" + platform::encodeSystem8Bit(c.version)));
    }
}

TEST_F(ManifestTest, ASecondPressDuringTheFetchIsIgnored) {
    UpdateSite site;
    site.serveManifest("Version=1.0\r\nMode=2\r\n");
    // The answer is held back for 800 ms, so the click at 200 ms falls inside the fetch.
    site.http.setRoute("/UpdateInfo.txt", HttpRoute{.delaySeconds = 0.8});
    TForm1 form(site.install.dir(), {});
    ModalAnswerer answers({ModalAnswerer::Ok});
    QTimer::singleShot(200, form.SpeedButton2, &QToolButton::click);
    run(form);
    EXPECT_EQ(site.http.requests().size(), 1);
}

TEST_F(ManifestTest, TheStartUpTimerDoesNotBeginARunInsideARunningOne) {
    // Planning has to last beyond the 500 ms of the start-up timer, so the pauses run at full
    // length here.
    TForm1::setPauseScale(1.0);
    UpdateSite site;
    site.serveManifest("Version=1.0\r\nFtpFileCount=1\r\nFile0=a.dll\r\nFile0MD5=X\r\nMode=2\r\n");
    TForm1 form(site.install.dir(), {"show", "run"});
    // Pressed at once by the user; the timer fires 500 ms later, in the middle of planning.
    run(form);
    // A second run would show as a second request; the single row and 15% below show that the
    // first one finished its planning undisturbed.
    EXPECT_EQ(site.http.requests().size(), 1);
    EXPECT_EQ(TForm1State::listRows(form), 1);
    EXPECT_EQ(form.NowProgressBarLabel->text(), QString("15%"));
    EXPECT_FALSE(form.Timer1->isActive());
}

TEST_F(ManifestTest, ClosingDuringTheFetchEndsTheRunWithoutTouchingTheManifest) {
    UpdateSite site;
    site.serveManifest("Version=1.0\r\nFtpFileCount=0\r\n");
    site.http.setRoute("/UpdateInfo.txt", HttpRoute{.delaySeconds = 0.8});
    TForm1 form(site.install.dir(), {});
    QTimer::singleShot(200, &form, &QWidget::close);
    run(form);
    EXPECT_EQ(TForm1State::manifest(form), nullptr);
    EXPECT_EQ(form.Label1->text(), TForm1State::text(form, Text::StateCaption1));
    EXPECT_EQ(form.VerLabel->text(), TForm1State::text(form, Text::HintCaption));
    EXPECT_FALSE(site.install.read("Config.ini").contains("Version="));
}

TEST_F(ManifestTest, ABadIntegerIsReportedAndTheWindowSaysTheRunStopped) {
    // The whole value is named, also what follows a NUL character in it.
    for (const QString &value : {QString("abc"), QString("1") + QChar(0) + QString("x2")}) {
        UpdateSite site;
        site.serveManifest("Version=1.0\r\nFtpFileCount=" + value + "\r\n");
        TForm1 form(site.install.dir(), {});
        ModalAnswerer answers({ModalAnswerer::Ok});
        run(form);
        ASSERT_EQ(answers.seen().size(), 1);
        EXPECT_EQ(answers.seen().at(0).caption, applicationTitle());
        EXPECT_EQ(answers.seen().at(0).text, "'" + value + "' is not a valid integer value");
        EXPECT_EQ(form.Label1->text(), TForm1State::text(form, Text::MessageCaption13));
        EXPECT_EQ(form.NowProgressBarLabel->text(), QString("0%"));
        EXPECT_TRUE(form.SpeedButton2->isEnabled());
        EXPECT_FALSE(form.SpeedButton1->isEnabled());
        EXPECT_TRUE(form.isVisible());
    }
}

} // namespace
