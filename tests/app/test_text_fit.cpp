// Nothing the window shows is cut off: every text of every shipped language file (and the
// built-in texts) laid out in the real window's face fits the place it is shown in, and a line
// longer than the window (a long file name) is shortened in the middle with the whole of it at
// hand.
#include "support/FormState.h"
#include "support/ModalAnswerer.h"
#include "support/TempInstall.h"
#include "support/UpdateSite.h"

#include "ui/WindowLayout.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

const QString LanguagesDir = QStringLiteral(TEST_SUPPORT_DIR "/../../Languages");

// The languages that ship: the built-in texts (an empty name) and every file in Languages/.
QStringList shippedLanguages() {
    QStringList names{QString()};
    for (const QString &file : QDir(LanguagesDir).entryList({QStringLiteral("*.lng")}, QDir::Files))
        names << QFileInfo(file).completeBaseName();
    return names;
}

void useLanguage(const TempInstall &install, const QString &name) {
    if (name.isEmpty())
        return;
    QFile file(LanguagesDir + u'/' + name + QStringLiteral(".lng"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    install.write(QStringLiteral("Languages/") + name + QStringLiteral(".lng"), file.readAll());
    install.writeConfig(QString(), "[Language]\r\nName=" + name.toUtf8() + "\r\n");
}

TEST(TextFit, EveryTextOfEveryShippedLanguageFitsWhereItIsShown) {
    for (const QString &language : shippedLanguages()) {
        SCOPED_TRACE(language.isEmpty() ? std::string("built-in texts") : language.toStdString());
        TempInstall install;
        useLanguage(install, language);
        TForm1 form(install.dir(), {});
        form.show();
        const auto text = [&form](Text id) { return TForm1State::text(form, id); };

        // The status line, up to as far from the right edge as it starts from the left; the
        // texts followed by a value with a short one.
        const QFontMetrics status = form.Label1->fontMetrics();
        const int statusRoom = layout::StatusLineRight - form.Label1->x();
        const QList<std::pair<const char *, QString>> statusLines = {
            {"StatusCaption", text(Text::StatusCaption)},
            {"StateCaption1", text(Text::StateCaption1)},
            {"StateCaption2", text(Text::StateCaption2)},
            {"StateCaption3", text(Text::StateCaption3)},
            {"StateCaption4",
             text(Text::StateCaption4) + "10/10" + text(Text::FileSeparator) + "Orvendal.exe(100%)"},
            {"StateCaption5", text(Text::StateCaption5)},
            {"StateCaption6", text(Text::StateCaption6)},
            {"StateCaption7", text(Text::StateCaption7)},
            {"StateCaption8", text(Text::StateCaption8)},
            {"StateCaption9", text(Text::StateCaption9)},
            {"MessageCaption2", text(Text::MessageCaption2)},
            {"MessageCaption3", text(Text::MessageCaption3)},
            {"MessageCaption4", text(Text::MessageCaption4) + "File0=..\\tool.dll"},
            {"MessageCaption5", text(Text::MessageCaption5)},
            {"MessageCaption6", text(Text::MessageCaption6)},
            {"MessageCaption7", text(Text::MessageCaption7)},
            {"MessageCaption8", text(Text::MessageCaption8)},
            {"MessageCaption9", text(Text::MessageCaption9)},
            {"MessageCaption10", text(Text::MessageCaption10)},
            {"MessageCaption11", text(Text::MessageCaption11)},
            {"MessageCaption12", text(Text::MessageCaption12)},
            {"MessageCaption14", text(Text::MessageCaption14)},
        };
        for (const auto &[key, line] : statusLines)
            EXPECT_LE(status.horizontalAdvance(line), statusRoom) << key << ": " << line.toStdString();

        // The version line, to the end of the rule below it.
        const QFontMetrics version = form.VerLabel->fontMetrics();
        const int versionRoom = form.Bevel2->geometry().right() - form.VerLabel->x();
        for (const QString &line : {text(Text::HintCaption), text(Text::MessageCaption1) + "10.10.10"})
            EXPECT_LE(version.horizontalAdvance(line), versionRoom) << line.toStdString();

        // The captions as laid out: the title before the caption buttons, the footer inside the
        // window, Start and Cancel inside their frames.
        EXPECT_LT(form.LogoLabel->geometry().right(), form.FormStateImage->x()) << "WindowCaption";
        EXPECT_LE(form.StateLabel->fontMetrics().horizontalAdvance(form.StateLabel->text()),
                  form.StateLabel->width())
            << "FooterCaption";
        for (const QToolButton *button : {form.SpeedButton2, form.SpeedButton1})
            EXPECT_LE(button->sizeHint().width(), button->width()) << button->text().toStdString();
    }
}

// A file name too long for the status line keeps the words before it, its start and its
// extension; the whole line is the tooltip and the description assistive technology reads.
TEST(TextFit, ALongFileNameIsShortenedInTheMiddle) {
    const QString name = QStringLiteral("Orvendal_Plugin_With_A_Very_Long_Name_Made_For_Testing_"
                                        "Windows_Builds_And_More.dll");
    UpdateSite site;
    site.publish("9.0", {{name, "new plug-in"}});
    TForm1::setPauseScale(0.01);
    TForm1 form(site.install.dir(), {});
    form.show();
    ModalAnswerer answers({ModalAnswerer::No});
    QString shown, tip, description;
    int right = 0;
    answers.onBox([&](const ModalAnswerer::Seen &) {
        shown = form.Label1->text();
        tip = form.Label1->toolTip();
        description = form.Label1->accessibleDescription();
        right = form.Label1->geometry().right();
    });
    form.SpeedButton2Click(form.SpeedButton2);
    TForm1::setPauseScale(1.0);

    const QString whole = TForm1State::text(form, Text::StateCaption4) + QStringLiteral("1/1") +
                          TForm1State::text(form, Text::FileSeparator) + name;
    EXPECT_EQ(tip, whole);
    EXPECT_EQ(description, whole);
    EXPECT_LE(right, layout::StatusLineRight) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(TForm1State::text(form, Text::StateCaption4) + QStringLiteral("1/1") +
                                 TForm1State::text(form, Text::FileSeparator) + QStringLiteral("Orvendal_")))
        << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("_More.dll"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
}

// A screenshot of the window, at the scale the test runs at (it runs at 1 and at 2): the window
// is its designed size times the scale, and no status line of the English texts, nor a long
// file name, is drawn beyond the status line's room, where the frame lies.
TEST(TextFit, NoStatusLineRunsUnderTheFrameInAScreenshot) {
    TempInstall install;
    useLanguage(install, QStringLiteral("English"));
    TForm1 form(install.dir(), {});
    form.show();
    const QImage empty = [&] {
        TForm1State::showStatus(form, QString());
        return form.grab().toImage();
    }();
    const qreal scale = empty.devicePixelRatio();
    // The whole window, at the height the screen leaves it.
    ASSERT_EQ(empty.size(), QSize(qRound(485 * scale), qRound(form.height() * scale)));
    // The band of the status line from the end of its room to the window's edge.
    const QRect beyond(qRound(layout::StatusLineRight * scale), qRound(form.Label1->y() * scale),
                       qRound((485 - layout::StatusLineRight) * scale),
                       qRound(form.Label1->height() * scale));

    QStringList lines;
    for (const Text id : {Text::StateCaption7, Text::StateCaption8, Text::MessageCaption2,
                          Text::MessageCaption5, Text::MessageCaption6})
        lines << TForm1State::text(form, id);
    lines << TForm1State::text(form, Text::StateCaption4) + "1/1" +
                 TForm1State::text(form, Text::FileSeparator) +
                 "Orvendal_Plugin_With_A_Very_Long_Name_Made_For_Testing_Windows_Builds.dll(42%)";
    lines << TForm1State::text(form, Text::MessageCaption4) +
                 "File0=..\\plugins\\a_rather_long_folder_name\\tool.dll";
    for (const QString &line : lines) {
        TForm1State::showStatus(form, line);
        const QImage shot = form.grab().toImage();
        EXPECT_EQ(shot.copy(beyond), empty.copy(beyond)) << "drawn under the frame: " << line.toStdString();
    }
    form.grab().save(QStringLiteral("window-scale-%1.png").arg(scale));
}

} // namespace
