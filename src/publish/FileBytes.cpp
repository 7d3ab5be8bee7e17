#include "FileBytes.h"

#include "PublishErrors.h"

#include <QCryptographicHash>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <vector>
#ifdef _WIN32
#include "platform/WindowsPaths.h"

#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#endif

namespace {

constexpr qsizetype ChunkBytes = 1 << 20;

QString lastError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A file descriptor closed when it goes out of scope. Plain system calls, not QFile: a
// release of 100,000 small files spent more time in QFile's extra status calls and buffer
// than in reading.
class Fd {
public:
#ifdef _WIN32
    // Bytes as they are, by the long-path name; what is written goes to the disk before the
    // file is closed, since Windows flushes no whole file system for a user (see syncDirectory).
    Fd(const QString &path, int flags)
        : m_fd(::_wopen(platform::windows::longPath(path).c_str(), flags | _O_BINARY | _O_NOINHERIT,
                        _S_IREAD | _S_IWRITE))
        , m_written(flags & (O_WRONLY | O_RDWR)) {}
#else
    Fd(const QString &path, int flags)
        : m_fd(::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, 0644)) {}
#endif
    ~Fd() {
        close();
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;

    bool isOpen() const {
        return m_fd >= 0;
    }
    int get() const {
        return m_fd;
    }
    bool close() {
#ifdef _WIN32
        const bool flushed = m_fd < 0 || !m_written || ::_commit(m_fd) == 0;
        const bool ok = (m_fd < 0 || ::close(m_fd) == 0) && flushed;
#else
        const bool ok = m_fd < 0 || ::close(m_fd) == 0;
#endif
        m_fd = -1;
        return ok;
    }

private:
    int m_fd;
#ifdef _WIN32
    bool m_written = false;
#endif
};

// The read buffers, each lent to one reader at a time and kept for the next file: a fresh
// megabyte each time costs a mapping of the memory and its page faults, which dominated a
// release of many small files. Not thread-local: MinGW's runtime frees a thread's objects
// before it runs their destructors, so one with a destructor crashes every thread that ends.
class ChunkBuffers {
public:
    QByteArray take() {
        const std::lock_guard lock(m_mutex);
        if (m_free.empty())
            return QByteArray(ChunkBytes, Qt::Uninitialized);
        QByteArray buffer = std::move(m_free.back());
        m_free.pop_back();
        return buffer;
    }
    void give(QByteArray buffer) {
        const std::lock_guard lock(m_mutex);
        m_free.push_back(std::move(buffer));
    }

private:
    std::mutex m_mutex;
    std::vector<QByteArray> m_free;
};

ChunkBuffers chunkBuffers;

class LentBuffer {
public:
    LentBuffer()
        : m_buffer(chunkBuffers.take()) {}
    ~LentBuffer() { chunkBuffers.give(std::move(m_buffer)); }
    LentBuffer(const LentBuffer &) = delete;
    LentBuffer &operator=(const LentBuffer &) = delete;
    char *data() { return m_buffer.data(); }
    qsizetype size() const { return m_buffer.size(); }

private:
    QByteArray m_buffer;
};

// Calls chunk with each piece of the file; throws PublishError with the read error's text.
// A short read that completes expectedSize ends the file without asking the system again: a
// regular file reads short only at its end, and a release of 100,000 small files would spend
// a tenth of its time on those empty reads. Any other size is read to the end.
template <typename Chunk>
void readChunks(const Fd &in, const QString &path, qint64 expectedSize, Chunk &&chunk) {
    LentBuffer buffer;
    qint64 total = 0;
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer.data(), size_t(buffer.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw PublishError(QStringLiteral("cannot read \"%1\": %2").arg(path, lastError()));
        if (got == 0)
            return;
        chunk(QByteArrayView(buffer.data(), qsizetype(got)));
        total += got;
        if (got < buffer.size() && total == expectedSize)
            return;
    }
}

bool writeAll(const Fd &out, QByteArrayView bytes) {
    while (!bytes.isEmpty()) {
        const ssize_t put = ::write(out.get(), bytes.data(), size_t(bytes.size()));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        bytes = bytes.sliced(put);
    }
    return true;
}

} // namespace

QByteArray md5DigestOfFile(const QString &path, qint64 expectedSize, const ChunkDone &chunkDone) {
    const Fd in(path, O_RDONLY);
    if (!in.isOpen())
        refuse(QStringLiteral("cannot read \"%1\": %2").arg(path, lastError()));
    QCryptographicHash hash(QCryptographicHash::Md5);
    try {
        readChunks(in, path, expectedSize, [&](QByteArrayView bytes) {
            hash.addData(bytes);
            chunkDone(bytes.size());
        });
    } catch (const PublishError &e) {
        refuse(e.message());
    }
    return hash.result();
}

FileDigests digestsOfReleaseFile(const QString &path, qint64 expectedSize, const ChunkDone &chunkDone) {
    const Fd in(path, O_RDONLY);
    if (!in.isOpen())
        refuse(QStringLiteral("cannot read \"%1\": %2").arg(path, lastError()));
    DigestStream digests(true);
    try {
        readChunks(in, path, expectedSize, [&](QByteArrayView bytes) {
            digests.add(bytes.data(), bytes.size());
            chunkDone(bytes.size());
        });
    } catch (const PublishError &e) {
        refuse(e.message());
    }
    return digests.finish();
}

void copyChecked(const QString &source, const QString &target, const QByteArray &digest, bool replacing,
                 const ChunkDone &chunkDone) {
    const Fd in(source, O_RDONLY);
    if (!in.isOpen())
        throw PublishError(QStringLiteral("cannot read \"%1\": %2").arg(source, lastError()));
    const QString partial = replacing ? target + QStringLiteral(".orvendal-publish.part") : target;
    Fd out(partial, O_WRONLY | O_CREAT | O_TRUNC);
    if (!out.isOpen())
        throw PublishError(QStringLiteral("cannot write \"%1\": %2").arg(partial, lastError()));
    const auto fail = [&](const QString &message) {
        out.close();
        QFile::remove(partial);
        throw PublishError(message);
    };
    QCryptographicHash hash(QCryptographicHash::Md5);
    try {
        readChunks(in, source, -1, [&](QByteArrayView bytes) {
            hash.addData(bytes);
            if (!writeAll(out, bytes))
                throw PublishError(QStringLiteral("cannot write \"%1\": %2").arg(partial, lastError()));
            chunkDone(bytes.size());
        });
    } catch (const PublishError &e) {
        fail(e.message());
    }
    if (!out.close())
        fail(QStringLiteral("cannot write \"%1\": %2").arg(partial, lastError()));
    if (hash.result() != digest)
        fail(QStringLiteral("\"%1\" changed while it was being published; publish again").arg(source));
#ifdef _WIN32
    // Replaces the target in one step, on the disk when it returns.
    if (replacing && !::MoveFileExW(platform::windows::longPath(partial).c_str(),
                                    platform::windows::longPath(target).c_str(),
                                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail(QStringLiteral("cannot put \"%1\" in place: %2")
                 .arg(target, platform::windows::errorText(::GetLastError())));
#else
    // rename() replaces the target in one step; QFile::rename() would refuse an existing one.
    if (replacing &&
        std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) != 0)
        fail(QStringLiteral("cannot put \"%1\" in place: %2").arg(target, lastError()));
#endif
}

#ifdef _WIN32
// Windows flushes a whole volume only for an administrator: each copy was flushed as it was
// closed, and the directory's own entries are flushed here as far as the file system allows.
void syncDirectory(const QString &dir) {
    const HANDLE handle =
        ::CreateFileW(platform::windows::longPath(dir).c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw PublishError(QStringLiteral("cannot flush \"%1\" to disk: %2")
                               .arg(dir, platform::windows::errorText(::GetLastError())));
    const bool flushed = ::FlushFileBuffers(handle);
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    // FAT and some shares refuse to flush a directory; their entries are written already.
    if (!flushed && error != ERROR_INVALID_FUNCTION && error != ERROR_ACCESS_DENIED)
        throw PublishError(
            QStringLiteral("cannot flush \"%1\" to disk: %2").arg(dir, platform::windows::errorText(error)));
}
#else
void syncDirectory(const QString &dir) {
    const Fd fd(dir, O_RDONLY | O_DIRECTORY);
    if (!fd.isOpen() || ::syncfs(fd.get()) != 0)
        throw PublishError(QStringLiteral("cannot flush \"%1\" to disk: %2").arg(dir, lastError()));
}
#endif
