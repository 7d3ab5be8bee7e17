#pragma once

#include <QString>

// A file system mounted over a directory (or a file) for one test and taken away again when the
// test ends: a small tmpfs that a release can fill, or the path bound read-only over itself.
// Mounting needs the administrator's rights; without them failure() says why, for GTEST_SKIP.
class TestMount {
public:
    enum class Kind { SmallDisk, ReadOnly };
    // `bytes`: the size of a SmallDisk.
    TestMount(const QString &path, Kind kind, qint64 bytes = 0);
    ~TestMount();
    TestMount(const TestMount &) = delete;
    TestMount &operator=(const TestMount &) = delete;

    bool mounted() const { return m_mounted; }
    QString failure() const { return m_failure; }

private:
    QString m_path;
    bool m_mounted = false;
    QString m_failure;
};

// The immutable attribute (chattr +i) on a file or directory while the object lives: nobody,
// the administrator included, may change it, add to it or rename it.
class Unchangeable {
public:
    explicit Unchangeable(const QString &path);
    ~Unchangeable();
    Unchangeable(const Unchangeable &) = delete;
    Unchangeable &operator=(const Unchangeable &) = delete;

    bool set() const { return m_set; }
    QString failure() const { return m_failure; }

private:
    QString m_path;
    bool m_set = false;
    QString m_failure;
};
