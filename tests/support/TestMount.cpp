/*
 * Changes the system for one test through Linux mounts and inode flags: each constructor makes its
 * change and the destructor undoes it. Failures are not thrown but kept as text, and a separate
 * flag records whether there is anything to undo.
 */
#include "TestMount.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// Reads errno, so it must be called straight after the failing call, before another one can
// overwrite it.
QString systemError(const char *what) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// Sets or clears the immutable flag; empty, or why not.
QString setImmutable(const QByteArray &path, bool on) {
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return systemError("open");
    int flags = 0;
    QString failure;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        failure = systemError("FS_IOC_GETFLAGS");
    } else {
        // FS_IOC_SETFLAGS replaces the whole set, so the bit is changed in the flags just read and
        // the others survive.
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0)
            failure = systemError("FS_IOC_SETFLAGS");
    }
    ::close(fd);
    return failure;
}

} // namespace

TestMount::TestMount(const QString &path, Kind kind, qint64 bytes)
    : m_path(path) {
    const QByteArray local = QFile::encodeName(path);
    if (kind == Kind::SmallDisk) {
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
        if (::mount("orvendal-test", local.constData(), "tmpfs", 0, options.constData()) != 0) {
            m_failure = systemError("mounting a tmpfs");
            return;
        }
        m_mounted = true;
        return;
    }
    if (::mount(local.constData(), local.constData(), nullptr, MS_BIND, nullptr) != 0) {
        m_failure = systemError("binding");
        return;
    }
    // Set before the remount, so that the destructor detaches the bind even if that step fails;
    // mounted() is then true while failure() has text.
    m_mounted = true;
    // Linux ignores MS_RDONLY while making a bind mount, so read-only takes this second call.
    if (::mount(nullptr, local.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        m_failure = systemError("remounting read-only");
}

TestMount::~TestMount() {
    // Detached at once, even while a file on it is still open.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
}

Unchangeable::Unchangeable(const QString &path)
    : m_path(path) {
    m_failure = setImmutable(QFile::encodeName(path), true);
    m_set = m_failure.isEmpty();
}

// While the flag is on, the path cannot be deleted, so this object must go before the directory
// that holds it is cleaned up.
Unchangeable::~Unchangeable() {
    if (m_set)
        setImmutable(QFile::encodeName(m_path), false);
}
