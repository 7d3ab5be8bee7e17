#include "PatchMaker.h"

#include "PublishErrors.h"
#include "platform/MappedFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <bit>
#include <memory>
#include <vector>

// The window limits and the stable-buffer parameters, which zstd still calls experimental.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

namespace {

// zstd's own default level, as `zstd --patch-from` uses it unless told otherwise.
constexpr int PatchLevel = ZSTD_CLEVEL_DEFAULT;
// The largest window the format allows on 64-bit systems (2 GiB); `--long=31` reads it.
constexpr int MaxWindowLog = 31;
// Input is offered 8 MiB at a time, which sets how often progress is reported.
constexpr std::size_t InputStep = std::size_t(8) << 20;

struct CCtxFree {
    void operator()(ZSTD_CCtx *c) const { ZSTD_freeCCtx(c); }
};

// zstd returns sizes and error codes in the same number, so a result must pass here before it is
// used as a size.
void check(std::size_t result, const QString &what) {
    if (ZSTD_isError(result))
        throw PublishError(QStringLiteral("cannot make the patch %1: %2")
                               .arg(what, QString::fromLatin1(ZSTD_getErrorName(result))));
}

// A window that reaches from the end of the target back to the start of the base, as the zstd
// tool chooses it for --patch-from.
int windowLogFor(qint64 baseSize, qint64 targetSize) {
    // For files of 1000 and 900 bytes, bit_width(1000) is 10, so the log is 11 and the window of
    // 2048 bytes spans both. The 1 covers two empty files; from 1 GiB on the result is capped at
    // 31.
    const quint64 largest = quint64(std::max<qint64>({baseSize, targetSize, 1}));
    return std::clamp(int(std::bit_width(largest)) + 1, int(ZSTD_WINDOWLOG_MIN), MaxWindowLog);
}

} // namespace

std::optional<qint64> writePatch(const QString &base, const QString &target, const QString &patch,
                                 qint64 maxBytes, const ChunkDone &chunkDone) {
    platform::MappedFile baseBytes;
    platform::MappedFile targetBytes;
    if (!baseBytes.open(base))
        throw PublishRefused(QStringLiteral("cannot read \"%1\"").arg(base));
    if (!targetBytes.open(target))
        throw PublishRefused(QStringLiteral("cannot read \"%1\"").arg(target));

    const std::unique_ptr<ZSTD_CCtx, CCtxFree> cctx(ZSTD_createCCtx());
    if (!cctx)
        throw PublishError(QStringLiteral("cannot make the patch %1: out of memory").arg(patch));
    ZSTD_CCtx *const c = cctx.get();
    check(ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, PatchLevel), patch);
    check(ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog,
                                 windowLogFor(qint64(baseBytes.size()), qint64(targetBytes.size()))),
          patch);
    check(ZSTD_CCtx_setParameter(c, ZSTD_c_enableLongDistanceMatching, 1), patch);
    check(ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1), patch);
    // The target is mapped whole and stays put: zstd reads it in place instead of copying it.
    check(ZSTD_CCtx_setParameter(c, ZSTD_c_stableInBuffer, 1), patch);
    check(ZSTD_CCtx_setPledgedSrcSize(c, targetBytes.size()), patch);
    check(ZSTD_CCtx_refPrefix(c, baseBytes.data(), baseBytes.size()), patch);

    QFile out(patch);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw PublishError(QStringLiteral("cannot write the patch \"%1\": %2").arg(patch, out.errorString()));
    std::vector<char> buffer(ZSTD_CStreamOutSize());
    ZSTD_inBuffer in{targetBytes.data(), 0, 0};
    qint64 written = 0;
    for (;;) {
        const std::size_t before = in.size;
        in.size = std::min(targetBytes.size(), in.size + InputStep);
        const bool last = in.size == targetBytes.size();
        std::size_t remaining = 0;
        do {
            ZSTD_outBuffer outBuffer{buffer.data(), buffer.size(), 0};
            remaining = ZSTD_compressStream2(c, &outBuffer, &in, last ? ZSTD_e_end : ZSTD_e_continue);
            check(remaining, patch);
            written += qint64(outBuffer.pos);
            if (written >= maxBytes) {
                out.close();
                QFile::remove(patch);
                return std::nullopt;
            }
            if (out.write(buffer.data(), qint64(outBuffer.pos)) != qint64(outBuffer.pos))
                throw PublishError(
                    QStringLiteral("cannot write the patch \"%1\": %2").arg(patch, out.errorString()));
        } while (last ? remaining != 0 : in.pos != in.size);
        // Both files stay mapped, since the window reaches over both, but their pages need not stay
        // in this process: the system keeps them cached, and zstd reads back the few it matches.
        // What the publisher holds is then the step and zstd's tables, not the two files.
        baseBytes.dropBefore(baseBytes.size());
        targetBytes.dropBefore(in.pos);
        if (chunkDone)
            chunkDone(qint64(in.size - before));
        if (last)
            break;
    }
    if (!out.flush())
        throw PublishError(QStringLiteral("cannot write the patch \"%1\": %2").arg(patch, out.errorString()));
    return written;
}

QString zstdTool() {
    // Beside the publisher first: where the Windows zip puts zstd.exe, and a Windows PATH seldom
    // names a program's own folder.
    QString tool =
        QStandardPaths::findExecutable(QStringLiteral("zstd"), {QCoreApplication::applicationDirPath()});
    if (tool.isEmpty())
        tool = QStandardPaths::findExecutable(QStringLiteral("zstd"));
    if (tool.isEmpty())
        refuse(QStringLiteral(
            "the zstd tool, which checks every patch --patches-from makes, is not installed beside "
            "orvendal-publish or on the PATH; install it (Debian package zstd; for Windows, zstd.exe "
            "comes beside orvendal-publish.exe in its zip) or publish without --patches-from"));
    return tool;
}

bool zstdRebuilds(const QString &base, const QString &patch, const FileDigests &expected) {
    const QString tool = zstdTool();
    QProcess zstd;
    // The rebuilt file is hashed as it comes, never written anywhere.
    zstd.start(tool, {QStringLiteral("-q"), QStringLiteral("-d"), QStringLiteral("-c"),
                      QStringLiteral("--long=%1").arg(MaxWindowLog), QStringLiteral("--patch-from=") + base,
                      QStringLiteral("--"), patch});
    if (!zstd.waitForStarted())
        throw PublishError(QStringLiteral("cannot run %1 to check the patch \"%2\"").arg(tool, patch));
    zstd.closeWriteChannel();
    DigestStream digests(true);
    while (zstd.state() != QProcess::NotRunning || zstd.bytesAvailable() > 0) {
        if (zstd.bytesAvailable() == 0)
            zstd.waitForReadyRead(1000);
        const QByteArray chunk = zstd.read(std::int64_t(1) << 20);
        digests.add(chunk.constData(), chunk.size());
    }
    zstd.waitForFinished(-1);
    const FileDigests rebuilt = digests.finish();
    return zstd.exitStatus() == QProcess::NormalExit && zstd.exitCode() == 0 &&
           rebuilt.md5Bytes == expected.md5Bytes && rebuilt.sha256 == expected.sha256;
}
