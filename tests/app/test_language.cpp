// The language table as the window loads it at start-up from Config.ini and Languages/.
#include "platform/TextFile.h"
#include "support/FormState.h"
#include "support/ModalAnswerer.h"
#include "support/RunTest.h"
#include "support/UpdateSite.h"

#include "config/CaptionEntries.h"
#include "config/LanguageTexts.h"

#include <QStringEncoder>
#include <gtest/gtest.h>

namespace {

// Lays out a temporary install with Config.ini and files under Languages/, builds the window on it
// and compares the window's captions with the table languageTexts(), which ties a file key to a
// caption entry and its default. The files have to be written before the window is constructed,
// because it is the start-up load that is tested. textOf goes from key to entry to caption. The
// last test also runs a whole update against a local site and reads the button words off the box
// that appears.
QByteArray utf16WithMark(const QString &text) {
    return QByteArray("\xFF\xFE", 2) + QStringEncoder(QStringEncoder::Utf16LE).encode(text);
}

QString textOf(TForm1 &form, const char *key) {
    for (const LanguageText &t : languageTexts()) {
        if (QLatin1String(t.key) == QLatin1String(key))
            return TForm1State::caption(form, t.entry);
    }
    return QStringLiteral("<no such key>");
}

TEST(Language, WithoutConfigOrFolderEveryTextIsItsDefault) {
    TempInstall install;
    QFile::remove(install.path("Config.ini"));
    TForm1 form(install.dir(), {});
    for (const LanguageText &t : languageTexts())
        EXPECT_EQ(TForm1State::caption(form, t.entry), t.defaultText) << t.key;
    // The loop compares the window with the table itself and would not notice a changed default;
    // this one text is therefore spelled out, with its ideographic spaces and line breaks.
    EXPECT_EQ(TForm1State::text(form, Text::ShowMessageText5),
              QString("\u3000\u3000\u3000\u3000Orvendal "
                      "发现新的版本，\r\n\r\n更新服务器繁忙，连接失败，是否立即转到下载页面？"));
}

TEST(Language, AFileWithOneKeyChangesOnlyThatText) {
    TempInstall install;
    install.write("Languages/简体中文.lng", "[Update_StateCaption]\r\nStateCaption3=Connecting...\r\n");
    TForm1 form(install.dir(), {});
    for (const LanguageText &t : languageTexts()) {
        if (QLatin1String(t.key) == QLatin1String("StateCaption3"))
            EXPECT_EQ(TForm1State::caption(form, t.entry), QString("Connecting..."));
        else
            EXPECT_EQ(TForm1State::caption(form, t.entry), t.defaultText) << t.key;
    }
}

TEST(Language, SameTextsFromUtf16AndFrom8BitFiles) {
    const QString content = QStringLiteral("[Update_StateCaption]\r\nStateCaption1=Démarrage… 开始\r\n"
                                           "ShowMessageCaption=Hinweis\r\nMessageCaption1=Version V\r\n");
    TempInstall utf16, eightBit;
    for (TempInstall *install : {&utf16, &eightBit})
        install->writeConfig(QString(), "[Language]\r\nName=English\r\n");
    utf16.write("Languages/English.lng", utf16WithMark(content));
    eightBit.write("Languages/English.lng", platform::encodeSystem8Bit(content));
    TForm1 a(utf16.dir(), {});
    TForm1 b(eightBit.dir(), {});
    for (const char *key : {"StateCaption1", "ShowMessageCaption", "MessageCaption1", "StateCaption2"})
        EXPECT_EQ(textOf(a, key), textOf(b, key)) << key;
    EXPECT_EQ(textOf(a, "StateCaption1"), QString("Démarrage… 开始"));
}

TEST(Language, EmptyAndOverlongValues) {
    TempInstall install;
    install.writeConfig(QString(), "[Language]\r\nName=Long\r\n");
    install.write("Languages/Long.lng", "[Update_StateCaption]\r\nShowMessageCaption=\r\nStateCaption9=" +
                                            QByteArray(3000, 'x') + "\r\n");
    TForm1 form(install.dir(), {});
    EXPECT_EQ(textOf(form, "ShowMessageCaption"), QString()) << "an empty value is not the default";
    // Of the 3000 characters in the file the first 2047 are kept; a longer value is cut, not
    // refused.
    EXPECT_EQ(textOf(form, "StateCaption9"), QString(2047, 'x'));
}

TEST(Language, AMissingLanguageFileGivesTheDefaults) {
    TempInstall install;
    install.writeConfig(QString(), "[Language]\r\nName=Klingon\r\n");
    // A file under another language's name, so a fallback to it would show up as "not this one".
    install.write("Languages/简体中文.lng", "[Update_StateCaption]\r\nStateCaption1=not this one\r\n");
    TForm1 form(install.dir(), {});
    for (const LanguageText &t : languageTexts())
        EXPECT_EQ(TForm1State::caption(form, t.entry), t.defaultText) << t.key;
}

// The buttons speak the language of the texts above them: with the built-in texts the
// Chinese words (the in-use question asks for "是"), with a language file its own. Yes and No
// carry the keys Y and N: after a word without the letter, or on the letter itself; a word
// that marks a key of its own keeps it.
TEST(Language, BoxButtonsSpeakTheLanguageOfTheTexts) {
    const struct {
        const char *language;
        QByteArray file;
        QStringList yesNo;
        QStringList ok;
    } cases[] = {
        {"built in", {}, {"是(&Y)", "否(&N)"}, {"确定"}},
        {"a language file",
         "[Update_StateCaption]\r\nButtonYes=Ja\r\nButtonNo=Nein\r\nButtonOk=Gut\r\n",
         {"Ja(&Y)", "&Nein"},
         {"Gut"}},
        {"a language file with keys of its own",
         "[Update_StateCaption]\r\nButtonYes=&Oui\r\nButtonNo=No&n\r\nButtonOk=OK\r\n",
         {"&Oui", "No&n"},
         {"OK"}},
    };
    // The scale is static and so shared by all windows; it is put back to 1.0 after the loop for
    // the tests that follow.
    TForm1::setPauseScale(0.01);
    for (const auto &c : cases) {
        for (const bool question : {false, true}) {
            UpdateSite site;
            // With a.txt not installed there is something to update and the run asks Yes or No.
            site.publish("2.0", {{"a.txt", "current"}}, {{"Mode=", "1"}});
            if (!question)
                site.install.write("a.txt", "current"); // nothing to update: an OK box
            site.install.writeConfig(site.http.url(), "[Language]\r\nName=Test\r\n");
            // For the built-in case the configured language has no file, which leaves the built-in
            // words.
            if (!c.file.isEmpty())
                site.install.write("Languages/Test.lng", c.file);
            TForm1 form(site.install.dir(), {});
            ModalAnswerer answers;
            form.SpeedButton2Click(form.SpeedButton2);
            ASSERT_EQ(answers.seen().size(), 1) << c.language;
            QStringList shown = answers.seen().at(0).buttons;
            // Both lists are sorted because the order of the buttons in the box is not under test.
            shown.sort();
            QStringList wanted = question ? c.yesNo : c.ok;
            wanted.sort();
            EXPECT_EQ(shown, wanted) << c.language << (question ? " question" : " information");
        }
    }
    TForm1::setPauseScale(1.0);
}

} // namespace
