// The manifest read once into its values: each value under its key's default, a number that is
// no integer an error only where it is used, and the bodies that are no manifest at all.
#include "manifest/Manifest.h"
#include "platform/Errors.h"

#include <QStringEncoder>
#include <gtest/gtest.h>

namespace {

Manifest manifestOf(const char *text) {
    ManifestLines lines;
    lines.setText(QString::fromUtf8(text));
    return Manifest(std::move(lines));
}

struct ValuesCase {
    const char *name;
    const char *manifest;
    const char *version;
    qint32 count, mode;
    const char *downloadUrl, *ftpHost;
    qint32 ftpPort;
    const char *ftpUser, *ftpPassword;
    qint32 ftpMode;
    const char *ftpDir, *openUrl;
};

TEST(ManifestValues, EachValueIsItsKeysLookUpOrItsDefault) {
    const ValuesCase cases[] = {
        {"nothing named", "Other=1\r\n", "0.00", 0, 1, "", "", 21, "", "", 1, "", ""},
        {"empty values take the defaults", "Version=\r\nFtpFileCount=\r\nMode=\r\nFtpPort=\r\nFtpMode=\r\n",
         "0.00", 0, 1, "", "", 21, "", "", 1, "", ""},
        {"a whole FTP release",
         "Version=2.0\r\nFtpFileCount=3\r\nMode=0\r\nFtpUrl=ftp.example\r\nFtpPort=2121\r\n"
         "FtpUser=maker\r\nFtpPassword=pw\r\nFtpMode=0\r\nFtpDir=pub/2\r\nOpenUrl=http://x/\r\n",
         "2.0", 3, 0, "", "ftp.example", 2121, "maker", "pw", 0, "pub/2", "http://x/"},
        {"a web server for the files", "Version=3\r\nDownloadUrl=https://cdn/x/\r\n", "3", 0, 1,
         "https://cdn/x/", "", 21, "", "", 1, "", ""},
        // A key is found anywhere in the text, inside a longer key too, as every look-up finds it.
        {"Mode= inside FtpMode=", "FtpMode=0\r\nMode=1\r\n", "0.00", 0, 0, "", "", 21, "", "", 0, "", ""},
        {"hexadecimal port", "FtpPort=$50\r\n", "0.00", 0, 1, "", "", 80, "", "", 1, "", ""},
    };
    for (const ValuesCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Manifest m = manifestOf(c.manifest);
        EXPECT_EQ(m.version, QString(c.version));
        EXPECT_EQ(m.fileCount.value(), c.count);
        EXPECT_EQ(m.mode.value(), c.mode);
        EXPECT_EQ(m.source.downloadUrl, QString(c.downloadUrl));
        EXPECT_EQ(m.source.ftpHost, QString(c.ftpHost));
        EXPECT_EQ(m.source.ftpPort.value(), c.ftpPort);
        EXPECT_EQ(m.source.ftpUser, QString(c.ftpUser));
        EXPECT_EQ(m.source.ftpPassword, QString(c.ftpPassword));
        EXPECT_EQ(m.source.ftpMode.value(), c.ftpMode);
        EXPECT_EQ(m.source.ftpDir, QString(c.ftpDir));
        EXPECT_EQ(m.openUrl, QString(c.openUrl));
        // The look-ups by key answer the same as the values.
        EXPECT_EQ(m.ReadInfoString("Version=", "0.00"), m.version);
        EXPECT_EQ(m.ReadInfoInteger("FtpFileCount=", 0), m.fileCount.value());
    }
}

// A port that is no number must not stop a release taken by its download page: the error comes
// only where the number is used, in the look-up's own words.
TEST(ManifestValues, ANumberThatIsNoIntegerIsAnErrorOnlyWhereItIsUsed) {
    const Manifest m = manifestOf("Version=1\r\nMode=1\r\nFtpPort=21 \r\nFtpFileCount=2a\r\n");
    EXPECT_EQ(m.mode.value(), 1);
    for (const ManifestNumber *number : {&m.source.ftpPort, &m.fileCount}) {
        try {
            number->value();
            ADD_FAILURE() << "no integer must not convert";
        } catch (const ConvertError &e) {
            EXPECT_TRUE(e.message().endsWith("is not a valid integer value")) << e.message().toStdString();
        }
    }
}

TEST(ManifestValues, ABodyIsAManifestOnlyWhenItNamesItsVersionOrFiles) {
    const struct {
        const char *name;
        QByteArray body;
        bool manifest;
        QString version;
    } cases[] = {
        {"plain ASCII", "Version=1.2\r\nFtpFileCount=0\r\n", true, "1.2"},
        // "测试版" in code page 936's own bytes: the same on a system whose toolkit has no GBK.
        {"code page 936", "Version=\xB2\xE2\xCA\xD4\xB0\xE6 2.0\r\n", true, QStringLiteral("测试版 2.0")},
        {"only a count", "FtpFileCount=1\r\nFile0=a\r\n", true, "0.00"},
        {"an error page sent with 200", "<html><body>Not here</body></html>\r\n", false, {}},
        {"more files than lines", "Version=1\r\nFtpFileCount=1000\r\n", false, {}},
        {"no code page 936 text", "Version=\x81\x20\r\n", false, {}},
        {"nothing", "", false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray body = c.body;
        const std::optional<Manifest> m = Manifest::fromBody(std::move(body));
        ASSERT_EQ(m.has_value(), c.manifest);
        if (m) {
            EXPECT_EQ(m->version, c.version);
        }
    }
}

// The rows, removals and patches are read by their numbers, with the rules of the rows: a signed
// manifest must give a SHA-256 for every file.
TEST(ManifestValues, RowsAreReadByNumberAndASignedManifestNeedsTheirSha256) {
    const QString sha(64, 'a');
    Manifest m =
        manifestOf(QStringLiteral("FtpFileCount=2\r\nFile0=bin\\a.dll\r\nFile0MD5=AB\r\nFile0SHA256=%1\r\n"
                                  "File1=b.dll\r\nRemoveCount=1\r\nRemove0=old.dll\r\n"
                                  "Remove0MD5=0123456789ABCDEF\r\nFile0PatchCount=1\r\n"
                                  "File0Patch0Name=a.patch\r\nFile0Patch0Size=10\r\n"
                                  "File0Patch0SHA256=%1\r\nFile0Patch0BaseSHA256=%1\r\n"
                                  "File0Patch0BaseMD5=0123456789ABCDEF\r\n")
                       .arg(sha)
                       .toUtf8()
                       .constData());
    const ManifestRow first = std::get<ManifestRow>(m.row(0));
    EXPECT_EQ(first.directory + first.name, QString("bin/a.dll"));
    EXPECT_EQ(first.sha256, sha);
    EXPECT_TRUE(std::holds_alternative<ManifestRow>(m.row(1)));
    EXPECT_EQ(std::get<ManifestRemoval>(m.removal(0)).name, QString("old.dll"));
    ASSERT_EQ(m.patches(0).size(), 1);
    EXPECT_EQ(m.patches(0).at(0).name, QString("a.patch"));
    EXPECT_TRUE(m.patches(1).isEmpty());

    m.trust.signatureRequired = true;
    EXPECT_TRUE(std::holds_alternative<ManifestRow>(m.row(0)));
    const RowRefusal refusal = std::get<RowRefusal>(m.row(1));
    EXPECT_EQ(refusal.kind, RowRefusal::Kind::Unverifiable);
    EXPECT_EQ(refusal.key, QString("File1SHA256="));
}

} // namespace
