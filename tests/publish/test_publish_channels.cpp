// Channels, shares and the oldest version updated in place, from the maker's publisher to an
// installation: the real orvendal-publish writes and signs each channel's manifest with a real
// minisign key, nginx serves them, and the updater's window installs the channel it names and
// refuses another channel's manifest served in its place. What the publisher cannot publish as
// meant it refuses before writing anything.
#include "support/FormState.h"
#include "support/ModalAnswerer.h"
#include "support/NginxServer.h"
#include "support/PublishTool.h"
#include "support/RunTest.h"
#include "support/SigningKey.h"
#include "support/TempInstall.h"

#include "signature/TrustedComment.h"

#include <QDateTime>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using ChannelRoad = RunTest;

QString trustedCommentOf(const QString &manifest) {
    const QList<QByteArray> lines = readFile(manifest + ".minisig").split('\n');
    return lines.size() > 2 ? QString::fromUtf8(lines[2].mid(int(strlen("trusted comment: ")))) : QString();
}

// The record's lines of the runs so far, without their times.
QStringList recorded(const TempInstall &install) {
    QStringList lines;
    for (const QString &line :
         QString::fromUtf8(install.read("Update/update.log")).split(u'\n', Qt::SkipEmptyParts))
        lines << line.mid(line.indexOf(u' ') + 1);
    return lines;
}

// The main releases and a beta channel, published into one web root; an installation on the
// beta channel takes the beta, moved to the main releases takes those and never the beta's
// kept copy, and the beta's manifest served as the main one is refused.
TEST_F(ChannelRoad, EachChannelTakesItsOwnSignedManifestAndNoOther) {
    SigningKey key;
    NginxServer nginx;
    Workspace beta;
    beta.add("Changes.txt", "Version 2.1 beta\r\n");
    beta.add("plugins/tool.dll", "tool 2.1 beta");
    Workspace main;
    main.add("Changes.txt", "Version 2.0\r\n");
    main.add("plugins/tool.dll", "tool 2.0");
    const QString root = nginx.rootDir();

    // The beta first: the main release, signed later, is no older one replayed.
    const PublishRun betaRun =
        publish({"--version", "2.1", "--channel", "beta", "--rollout", "10", "--minimum-version", "1.0",
                 "--download-url", nginx.url("/beta/"), "--ftp-out", root + "/beta", "--sign",
                 key.secretKeyFile(), beta.release(), root});
    ASSERT_EQ(betaRun.exitCode, 0) << betaRun.err.toStdString();
    const PublishRun mainRun =
        publish({"--version", "2.0", "--download-url", nginx.url("/main/"), "--ftp-out", root + "/main",
                 "--sign", key.secretKeyFile(), main.release(), root});
    ASSERT_EQ(mainRun.exitCode, 0) << mainRun.err.toStdString();

    const QString betaManifest = root + "/UpdateInfo.beta.txt";
    ASSERT_TRUE(QFileInfo::exists(betaManifest + ".minisig")) << betaRun.out.toStdString();
    EXPECT_TRUE(key.verifiedByMinisign(betaManifest));
    const minisign::TrustedComment betaComment =
        minisign::parseTrustedComment(trustedCommentOf(betaManifest));
    EXPECT_EQ(betaComment.channel, "beta");
    EXPECT_TRUE(betaComment.problem.isEmpty());
    EXPECT_TRUE(minisign::parseTrustedComment(trustedCommentOf(root + "/UpdateInfo.txt")).channel.isEmpty());
    const QString betaText = decodeCp936(readFile(betaManifest));
    EXPECT_TRUE(betaText.startsWith("Version=2.1\r\n"))
        << "MinimumVersion= holds Version= and comes after it";
    EXPECT_TRUE(betaText.contains("\r\nRollout=10\r\n"));
    EXPECT_TRUE(betaText.contains("\r\nMinimumVersion=1.0\r\n"));
    EXPECT_FALSE(decodeCp936(readFile(root + "/UpdateInfo.txt")).contains("Rollout="));
    EXPECT_TRUE(betaRun.out.contains("taken by 10 % of the installations")) << betaRun.out.toStdString();
    // Kept copies are asked about only for files at least a while old.
    const QDateTime hourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600);
    for (const char *file :
         {"UpdateInfo.txt", "UpdateInfo.txt.minisig", "UpdateInfo.beta.txt", "UpdateInfo.beta.txt.minisig"})
        nginx.setModified(file, hourAgo);

    TempInstall install(true);
    install.write("Changes.txt", "Version 1.0\r\n");
    install.write("plugins/tool.dll", "tool 1.0");
    const auto configure = [&](const QByteArray &channelLine) {
        install.writeConfig(nginx.url(""), "PublicKey=" + key.publicKey() + "\r\n" + channelLine +
                                               "[Version]\r\nVersion=1.0\r\n");
    };
    const auto check = [&] {
        const qsizetype before = nginx.requests().size();
        TForm1 form(install.dir(), {});
        ModalAnswerer answers({ModalAnswerer::Yes});
        run(form);
        return nginx.requests().mid(before);
    };

    // The user's Start takes the beta, whatever its share.
    configure("Channel=beta\r\n");
    QList<NginxServer::Request> asked = check();
    EXPECT_EQ(install.read("plugins/tool.dll"), "tool 2.1 beta")
        << recorded(install).join('\n').toStdString();
    ASSERT_GE(asked.size(), 2);
    EXPECT_EQ(asked[0].line.section(' ', 1, 1), "/UpdateInfo.beta.txt");
    EXPECT_EQ(asked[1].line.section(' ', 1, 1), "/UpdateInfo.beta.txt.minisig");
    for (const NginxServer::Request &r : asked)
        EXPECT_FALSE(r.line.contains("/UpdateInfo.txt")) << r.line.toStdString();

    // Moved to the main releases: the beta's kept pair is not asked about for the main manifest.
    configure("");
    asked = check();
    EXPECT_EQ(install.read("plugins/tool.dll"), "tool 2.0") << recorded(install).join('\n').toStdString();
    ASSERT_GE(asked.size(), 2);
    EXPECT_EQ(asked[0].line.section(' ', 1, 1), "/UpdateInfo.txt");
    EXPECT_TRUE(asked[0].ifNoneMatch.isEmpty() && asked[0].ifModifiedSince.isEmpty());
    EXPECT_EQ(asked[0].status, 200);
    EXPECT_EQ(recorded(install).filter("kept manifest not asked about").size(), 1);

    // The beta's signed pair served as the main one: refused, nothing changed.
    QFile::remove(root + "/UpdateInfo.txt");
    QFile::remove(root + "/UpdateInfo.txt.minisig");
    QFile::copy(betaManifest, root + "/UpdateInfo.txt");
    QFile::copy(betaManifest + ".minisig", root + "/UpdateInfo.txt.minisig");
    check();
    EXPECT_EQ(install.read("plugins/tool.dll"), "tool 2.0");
    const QStringList lines = recorded(install);
    EXPECT_EQ(lines.filter("signature: refused: for the channel \"beta\", not the main releases").size(), 1)
        << lines.join('\n').toStdString();
}

// Each mistake is refused with the option and what it wants, and nothing is written.
TEST(PublishChannels, WhatCannotBePublishedAsMeantIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char *name;
        QStringList options;  // besides --version 2.1, the release and the manifest
        const char *manifest; // below www/; empty: the directory itself
        int exitCode;
        const char *says;
    };
    const Case cases[] = {
        {"a channel in capitals",
         {"--channel", "Beta"},
         "",
         2,
         "--channel \"Beta\": a channel name is 1 to 32"},
        {"a channel that is a path", {"--channel", "../main"}, "", 2, "--channel \"../main\""},
        {"a share past all", {"--rollout", "101"}, "", 2, "--rollout wants a percentage from 0 to 100"},
        {"a share with decimals", {"--rollout", "2.5"}, "", 2, "--rollout wants a percentage"},
        {"a version that is no dotted numbers",
         {"--minimum-version", "2.0-beta"},
         "",
         2,
         "--minimum-version wants a version of numbers joined by dots"},
        {"an oldest version after the release",
         {"--minimum-version", "2.10"},
         "",
         2,
         "--minimum-version 2.10 is after --version 2.1"},
        {"a channel's manifest written as the main one",
         {"--channel", "beta"},
         "UpdateInfo.txt",
         1,
         "write it as UpdateInfo.beta.txt"},
        {"the main manifest written as a channel's", {}, "UpdateInfo.beta.txt", 1, "or give --channel beta"},
        {"another channel's name",
         {"--channel", "rc"},
         "UpdateInfo.beta.txt",
         1,
         "write it as UpdateInfo.rc.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Workspace ws;
        ws.add("a.txt", "a");
        const QMap<QString, QByteArray> before = ws.snapshot();
        const PublishRun run = publish(QStringList{"--version", "2.1"} + c.options +
                                       QStringList{ws.release(), ws.www() + "/" + c.manifest});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.says))) << run.err.toStdString();
        EXPECT_EQ(ws.snapshot(), before);
    }
}

} // namespace
