// The file helpers on real files: MD5 text, the in-use probe, directory chains and deletion
// by suffix.
#include "support/FormState.h"
#include "support/HoldingProcess.h"
#include "support/TempInstall.h"

#include "config/CaptionEntries.h"
#include "manifest/FileDigests.h"
#include "manifest/Md5Text.h"
#include "platform/Errors.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Checks the file helpers against real files in a temporary installation. Most tests build a
// TForm1 on that directory, take the run out of it through TForm1State and make a fresh
// FileHelpers on the run's context for each call, so anything that lasts between calls lives in
// the form and its run. Results are judged by return value or exception, by what is left on disk
// and by the form's label and buttons. The block-size test calls digestsOfRegularFile directly,
// without a form.
TEST(Md5Text, KnownFilesAndTheLowerDigitsDropped) {
    TempInstall install;
    install.write("empty", "");
    install.write("abc", "abc");
    TForm1 form(install.dir(), {});
    // The text keeps the upper hex digit of each digest byte: the MD5 of no bytes starts d4 1d 8c
    // d9, which gives D18D, and 16 bytes give 16 digits.
    EXPECT_EQ(FileHelpers(TForm1State::run(form).context()).GetFileMD5(install.path("empty")),
              QString("D18D80B0E809EF47"));
    EXPECT_EQ(FileHelpers(TForm1State::run(form).context()).GetFileMD5(install.path("abc")),
              QString("90593D4BD9372E77"));
    EXPECT_NE(FileHelpers(TForm1State::run(form).context()).GetFileMD5(install.path("abc")),
              QString("90593d4bd9372e77"));

    // Digests that differ only in the lower digit of each byte give the same text.
    const QByteArray a = QByteArray::fromHex("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
    // Each byte here is its partner in a with the lower digit cleared, 1e becoming 10, so two
    // different digests share one text. Equal texts therefore do not prove equal files.
    const QByteArray b = QByteArray::fromHex("00102030405060708090a0b0c0d0e0f0");
    EXPECT_EQ(md5TextFromDigest(a), md5TextFromDigest(b));
    EXPECT_EQ(md5TextFromDigest(a), QString("0123456789ABCDEF"));
}

TEST(Md5Text, ALargeFileIsHashedWhole) {
    TempInstall install;
    QByteArray big(3 * 1024 * 1024 + 17, 'x');
    // The one differing byte lies in the 17 bytes after the third MiB, so a hash that lost the
    // tail would not match.
    big[big.size() - 1] = 'y';
    install.write("big", big);
    TForm1 form(install.dir(), {});
    EXPECT_EQ(FileHelpers(TForm1State::run(form).context()).GetFileMD5(install.path("big")),
              md5TextFromDigest(QCryptographicHash::hash(big, QCryptographicHash::Md5)));
}

TEST(Md5Text, FilesAroundTheReadBlockAreHashedWhole) {
    // Planning stops reading a regular file at the size it had when opened; a file that ends
    // at, just before or just after a block's end must still be read to its last byte.
    constexpr int Block = 1 << 20;
    TempInstall install;
    for (const int size : {0, 1, Block - 1, Block, Block + 1, 2 * Block + 3}) {
        QByteArray bytes(size, 'a');
        // The marks are 4093 bytes apart, which does not divide the block: the first block has one
        // at offset 0, the second has its first at 257 * 4093 - 1048576 = 3325. A block hashed
        // twice or out of order thus changes the digest.
        for (int i = 0; i < size; i += 4093)
            bytes[i] = char(i / 4093);
        // Size 0 has no last byte to mark. For the others, losing just the final byte changes the
        // digest.
        if (size > 0)
            bytes[size - 1] = 'z';
        install.write("f.bin", bytes);
        const std::optional<FileDigests> digests = digestsOfRegularFile(install.path("f.bin"), true);
        // Stops the test here, because the lines below dereference the optional.
        ASSERT_TRUE(digests.has_value()) << size;
        EXPECT_EQ(digests->md5Bytes, QCryptographicHash::hash(bytes, QCryptographicHash::Md5)) << size;
        // The SHA-256 is held as lower-case hex text, while the MD5 above is compared as raw
        // bytes.
        EXPECT_EQ(digests->sha256, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())
            << size;
    }
}

TEST(Md5Text, AMissingPathOrADirectoryCannotBeOpened) {
    TempInstall install;
    QDir().mkpath(install.path("folder"));
    TForm1 form(install.dir(), {});
    for (const QString &path : {install.path("missing.dll"), install.path("folder")}) {
        try {
            FileHelpers(TForm1State::run(form).context()).GetFileMD5(path);
            // Reached only if the call returns normally. An exception of another type is not
            // caught here and fails the test through the framework.
            ADD_FAILURE() << "no error for " << path.toStdString();
        } catch (const FileOpenError &e) {
            EXPECT_TRUE(e.message().startsWith("Cannot open file")) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(path)) << e.message().toStdString();
        }
    }
}

TEST(IsFileInUse, OtherProgramsReadOnlyAndMissingFilesCountAsInUse) {
    TempInstall install;
    install.write("held.dll", "x");
    install.write("free.dll", "x");
    install.write("readonly.dll", "x");
    QFile::setPermissions(install.path("readonly.dll"), QFile::ReadOwner);
    TForm1 form(install.dir(), {});

    HoldingProcess holder(install.path("held.dll"));

    const QString inUseText = TForm1State::text(form, Text::MessageCaption3);
    const std::pair<QString, bool> cases[] = {
        {"held.dll", true}, {"free.dll", false}, {"missing.dll", true}, {"readonly.dll", true}};
    for (const auto &[name, inUse] : cases) {
        // Resets the label so that the text left by the previous case cannot satisfy the check
        // below. The in-use text is expected even for free.dll, where the answer is false, so the
        // label does not tell the result.
        form.Label1->setText("before");
        EXPECT_EQ(FileHelpers(TForm1State::run(form).context()).IsFileInUse(install.path(name)), inUse)
            << name.toStdString();
        EXPECT_EQ(form.Label1->text(), inUseText);
    }

    holder.release();
    // Same path and same content as in the first case: only the other process's hold has gone, and
    // the answer turns to false.
    EXPECT_FALSE(FileHelpers(TForm1State::run(form).context()).IsFileInUse(install.path("held.dll")));
}

TEST(CreateDirChain, CreatesEachMissingLevel) {
    TempInstall install;
    TForm1 form(install.dir(), {});
    EXPECT_TRUE(FileHelpers(TForm1State::run(form).context()).CreateDirChain(install.path("A/B/")));
    EXPECT_TRUE(QFileInfo(install.path("A/B")).isDir());
    EXPECT_TRUE(FileHelpers(TForm1State::run(form).context()).CreateDirChain(install.path("A/B/")))
        << "a second call finds it all there";
    EXPECT_TRUE(FileHelpers(TForm1State::run(form).context()).CreateDirChain(install.path("A/B/C")));
    EXPECT_TRUE(QFileInfo(install.path("A/B/C")).isDir()) << "a last level without '/' is a directory too";
    EXPECT_FALSE(FileHelpers(TForm1State::run(form).context()).CreateDirChain(QString()));

    install.write("file", "x");
    // A regular file stands where the first level should be, so no directory can be made beneath
    // it and the chain must report failure.
    EXPECT_FALSE(FileHelpers(TForm1State::run(form).context()).CreateDirChain(install.path("file/sub/")));
    EXPECT_FALSE(QFileInfo::exists(install.path("file/sub")));
}

TEST(CreateDirChain, ACancelRequestStopsTheRunBeforeTheFirstLevel) {
    TempInstall install;
    TForm1 form(install.dir(), {});
    // Sets the buttons by hand as during a run, so the later check on SpeedButton2 cannot pass
    // merely because it started out enabled.
    form.SpeedButton1->setEnabled(true);
    form.SpeedButton2->setEnabled(false);
    form.SpeedButton1Click(form.SpeedButton1);

    EXPECT_FALSE(FileHelpers(TForm1State::run(form).context()).CreateDirChain(install.path("X/Y/")));
    // Even the first level is absent, so the request was seen before anything was created.
    EXPECT_FALSE(QFileInfo::exists(install.path("X")));
    EXPECT_EQ(form.Label1->text(), TForm1State::text(form, Text::MessageCaption2));
    EXPECT_TRUE(form.SpeedButton2->isEnabled());

    // Without any '/', the one directory is made without looking at the request.
    const QString cwd = QDir::currentPath();
    // A bare name resolves against the current directory, which belongs to the whole process. The
    // check after it is an EXPECT, which does not leave the test on failure, so the old directory
    // is still restored.
    QDir::setCurrent(install.dir());
    EXPECT_TRUE(FileHelpers(TForm1State::run(form).context()).CreateDirChain("Single"));
    QDir::setCurrent(cwd);
    EXPECT_TRUE(QFileInfo(install.path("Single")).isDir());
}

TEST(DeleteLocalFiles, DeletesEachRowsFileWithTheSuffix) {
    TempInstall install;
    install.write("a.dll", "a");
    install.write("a.dll.bak", "old a");
    install.write("sub/b.dll", "b");
    install.write("sub/b.dll.bak", "old b");
    install.write("c.dll.bak", "not in the table");
    TForm1 form(install.dir(), {});

    FileHelpers(TForm1State::run(form).context()).DeleteLocalFiles(".bak"); // an empty table: nothing happens
    EXPECT_TRUE(install.exists("a.dll.bak"));

    // A reference, not a copy: rows appended here are the ones later FileHelpers calls on this
    // context work through.
    FileTable &files = TForm1State::run(form).context().files;
    files.append({"a.dll", "M", FileStatus::Ready, ""});
    // The path is directory, name and suffix joined: "sub/" + "b.dll" + ".bak" gives
    // sub/b.dll.bak, so the directory carries its own '/'.
    files.append({"b.dll", "M", FileStatus::Ready, "sub/"});
    // This row has no file on disk, with or without the suffix; the call must get past it without
    // throwing.
    files.append({"gone.dll", "M", FileStatus::Ready, ""});
    FileHelpers(TForm1State::run(form).context()).DeleteLocalFiles(".bak");
    EXPECT_FALSE(install.exists("a.dll.bak"));
    EXPECT_FALSE(install.exists("sub/b.dll.bak"));
    EXPECT_TRUE(install.exists("a.dll"));
    // No row names c.dll, so its backup stays: deletion follows the table's rows, not every file
    // that ends in the suffix.
    EXPECT_TRUE(install.exists("c.dll.bak"));

    FileHelpers(TForm1State::run(form).context()).DeleteLocalFiles("");
    EXPECT_FALSE(install.exists("a.dll"));
    EXPECT_FALSE(install.exists("sub/b.dll"));
    EXPECT_TRUE(install.exists("c.dll.bak"));
}

} // namespace
