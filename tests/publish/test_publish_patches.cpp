// The real publisher's patches from earlier releases (--patches-from): written beside the files,
// named in the manifest with their bases, and rebuilt into the new files by the real zstd tool.
#include "manifest/ManifestLines.h"
#include "support/PublishTool.h"
#include "support/RandomBytes.h"

#include <QCryptographicHash>
#include <QDir>
#include <QStandardPaths>

namespace {

QString sha256Of(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A release directory of its own inside the workspace.
QString writeRelease(const Workspace &ws, const QString &name, const QMap<QString, QByteArray> &files) {
    const QString dir = ws.root() + "/" + name;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        writeFile(dir + "/" + it.key(), it.value());
    return dir;
}

// What the real zstd tool makes of base and patch, or nothing when it fails.
std::optional<QByteArray> zstdApplies(const QString &base, const QString &patch) {
    QProcess zstd;
    zstd.start(zstdTool(), {"-q", "-d", "-c", "--long=31", "--patch-from=" + base, "--", patch});
    if (!zstd.waitForFinished(60000) || zstd.exitStatus() != QProcess::NormalExit || zstd.exitCode() != 0)
        return std::nullopt;
    return zstd.readAllStandardOutput();
}

QStringList publishArgs(const Workspace &ws, const QStringList &more) {
    return QStringList{"--version", "3",        "--download-url", "http://127.0.0.1:1/files/",
                       "--ftp-out", ws.ftpOut()} +
           more + QStringList{ws.release(), ws.manifest()};
}

TEST(PublishPatches, WritesAPatchPerEarlierReleaseThatTheZstdToolApplies) {
    Workspace ws;
    // Version 3's program differs from 2's by a few bytes, and from 1's in more places; the
    // plug-in is new random bytes (no patch is worth it); the notes are small; a file is unchanged.
    const QByteArray program1 = randomBytes(2 << 20, 1);
    QByteArray program2 = program1;
    program2.replace(100000, 5, "two!!");
    QByteArray program3 = program2;
    program3.replace(1500000, 7, "three!!");
    program3.append("and a tail");
    const QString v1 = writeRelease(
        ws, "release-1",
        {{"bin/Orvendal.exe", program1}, {"Tool.dll", randomBytes(200000, 11)}, {"Same.txt", "same"}});
    const QString v2 = writeRelease(
        ws, "release-2",
        {{"bin/Orvendal.exe", program2}, {"Tool.dll", randomBytes(200000, 12)}, {"Same.txt", "same"}});
    ws.add("bin/Orvendal.exe", program3);
    ws.add("Tool.dll", randomBytes(200000, 13));
    ws.add("Same.txt", "same");

    const PublishRun run = publish(publishArgs(ws, {"--patches-from", v1, "--patches-from", v2}));

    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("patches: 2 patches")) << run.out.toStdString();
    const QString m = ws.manifest();
    ASSERT_EQ(manifestValue(m, "File0="), "Same.txt");
    ASSERT_EQ(manifestValue(m, "File1="), "Tool.dll");
    ASSERT_EQ(manifestValue(m, "File2="), "bin\\Orvendal.exe");
    EXPECT_EQ(manifestValue(m, "File0PatchCount="), "<missing>");
    EXPECT_EQ(manifestValue(m, "File1PatchCount="), "<missing>") << "a patch of random bytes is no gain";
    ASSERT_EQ(manifestValue(m, "File2PatchCount="), "2");

    const QMap<QString, QByteArray> bases = {{sha256Of(program1), program1}, {sha256Of(program2), program2}};
    QSet<QString> basesSeen;
    QStringList patchNames;
    for (int j = 0; j < 2; ++j) {
        const QString key = QStringLiteral("File2Patch%1").arg(j);
        const QString name = manifestValue(m, key + "Name=");
        const QString baseSha = manifestValue(m, key + "BaseSHA256=");
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(bases.contains(baseSha)) << baseSha.toStdString();
        basesSeen.insert(baseSha);
        patchNames.append(name);
        EXPECT_EQ(name, baseSha.left(16) + "-" + sha256Of(program3).left(16) + ".zst");
        const QString patchPath = ws.ftpOut() + "/" + name;
        const QByteArray patch = readFile(patchPath);
        EXPECT_EQ(manifestValue(m, key + "Size=").toLongLong(), patch.size());
        EXPECT_EQ(manifestValue(m, key + "SHA256="), sha256Of(patch));
        EXPECT_LT(patch.size(), 20000) << "a change of a few bytes makes a small patch";
        // The base is what the earlier release has, written where zstd can read it.
        const QString base = ws.root() + "/base-" + QString::number(j);
        writeFile(base, bases[baseSha]);
        EXPECT_EQ(zstdApplies(base, patchPath), std::optional<QByteArray>(program3));
    }
    EXPECT_EQ(basesSeen.size(), 2);
    patchNames += {"Same.txt", "Tool.dll", "Orvendal.exe"};
    patchNames.sort();
    EXPECT_EQ(namesIn(ws.ftpOut()), patchNames) << "nothing else, no temporary left";
}

TEST(PublishPatches, TheBaseDigestsAreTheEarlierFilesMd5TextAndSha256) {
    Workspace ws;
    const QByteArray before = randomBytes(400000, 5);
    QByteArray after = before;
    after.replace(200000, 3, "new");
    const QString v1 = writeRelease(ws, "release-1", {{"a.bin", before}});
    ws.add("a.bin", after);
    ws.add("notes.txt", "notes");

    ASSERT_EQ(publish(publishArgs(ws, {"--patches-from", v1})).exitCode, 0);

    // The MD5 text: the high digit of every digest byte.
    QString md5Text;
    for (const char byte : QCryptographicHash::hash(before, QCryptographicHash::Md5))
        md5Text += QString::number((quint8(byte) >> 4) & 0xF, 16).toUpper();
    // The notes come first, as the text the updater shows.
    ASSERT_EQ(manifestValue(ws.manifest(), "File1="), "a.bin");
    EXPECT_EQ(manifestValue(ws.manifest(), "File1Patch0BaseMD5="), md5Text);
    EXPECT_EQ(manifestValue(ws.manifest(), "File1Patch0BaseSHA256="), sha256Of(before));
}

TEST(PublishPatches, WithoutPatchesWorthOfferingTheManifestIsAsWithoutTheOption) {
    Workspace ws;
    ws.add("notes.txt", "notes 2");
    ws.add("app.bin", randomBytes(100000, 2));
    const QString unchanged =
        writeRelease(ws, "release-same", {{"notes.txt", "notes 2"}, {"app.bin", randomBytes(100000, 2)}});
    const QString unrelated =
        writeRelease(ws, "release-other", {{"notes.txt", "n1"}, {"app.bin", randomBytes(100000, 3)}});

    ASSERT_EQ(publish(publishArgs(ws, {})).exitCode, 0);
    const QByteArray plain = readFile(ws.manifest());
    EXPECT_FALSE(plain.contains("Patch"));
    const PublishRun withOption =
        publish(publishArgs(ws, {"--patches-from", unchanged, "--patches-from", unrelated}));

    ASSERT_EQ(withOption.exitCode, 0) << withOption.err.toStdString();
    EXPECT_EQ(readFile(ws.manifest()), plain);
    EXPECT_EQ(namesIn(ws.ftpOut()), QStringList({"app.bin", "notes.txt"}));
}

TEST(PublishPatches, PruneKeepsThisReleasesPatchesAndRemovesEarlierOnes) {
    Workspace ws;
    const QByteArray v1 = randomBytes(300000, 7);
    QByteArray v2 = v1;
    v2.replace(10, 2, "v2");
    QByteArray v3 = v2;
    v3.replace(20, 2, "v3");
    const QString r1 = writeRelease(ws, "release-1", {{"a.bin", v1}});
    const QString r2 = writeRelease(ws, "release-2", {{"a.bin", v2}});
    ws.add("a.bin", v2);
    ws.add("notes.txt", "notes");
    ASSERT_EQ(publish({"--version", "2", "--download-url", "http://127.0.0.1:1/", "--ftp-out", ws.ftpOut(),
                       "--patches-from", r1, ws.release(), ws.manifest()})
                  .exitCode,
              0);
    const QString oldPatch = manifestValue(ws.manifest(), "File1Patch0Name=");
    ASSERT_TRUE(QFile::exists(ws.ftpOut() + "/" + oldPatch));
    ws.add("a.bin", v3);

    const PublishRun run =
        publish({"--version", "3", "--download-url", "http://127.0.0.1:1/", "--ftp-out", ws.ftpOut(),
                 "--prune", "--patches-from", r1, "--patches-from", r2, ws.release(), ws.manifest()});

    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    QStringList expected = {"a.bin", "notes.txt", manifestValue(ws.manifest(), "File1Patch0Name="),
                            manifestValue(ws.manifest(), "File1Patch1Name=")};
    expected.sort();
    EXPECT_EQ(namesIn(ws.ftpOut()), expected);
    EXPECT_FALSE(expected.contains(oldPatch));
}

// Every changed file left without a patch is named, with the reason: a patch no smaller than
// half the file, or a file that with its earlier version is more than a patch reaches over (2 GiB,
// zstd's largest window), which is neither hashed nor patched, so its size costs no memory.
TEST(PublishPatches, SaysWhichChangedFilesGetNoPatchAndWhy) {
    Workspace ws;
    const QByteArray program = randomBytes(300000, 21);
    QByteArray next = program;
    next.replace(1000, 4, "next");
    const QString earlier = writeRelease(
        ws, "release-1", {{"Orvendal.exe", program}, {"plugins/Tool.dll", randomBytes(100000, 22)}});
    ws.add("Orvendal.exe", next);
    ws.add("plugins/Tool.dll", randomBytes(100000, 23));
    ws.add("notes.txt", "notes");

    const PublishRun run = publish(publishArgs(ws, {"--patches-from", earlier}));
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("  patches: 1 patch")) << run.out.toStdString();
    EXPECT_TRUE(
        run.out.contains("  no patch for 1 file, which installations fetch whole:\n    plugins/Tool.dll "
                         "from " +
                         earlier + "/plugins/Tool.dll: its patch would be at least half the file\n"))
        << run.out.toStdString();

    // Files of 1 GiB and a little more, holes only: hashing them is quick, patching them is not.
    Workspace big;
    big.add("notes.txt", "notes");
    const QString bigEarlier = big.root() + "/release-1";
    QDir().mkpath(bigEarlier);
    for (const QString &file : {big.release() + "/data.pak", bigEarlier + "/data.pak"}) {
        QFile sparse(file);
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly) && sparse.resize((qint64(1) << 30) + 1))
            << file.toStdString();
    }
    QFile::resize(bigEarlier + "/data.pak", qint64(1) << 30);
    const PublishRun dry = publish(publishArgs(big, {"--dry-run", "--patches-from", bigEarlier}));
    ASSERT_EQ(dry.exitCode, 0) << dry.err.toStdString();
    EXPECT_TRUE(
        dry.out.contains("No patch for these files, which installations would fetch whole:\n    data.pak "
                         "from " +
                         bigEarlier +
                         "/data.pak: it and this earlier version are 2.0 GiB together, more than the "
                         "2.0 GiB a patch reaches over (zstd's largest window)\n"))
        << dry.out.toStdString();
    EXPECT_FALSE(dry.out.contains("Patches that would be made")) << dry.out.toStdString();
}

// The zstd tool checks every patch: without it nothing is written, found before the files are
// copied, in a dry run too.
TEST(PublishPatches, AMissingZstdToolIsFoundBeforeAnythingIsWritten) {
    if (!QStandardPaths::findExecutable("zstd", {QFileInfo(ORVENDAL_PUBLISH).absolutePath()}).isEmpty())
        GTEST_SKIP() << "a zstd beside the publisher (as in the Windows build) is found whatever the PATH";
    Workspace ws;
    const QByteArray program = randomBytes(300000, 31);
    const QString earlier = writeRelease(ws, "release-1", {{"Orvendal.exe", program}});
    ws.add("Orvendal.exe", program + "more");
    const QString noTools = ws.root() + "/no-tools";
    QDir().mkpath(noTools);
    const auto before = ws.snapshot();
    for (const QStringList &more : {QStringList{}, QStringList{"--dry-run"}}) {
        const PublishRun run =
            publish(publishArgs(ws, more + QStringList{"--patches-from", earlier}), {"PATH=" + noTools});
        EXPECT_EQ(run.exitCode, 1) << more.join(' ').toStdString();
        EXPECT_TRUE(
            run.err.contains("refused: the zstd tool, which checks every patch --patches-from makes, is "
                             "not installed"))
            << run.err.toStdString();
        EXPECT_EQ(ws.snapshot(), before) << "something was written";
        EXPECT_FALSE(run.err.contains("hashing")) << "found before the release is read";
    }
}

TEST(PublishPatches, NeedsTheFtpDirectoryToWriteInto) {
    Workspace ws;
    ws.add("a.txt", "a");
    const PublishRun run = publish({"--version", "2", "--download-url", "http://127.0.0.1:1/",
                                    "--patches-from", ws.root(), ws.release(), ws.manifest()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains("--patches-from")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("--ftp-out")) << run.err.toStdString();
}

// Patches only save bytes: where their keys would make the manifest larger than an updater reads,
// the release is published whole, without them, and the maker is told why.
TEST(PublishPatches, AreLeftOutWhereTheyWouldMakeTheManifestTooLargeToRead) {
    constexpr qint64 Limit = MaxManifestBytes;
    Workspace ws;
    const QByteArray program = randomBytes(256 << 10, 7);
    QByteArray next = program;
    next.replace(1000, 4, "next");
    const QString earlier = writeRelease(ws, "earlier", {{"Orvendal.exe", program}});
    ws.add("Changes.txt", "notes\r\n");
    ws.add("Orvendal.exe", next);
    // Many files under long paths bring the manifest near the limit; one file whose path is as
    // long as needed brings it within a patch's keys (some 300 bytes) of it.
    const QString deep = QStringList(4, QString(240, u'd')).join(u'/');
    const auto addFiles = [&ws, &deep](int from, int to) {
        for (int i = from; i < to; ++i)
            writeFile(ws.release() + u'/' + deep + u'/' + QString::number(i).rightJustified(200, u'f'), {});
    };
    // Each measure is a first release: the same version published again with other files is refused.
    const auto manifestSize = [&ws] {
        QFile::remove(ws.manifest());
        const PublishRun run = publish(publishArgs(ws, {}));
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        return QFileInfo(ws.manifest()).size();
    };
    addFiles(0, 12000);
    const qint64 someFiles = manifestSize();
    addFiles(12000, 12100);
    qint64 size = manifestSize();
    const qint64 rowBytes = (size - someFiles) / 100;
    addFiles(12100, 12100 + int((Limit - 2500 - size) / rowBytes));
    size = manifestSize();
    ASSERT_TRUE(size < Limit - 250 && size > Limit - 3500) << size;
    QString padding;
    for (int round = 0; round < 4 && (size > Limit - 50 || size < Limit - 250); ++round) {
        if (!padding.isEmpty())
            QFile::remove(ws.release() + u'/' + padding);
        const qsizetype length = padding.size() + (Limit - 150 - size);
        ASSERT_TRUE(length > 0 && length < 4000) << length;
        // Levels of 200 characters and a last one of the rest, which a name can be.
        padding = QString(length, u'p');
        for (qsizetype at = 200; at < padding.size() - 1; at += 201)
            padding[at] = u'/';
        if (padding.endsWith(u'/'))
            padding.chop(1);
        writeFile(ws.release() + u'/' + padding, {});
        size = manifestSize();
    }
    ASSERT_TRUE(size <= Limit - 50 && size >= Limit - 250) << size;

    QFile::remove(ws.manifest());
    const PublishRun run = publish(publishArgs(ws, {"--patches-from", earlier}));
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("no patches offered") && run.err.contains("16 MiB"))
        << run.err.toStdString();
    EXPECT_EQ(QFileInfo(ws.manifest()).size(), size) << "the manifest is the one without patches";
    EXPECT_FALSE(readFile(ws.manifest()).contains("PatchCount="));
    EXPECT_EQ(readFile(ws.ftpOut() + "/Orvendal.exe"), next);
}

} // namespace
