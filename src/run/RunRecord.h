#pragma once

#include <QFile>
#include <QString>

// The record of every run that an administrator reads afterwards: Update/update.log in the
// installation, one line per event with its time (UTC), appended and flushed as it happens so
// that a run that is killed leaves what it did. Each run begins with a line starting "== run";
// when the file has grown past MaxBytes at the start of a run, only the last KeptRuns runs stay.
//
// It is written by the run's own words only: never a manifest line, a password or a key. An
// address is written without its user information (redactAddress).
class RunRecord {
public:
    static constexpr qint64 MaxBytes = 64 * 1024;
    static constexpr int KeptRuns = 5;
    // Lines about single files, per run; a release of thousands of files is summed up after.
    static constexpr int FileLinesPerRun = 300;

    RunRecord() = default;
    ~RunRecord();
    RunRecord(const RunRecord &) = delete;
    RunRecord &operator=(const RunRecord &) = delete;

    // Where the record goes; `enabled` false (Config.ini's [Update] Log=0) writes nothing at all.
    void setFile(const QString &path, bool enabled);
    QString path() const { return m_path; }

    // A new run: the old runs are trimmed when the file is too large, then the start line.
    void beginRun(const QString &startLine);
    // One event of the run under way.
    void note(const QString &line);
    // One event about one file ("downloaded", "tool.dll"); after FileLinesPerRun of them the rest
    // are only counted.
    void noteFile(const QString &event, const QString &name);
    // How the run ended. Only the first outcome of a run counts: a specific reason written
    // where it was found is not overwritten by the general stop that follows it.
    void finish(const QString &outcome);
    bool runUnderWay() const { return m_underWay; }
    // The file is closed until the next line: another updater may trim it meanwhile, which
    // replaces it, and this run's next line must go into the new one.
    void letGo();
    // The run's record ends here without an outcome: another updater has the installation, and
    // a line of this run would land among its lines.
    void abandon();
    // Nothing more is written until the next run (a file of the release would take the record's place).
    void suspend(const QString &why);

    // http://user:password@host/x -> http://host/x; anything else as it is.
    static QString redactAddress(const QString &address);

private:
    void append(const QString &line);
    void trimOldRuns();

    QString m_path;
    bool m_enabled = false;
    bool m_underWay = false;
    bool m_suspended = false;
    int m_fileLines = 0;
    int m_fileLinesLeftOut = 0;
    QFile m_file;
};
