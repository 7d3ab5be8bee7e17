#include "PatchApply.h"

#include "platform/MappedFile.h"
#include "platform/MappedOutput.h"

#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

// The window limit and the stable output buffer, which zstd still calls experimental: without
// the latter a stream keeps a copy of its whole window (up to 2 GiB) on the heap.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

namespace {

// The largest window the format allows on 64-bit systems: a patch of a file up to 2 GiB.
constexpr int MaxWindowLog = 31;
// The patch is read this much at a time; the rebuilt file's pages are let go every so often.
constexpr qint64 InputBytes = qint64(1) << 20;
constexpr std::size_t ReleaseEvery = std::size_t(16) << 20;
// Patch bytes handed to zstd at a time: at most some megabytes of the file come of them.
constexpr std::size_t StepBytes = 256;

struct DCtxFree {
    void operator()(ZSTD_DCtx *d) const { ZSTD_freeDCtx(d); }
};

void check(std::size_t result, const QString &patch) {
    if (ZSTD_isError(result))
        throw PatchError(QStringLiteral("The patch %1 does not apply: %2")
                             .arg(patch, QString::fromLatin1(ZSTD_getErrorName(result))));
}

} // namespace

void applyPatch(const QString &base, const QString &patch, const QString &target, qint64 maxBytes,
                const std::function<void()> &keepAlive, const std::function<bool()> &stop) {
    platform::MappedFile baseBytes;
    if (!baseBytes.open(base) || baseBytes.size() == 0)
        throw PatchError(QStringLiteral("Cannot read the installed file %1 to patch it").arg(base));
    QFile in(patch);
    if (!in.open(QIODevice::ReadOnly))
        throw PatchError(QStringLiteral("Cannot read the patch %1").arg(patch));

    // The frame says how large the new file is; one that does not, or says more than the file
    // may hold, is not taken.
    std::vector<char> buffer(static_cast<std::size_t>(InputBytes));
    qint64 got = in.read(buffer.data(), InputBytes);
    const unsigned long long announced =
        ZSTD_getFrameContentSize(buffer.data(), std::size_t(std::max<qint64>(got, 0)));
    if (announced == ZSTD_CONTENTSIZE_UNKNOWN || announced == ZSTD_CONTENTSIZE_ERROR ||
        announced > quint64(maxBytes))
        throw PatchError(QStringLiteral("The patch %1 does not make a file of the size expected").arg(patch));

    auto removeTarget = qScopeGuard([&target] { QFile::remove(target); });
    // The rebuilt file, mapped for writing at the size the patch announces.
    platform::MappedOutput out;
    switch (out.open(target, qint64(announced))) {
    case platform::MappedOutput::Opened::Yes:
        break;
    case platform::MappedOutput::Opened::CannotWrite:
        throw NetworkError(QStringLiteral("Cannot write the file %1").arg(target));
    case platform::MappedOutput::Opened::NoRoom:
        throw NetworkError(QStringLiteral("Cannot make room for the file %1").arg(target));
    }
    const std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx(ZSTD_createDCtx());
    if (!dctx)
        throw PatchError(QStringLiteral("Cannot apply the patch %1: out of memory").arg(patch));
    check(ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax, MaxWindowLog), patch);
    check(ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_stableOutBuffer, 1), patch);
    check(ZSTD_DCtx_refPrefix(dctx.get(), baseBytes.data(), baseBytes.size()), patch);

    ZSTD_outBuffer output{out.data(), out.size(), 0};
    std::size_t released = 0;
    bool frameEnded = false;
    while (got > 0) {
        for (std::size_t at = 0; at < std::size_t(got);) {
            if (frameEnded) // bytes after the frame: not what was published
                throw PatchError(QStringLiteral("The patch %1 has bytes after its end").arg(patch));
            // A few bytes of a patch can stand for megabytes of the file: a small step keeps what
            // one call writes, and so what is resident before it is let go, small.
            ZSTD_inBuffer input{buffer.data() + at, std::min(std::size_t(got) - at, StepBytes), 0};
            const std::size_t outBefore = output.pos;
            const std::size_t result = ZSTD_decompressStream(dctx.get(), &output, &input);
            check(result, patch);
            frameEnded = result == 0;
            // No step forward: the frame wants to write past the size it announced.
            if (!frameEnded && input.pos == 0 && output.pos == outBefore)
                throw PatchError(
                    QStringLiteral("The patch %1 does not make a file of the size expected").arg(patch));
            at += input.pos;
            if (output.pos - released >= ReleaseEvery) {
                out.release(output.pos);
                released = output.pos;
                if (keepAlive)
                    keepAlive();
                if (stop && stop())
                    throw NetworkError(QStringLiteral("Stopped while patching %1").arg(target));
            }
        }
        if (keepAlive)
            keepAlive();
        if (stop && stop())
            throw NetworkError(QStringLiteral("Stopped while patching %1").arg(target));
        got = in.read(buffer.data(), InputBytes);
    }
    if (got < 0)
        throw PatchError(QStringLiteral("Cannot read the patch %1").arg(patch));
    if (!frameEnded || output.pos != output.size)
        throw PatchError(QStringLiteral("The patch %1 ends before the file it makes").arg(patch));
    if (!out.finish())
        throw NetworkError(QStringLiteral("Cannot write the file %1").arg(target));
    removeTarget.dismiss();
}
