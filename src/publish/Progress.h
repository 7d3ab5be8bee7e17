#pragma once

#include <QElapsedTimer>
#include <QString>
#include <cstdio>
#include <memory>

class TerminalLine;

// How far one step has got.
struct ProgressState {
    QString doing; // "hashing", "copying"
    qint64 bytesDone = 0;
    qint64 bytes = 0;
    qint64 filesDone = 0;
    qint64 files = 0;
};

// Where progress is shown. Told of every change; keeps the pace itself.
class ProgressOutput {
public:
    virtual ~ProgressOutput() = default;
    virtual void update(const ProgressState &state) = 0;
    virtual void finish(const ProgressState &state) = 0;

    // stderr: a bar redrawn in place on a terminal, plain lines otherwise.
    static ProgressOutput &standard();
};

// Plain lines for logs and pipes: one after every interval of a step, and a last one when
// the step ends if it printed any, so a short step prints nothing.
class ProgressLines : public ProgressOutput {
public:
    ProgressLines(FILE *to, qint64 intervalMs);
    void update(const ProgressState &state) override;
    void finish(const ProgressState &state) override;

private:
    void print(const ProgressState &state);

    FILE *m_to;
    qint64 m_intervalMs;
    QElapsedTimer m_sincePrint;
    bool m_printed = false;
};

// A bar on a terminal, redrawn at most ten times a second; each step's bar stays as a line.
class ProgressBar : public ProgressOutput {
public:
    explicit ProgressBar(std::unique_ptr<TerminalLine> line);
    ~ProgressBar() override;
    void update(const ProgressState &state) override;
    void finish(const ProgressState &state) override;

private:
    void draw(const ProgressState &state);

    std::unique_ptr<TerminalLine> m_line;
    QElapsedTimer m_sinceDraw;
    bool m_drawing = false;
};

// One step's progress, finished when it goes out of scope.
class Progress {
public:
    Progress(QString doing, qint64 bytes, qint64 files, ProgressOutput &output = ProgressOutput::standard());
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    void addBytes(qint64 bytes);
    void fileDone();
    // For a step counted elsewhere.
    void set(qint64 bytesDone, qint64 filesDone);

private:
    ProgressOutput &m_output;
    ProgressState m_state;
};

// What a step has done, in words: "45% (450.0 MiB of 1.0 GiB, 3 of 10 files)".
QString progressText(const ProgressState &state);

// 1.5 GiB, 200 KiB, 12 bytes.
QString sizeText(qint64 bytes);
