#include "RunRecord.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

namespace {
const QByteArray RunMark = "== run ";
} // namespace

RunRecord::~RunRecord() {
    if (m_underWay)
        finish(QStringLiteral("ended: the program was closed before the run had finished"));
}

void RunRecord::setFile(const QString &path, bool enabled) {
    m_file.close();
    m_path = path;
    m_enabled = enabled;
}

QString RunRecord::redactAddress(const QString &address) {
    QUrl url(address);
    if (!url.isValid() || url.userInfo().isEmpty())
        return address;
    url.setUserInfo(QString());
    return url.toString();
}

void RunRecord::beginRun(const QString &startLine) {
    if (m_underWay)
        finish(QStringLiteral("ended: a new run began"));
    m_underWay = true;
    m_suspended = false;
    m_fileLines = 0;
    m_fileLinesLeftOut = 0;
    if (!m_enabled)
        return;
    m_file.close();
    trimOldRuns();
    append(QString::fromLatin1(RunMark) + startLine);
}

void RunRecord::note(const QString &line) {
    if (m_underWay)
        append(line);
}

void RunRecord::noteFile(const QString &event, const QString &name) {
    if (!m_underWay)
        return;
    if (m_fileLines >= FileLinesPerRun) {
        ++m_fileLinesLeftOut;
        return;
    }
    ++m_fileLines;
    append(event + QStringLiteral(": ") + name);
}

void RunRecord::finish(const QString &outcome) {
    if (!m_underWay)
        return;
    if (m_fileLinesLeftOut > 0)
        append(QStringLiteral("(%1 more lines about single files left out)").arg(m_fileLinesLeftOut));
    append(QStringLiteral("outcome: ") + outcome);
    m_underWay = false;
    m_file.close();
}

void RunRecord::letGo() {
    m_file.close();
}

void RunRecord::abandon() {
    m_underWay = false;
    m_file.close();
}

void RunRecord::suspend(const QString &why) {
    append(why);
    m_suspended = true;
    m_file.close();
}

void RunRecord::append(const QString &line) {
    if (!m_enabled || m_suspended || m_path.isEmpty())
        return;
    if (!m_file.isOpen()) {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        m_file.setFileName(m_path);
        // A record that cannot be written must not stop an update: the line is lost, no more.
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
    }
    // One event, one line, whatever a reason quoted from elsewhere holds.
    QString text = line;
    text.replace(u'\r', u' ').replace(u'\n', u' ');
    const QString stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    m_file.write((stamp + u' ' + text + u'\n').toUtf8());
    m_file.flush();
}

void RunRecord::trimOldRuns() {
    QFile old(m_path);
    if (old.size() <= MaxBytes || !old.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = old.readAll();
    old.close();
    // The start of the oldest run kept; a run that alone is larger than the file
    // may be keeps only its last MaxBytes.
    qsizetype from = bytes.size();
    for (int runs = 0; runs < KeptRuns - 1 && from > 0; ++runs) {          // the new run makes KeptRuns
        const qsizetype mark = bytes.lastIndexOf(' ' + RunMark, from - 1); // after the line's time
        from = mark < 0 ? 0 : bytes.lastIndexOf('\n', mark) + 1;
    }
    if (bytes.size() - from > MaxBytes)
        from = bytes.indexOf('\n', bytes.size() - MaxBytes) + 1;
    QSaveFile kept(m_path);
    if (kept.open(QIODevice::WriteOnly) && kept.write(bytes.mid(from)) >= 0)
        kept.commit();
}
