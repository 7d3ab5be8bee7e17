#include "FileSystem.h"

#include "FileSteps.h"
#include "WriteAll.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

namespace {

// What a file being written is called until it is whole.
constexpr const char *TemporaryEnding = ".orvendal-new";

// Closes a descriptor on every way out of a function.
class Fd {
public:
    explicit Fd(int fd = -1)
        : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset(int fd = -1) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

bool isNumber(const char *text) {
    if (!*text)
        return false;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9')
            return false;
    }
    return true;
}

bool holdsOpen(const std::string &procDir, const struct stat &target) {
    const std::string fdDir = procDir + "/fd";
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(fdDir.c_str()), ::closedir);
    if (!dir)
        return false; // gone, or not ours to look at
    while (const dirent *entry = ::readdir(dir.get())) {
        if (!isNumber(entry->d_name))
            continue;
        struct stat st;
        // stat follows the magic link to the open file itself, wherever it lives.
        if (::stat((fdDir + '/' + entry->d_name).c_str(), &st) == 0 && st.st_dev == target.st_dev &&
            st.st_ino == target.st_ino)
            return true;
    }
    return false;
}

bool holdsMapped(const std::string &procDir, const struct stat &target, const std::string &realPath) {
    std::unique_ptr<FILE, int (*)(FILE *)> maps(std::fopen((procDir + "/maps").c_str(), "re"), std::fclose);
    if (!maps)
        return false;
    char line[4096 + 256];
    while (std::fgets(line, sizeof line, maps.get())) {
        // address perms offset major:minor inode path
        unsigned devMajor = 0, devMinor = 0;
        unsigned long long inode = 0;
        int pathStart = 0;
        if (std::sscanf(line, "%*s %*s %*s %x:%x %llu %n", &devMajor, &devMinor, &inode, &pathStart) < 3)
            continue;
        if (inode == 0)
            continue; // anonymous memory
        if (devMajor == major(target.st_dev) && devMinor == minor(target.st_dev) && inode == target.st_ino)
            return true;
        // On stacked file systems the maps show the lower file's device; the path still tells.
        std::string path = line + pathStart;
        while (!path.empty() && (path.back() == '\n' || path.back() == ' '))
            path.pop_back();
        if (!realPath.empty() && path == realPath)
            return true;
    }
    return false;
}

// The first other process that has the file open or mapped, by its id.
std::optional<qint64> anotherProcessUsing(const struct stat &target, const std::string &realPath) {
    std::unique_ptr<DIR, int (*)(DIR *)> proc(::opendir("/proc"), ::closedir);
    if (!proc)
        return std::nullopt;
    const std::string self = std::to_string(::getpid());
    while (const dirent *entry = ::readdir(proc.get())) {
        if (!isNumber(entry->d_name) || self == entry->d_name)
            continue;
        const std::string procDir = std::string("/proc/") + entry->d_name;
        if (holdsOpen(procDir, target) || holdsMapped(procDir, target, realPath))
            return std::stoll(entry->d_name);
    }
    return std::nullopt;
}

std::string realPathOf(const QByteArray &local) {
    std::string realPath;
    if (char *resolved = ::realpath(local.constData(), nullptr)) {
        realPath = resolved;
        std::free(resolved);
    }
    return realPath;
}

// RENAME_NOREPLACE where the file system supports it; otherwise a hard link, which fails just
// the same when the target exists, followed by removing the old name.
bool renameNoReplace(const char *from, const char *to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (::link(from, to) != 0)
        return false;
    ::unlink(from);
    return true;
}

bool copyContents(int in, int out) {
    // In the kernel first (no copy through user space, a reflink where the file system can).
    for (;;) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n > 0)
            continue;
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EPERM ||
            errno == EBADF)
            break; // not possible here; the plain copy below goes on from where this stopped
        return false;
    }
    // Whatever is left (also everything, when the kernel could not help) with a large buffer.
    constexpr size_t BufferBytes = 1024 * 1024;
    std::unique_ptr<char[]> buffer(new char[BufferBytes]);
    for (;;) {
        const ssize_t got = ::read(in, buffer.get(), BufferBytes);
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (detail::writeAll(out, buffer.get(), size_t(got)) != 0)
            return false;
    }
}

bool isWritableMode(const struct stat &st) {
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

// The program this process runs, when `st` is its file.
bool isOwnProgram(const struct stat &st) {
    struct stat self;
    return ::stat("/proc/self/exe", &self) == 0 && self.st_dev == st.st_dev && self.st_ino == st.st_ino;
}

// The directory of a path can take a rename: the updater's own program is replaced that way.
bool directoryWritable(const std::string &realPath) {
    const std::string::size_type slash = realPath.rfind('/');
    if (slash == std::string::npos)
        return false;
    const std::string dir = slash == 0 ? std::string("/") : realPath.substr(0, slash);
    return ::access(dir.c_str(), W_OK) == 0;
}

// Removes what a failed step left, keeping the reason of the failure for the caller (a full
// disk, say), not how the clean-up went.
void removeLeftover(const char *path) {
    const int error = errno;
    ::unlink(path);
    errno = error;
}

// Writes a copy of `from` beside `target` under a temporary name, with its bytes on the disk,
// and returns that name. A stale temporary from an interrupted copy is replaced. The copy
// takes the permissions of `permissionsOf` when given (the file it replaces), else of `from`.
std::optional<QByteArray> temporaryCopy(const QString &from, const QByteArray &target,
                                        const QString &permissionsOf) {
    Fd in(::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC));
    struct stat source;
    if (!in.valid() || ::fstat(in.get(), &source) != 0 || !S_ISREG(source.st_mode))
        return std::nullopt;

    const QByteArray temporary = target + TemporaryEnding;
    fileStep();
    ::unlink(temporary.constData());
    Fd out(::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out.valid())
        return std::nullopt;

    struct stat replaced;
    const mode_t mode =
        !permissionsOf.isEmpty() && ::stat(QFile::encodeName(permissionsOf).constData(), &replaced) == 0
            ? replaced.st_mode
            : source.st_mode;
    const struct timespec times[2] = {{0, UTIME_OMIT}, source.st_mtim};
    bool ok = copyContents(in.get(), out.get()) && ::fchmod(out.get(), mode & 0777) == 0 &&
              ::futimens(out.get(), times) == 0 && ::fsync(out.get()) == 0;
    ok = ::close(out.release()) == 0 && ok;
    if (!ok) {
        removeLeftover(temporary.constData());
        return std::nullopt;
    }
    return temporary;
}

} // namespace

bool isFileInUse(const QString &path) {
    const QByteArray local = QFile::encodeName(path);
    Fd fd(::open(local.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        // A program being run cannot be opened for writing, but a running program can be renamed
        // to its backup and replaced. When it is the updater's own program, it is free as long
        // as no other process runs or holds it and its directory takes the rename.
        struct stat st;
        if (errno != ETXTBSY || ::stat(local.constData(), &st) != 0 || !isOwnProgram(st))
            return true; // missing, a directory, no permission, read-only file system, another's program
        const std::string realPath = realPathOf(local);
        return !isWritableMode(st) || !directoryWritable(realPath) ||
               anotherProcessUsing(st, realPath).has_value();
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return true;
    // A file nobody may write is read-only, also for an administrator who could open it anyway.
    if (!isWritableMode(st))
        return true;
    // This process itself is never counted: the files only the updater holds are replaced too.
    return anotherProcessUsing(st, realPathOf(local)).has_value();
}

std::optional<FileHolder> processHolding(const QString &path) {
    const QByteArray local = QFile::encodeName(path);
    struct stat st;
    if (::stat(local.constData(), &st) != 0)
        return std::nullopt;
    const std::optional<qint64> pid = anotherProcessUsing(st, realPathOf(local));
    if (!pid)
        return std::nullopt;
    // The program's name as the system shows it in its process list.
    QFile comm(QStringLiteral("/proc/%1/comm").arg(*pid));
    QString name =
        comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
    return FileHolder{*pid, name};
}

bool isOwnProgram(const QString &path) {
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && isOwnProgram(st);
}

bool moveFileNoReplace(const QString &from, const QString &to) {
    fileStep();
    return renameNoReplace(QFile::encodeName(from).constData(), QFile::encodeName(to).constData());
}

bool renameReplacing(const QString &from, const QString &to) {
    fileStep();
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool copyFileNoReplace(const QString &from, const QString &to, const QString &permissionsOf) {
    errno = 0; // a refusal below that no call explains leaves no earlier call's reason behind
    const QByteArray target = QFile::encodeName(to);
    struct stat existing;
    if (::lstat(target.constData(), &existing) == 0)
        return false;
    const std::optional<QByteArray> temporary = temporaryCopy(from, target, permissionsOf);
    if (!temporary)
        return false;
    fileStep();
    if (renameNoReplace(temporary->constData(), target.constData()))
        return true;
    removeLeftover(temporary->constData());
    return false;
}

bool replaceWithCopy(const QString &from, const QString &to, const QString &permissionsOf) {
    errno = 0; // as for copyFileNoReplace
    const QByteArray target = QFile::encodeName(to);
    const std::optional<QByteArray> temporary = temporaryCopy(from, target, permissionsOf);
    if (!temporary)
        return false;
    fileStep();
    if (::rename(temporary->constData(), target.constData()) == 0)
        return true;
    removeLeftover(temporary->constData());
    return false;
}

bool backUpFile(const QString &path, const QString &backup) {
    const QByteArray original = QFile::encodeName(path);
    const QByteArray copy = QFile::encodeName(backup);
    fileStep();
    // A second name for the same bytes: the file itself stays where it is, also the running
    // program, and the backup costs no space.
    if (::link(original.constData(), copy.constData()) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    // File systems without hard links get a copy.
    return copyFileNoReplace(path, backup, path);
}

bool restoreBackup(const QString &backup, const QString &path) {
    const QByteArray from = QFile::encodeName(backup);
    const QByteArray to = QFile::encodeName(path);
    fileStep();
    // One step: the file at `path` is the new one or the old one, never missing.
    if (::rename(from.constData(), to.constData()) != 0)
        return false;
    // A backup that is a link to the very file it backs up is left where it was by the rename.
    struct stat left, restored;
    if (::lstat(from.constData(), &left) == 0 && ::lstat(to.constData(), &restored) == 0 &&
        left.st_dev == restored.st_dev && left.st_ino == restored.st_ino) {
        fileStep();
        ::unlink(from.constData());
    }
    return true;
}

bool removeFile(const QString &path) {
    const QByteArray local = QFile::encodeName(path);
    fileStep();
    return ::unlink(local.constData()) == 0 || errno == ENOENT;
}

void removeFilesSetAside(const QString &) {
    // A running program's name is removed here like any other: nothing is ever set aside.
}

bool removeEmptyDirectory(const QString &path) {
    const QByteArray local = QFile::encodeName(path);
    fileStep();
    return ::rmdir(local.constData()) == 0 || errno == ENOENT;
}

bool syncDirectory(const QString &directory) {
    Fd fd(::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.valid() && ::fsync(fd.get()) == 0;
}

bool replaceFileContents(const QString &path, const QByteArray &bytes) {
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary = target + TemporaryEnding;
    fileStep();
    ::unlink(temporary.constData());
    Fd out(::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!out.valid())
        return false;
    struct stat replaced;
    bool ok =
        ::stat(target.constData(), &replaced) != 0 || ::fchmod(out.get(), replaced.st_mode & 07777) == 0;
    ok = ok && detail::writeAll(out.get(), bytes.constData(), size_t(bytes.size())) == 0 &&
         ::fsync(out.get()) == 0;
    ok = ::close(out.release()) == 0 && ok;
    if (ok) {
        fileStep();
        ok = ::rename(temporary.constData(), target.constData()) == 0;
    }
    if (!ok) {
        ::unlink(temporary.constData());
        return false;
    }
    // The new contents are what the next step relies on, also after a power cut.
    syncDirectory(QFileInfo(path).absolutePath());
    return true;
}

std::optional<QSet<QString>> namesIn(const QString &directory, std::string_view ending) {
    const std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(QFile::encodeName(directory).constData()),
                                                   &::closedir);
    if (!dir)
        return std::nullopt;
    QSet<QString> names;
    errno = 0;
    while (const dirent *entry = ::readdir(dir.get())) {
        // Names are UTF-8, so an ASCII ending is the same in the bytes as in the decoded name.
        const std::string_view name(entry->d_name);
        if (name != "." && name != ".." && name.ends_with(ending))
            names.insert(QFile::decodeName(entry->d_name));
    }
    if (errno != 0)
        return std::nullopt; // read part-way: what is missing is unknown
    return names;
}

} // namespace platform
