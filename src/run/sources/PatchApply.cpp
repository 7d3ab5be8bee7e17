#include "PatchApply.h"

#include "platform/MappedFile.h"

#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>
#ifdef _WIN32
#include "platform/WindowsPaths.h"

#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif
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

// The rebuilt file, mapped for writing; its size is the one the patch announces.
#ifdef _WIN32
class MappedTarget {
public:
    MappedTarget(const QString &path, qint64 size) {
        m_file = ::CreateFileW(platform::windows::longPath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (m_file == INVALID_HANDLE_VALUE)
            throw NetworkError(QStringLiteral("Cannot write the file %1").arg(path));
        if (size == 0)
            return;
        // The clusters are taken now: a full disk met while writing through the mapping would
        // end the program with an exception instead of failing this file.
        FILE_ALLOCATION_INFO allocation{};
        allocation.AllocationSize.QuadPart = size;
        LARGE_INTEGER end{};
        end.QuadPart = size;
        HANDLE mapping = nullptr;
        // Wine has no such call; moving the end takes the clusters too, of a file not sparse.
        const bool allocated =
            ::SetFileInformationByHandle(m_file, FileAllocationInfo, &allocation, sizeof allocation) ||
            ::GetLastError() == ERROR_CALL_NOT_IMPLEMENTED;
        if (allocated && ::SetFilePointerEx(m_file, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(m_file))
            mapping = ::CreateFileMappingW(m_file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
        void *const data =
            mapping ? ::MapViewOfFile(mapping, FILE_MAP_WRITE | FILE_MAP_READ, 0, 0, 0) : nullptr;
        if (mapping)
            ::CloseHandle(mapping); // the view keeps it
        if (!data) {
            ::CloseHandle(std::exchange(m_file, INVALID_HANDLE_VALUE));
            throw NetworkError(QStringLiteral("Cannot make room for the file %1").arg(path));
        }
        m_data = static_cast<char *>(data);
        m_size = std::size_t(size);
    }
    ~MappedTarget() {
        if (m_data)
            ::UnmapViewOfFile(m_data);
        if (m_file != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_file);
    }
    MappedTarget(const MappedTarget &) = delete;
    MappedTarget &operator=(const MappedTarget &) = delete;

    char *data() const { return m_data; }
    std::size_t size() const { return m_size; }
    // The pages before `end` leave this process's working set (unlocking pages that are not
    // locked does that); what was written stays in the file.
    void release(std::size_t end) const {
        SYSTEM_INFO system;
        ::GetSystemInfo(&system);
        const std::size_t page = system.dwPageSize;
        if (m_data && end / page > 0)
            ::VirtualUnlock(m_data, end / page * page);
    }
    void finish(const QString &path) {
        const bool unmapped = !m_data || ::UnmapViewOfFile(m_data);
        m_data = nullptr;
        const bool closed = ::CloseHandle(std::exchange(m_file, INVALID_HANDLE_VALUE));
        if (!unmapped || !closed)
            throw NetworkError(QStringLiteral("Cannot write the file %1").arg(path));
    }

private:
    HANDLE m_file = INVALID_HANDLE_VALUE;
    char *m_data = nullptr;
    std::size_t m_size = 0;
};
#else
class MappedTarget {
public:
    MappedTarget(const QString &path, qint64 size) {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (m_fd < 0)
            throw NetworkError(QStringLiteral("Cannot write the file %1").arg(path));
        if (size == 0)
            return;
        // The blocks are taken now: a full disk met while writing through the mapping would
        // end the program with a bus error instead of failing this file.
        void *const data =
            ::posix_fallocate(m_fd, 0, off_t(size)) == 0
                ? ::mmap(nullptr, std::size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0)
                : MAP_FAILED;
        if (data == MAP_FAILED) {
            ::close(std::exchange(m_fd, -1)); // no destructor runs for a constructor that throws
            throw NetworkError(QStringLiteral("Cannot make room for the file %1").arg(path));
        }
        m_data = static_cast<char *>(data);
        m_size = std::size_t(size);
    }
    ~MappedTarget() {
        if (m_data)
            ::munmap(m_data, m_size);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    MappedTarget(const MappedTarget &) = delete;
    MappedTarget &operator=(const MappedTarget &) = delete;

    char *data() const { return m_data; }
    std::size_t size() const { return m_size; }
    // The pages before `end` leave this process; what was written stays in the file. zstd may
    // read them again for a match, which then comes back from the file.
    void release(std::size_t end) const {
        const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
        if (m_data && end / page > 0)
            ::madvise(m_data, end / page * page, MADV_DONTNEED);
    }
    void finish(const QString &path) {
        const bool unmapped = !m_data || ::munmap(m_data, m_size) == 0;
        m_data = nullptr;
        const bool closed = ::close(std::exchange(m_fd, -1)) == 0;
        if (!unmapped || !closed)
            throw NetworkError(QStringLiteral("Cannot write the file %1").arg(path));
    }

private:
    int m_fd = -1;
    char *m_data = nullptr;
    std::size_t m_size = 0;
};
#endif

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
    MappedTarget out(target, qint64(announced));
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
    out.finish(target);
    removeTarget.dismiss();
}
