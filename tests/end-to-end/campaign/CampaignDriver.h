#pragma once

// The updater's window in a process of its own (tests/driver), as the kill campaign starts it:
// answering every question with Yes or with No, reporting its progress, ending when its run
// has ended, and killed by the campaign at a moment of its choosing or by itself just before a
// given step on the installation's files.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <array>

namespace campaign {

// The phases of the road by the progress the run shows on entering them.
enum class Phase { Planning, Download, Installation, Verification, Commit, Done, Count };
constexpr std::array<const char *, size_t(Phase::Count)> PhaseNames = {
    "planning", "download", "installation", "verification", "commit and clean-up", "after the end"};

Phase phaseOf(int percent);

struct DriverStart {
    QString program;    // the driver to run: the built one, or the installation's own program
    QString installDir; // ending with '/'
    QStringList parameters = {QStringLiteral("show"), QStringLiteral("run")};
    bool answerNo = false;
    int killAtFileStep = 0; // 0: never
};

class Driver {
public:
    explicit Driver(const DriverStart &start);
    ~Driver();
    Driver(const Driver &) = delete;
    Driver &operator=(const Driver &) = delete;

    // False when the program could not be started at all (no program at its path, say).
    bool started() const { return m_started; }
    // Waits until the run has reached `phase` (or gone past it); false when it did not within
    // the limit or the process ended.
    bool waitFor(Phase phase, int ms);
    // Waits until the process has ended; false when it still runs after `ms`.
    bool waitForExit(int ms);
    // SIGKILL: no chance to clean up. Returns the phase the run was in.
    Phase kill();

    // The process ended by itself: its run ended (a visible run's window is then closed, as a
    // user would), or a silent run closed its window.
    bool completed() const;
    // The process killed itself before its counted step on the installation's files.
    bool killedAtStep() const;
    Phase phase() const { return m_phase; }
    // When the run entered each phase, in milliseconds after the process started; -1 if never.
    qint64 enteredAt(Phase phase) const { return m_enteredAt[size_t(phase)]; }

private:
    void readReports();

    QProcess m_process;
    bool m_started = false;
    bool m_killedByUs = false;
    Phase m_phase = Phase::Planning;
    std::array<qint64, size_t(Phase::Count)> m_enteredAt = {-1, -1, -1, -1, -1, -1};
};

} // namespace campaign
