#include "HttpFileSource.h"

#include "platform/ProxyRule.h"
#include "run/RunRecord.h"

#include <QUrl>

HttpFileSource::HttpFileSource(const QString &baseUrl, const platform::NetworkSettings &network)
    : m_baseUrl(baseUrl) {
    m_http.Network = network;
    m_http.OnWork = [this](qint64 count) { reportWork(count); };
    m_http.OnSize = [this](qint64 size) { reportSize(size); };
}

void HttpFileSource::setStopToken(const platform::StopToken *stop) {
    FileSource::setStopToken(stop);
    m_http.Stop = stop;
}

void HttpFileSource::fetch(const FileRow &row, const QString &path, qint64 maxBytes) {
    // What arrived of an interrupted file is kept, and the next attempt asks for the rest. Each
    // level is encoded on its own: the base address is followed by the bare name, or by-path/
    // and the path, and nothing in a level can be read as another level or a step up.
    QString url = m_baseUrl;
    const QStringList levels = remoteLevels(row);
    for (qsizetype i = 0; i < levels.size(); ++i) {
        if (i > 0)
            url += u'/';
        url += QString::fromLatin1(QUrl::toPercentEncoding(levels.at(i)));
    }
    m_http.get(url, path, maxBytes);
    // The file is whole: its record has nothing left to resume.
    QFile::remove(platform::HttpFileSession::recordPath(path));
}

void HttpFileSource::discard(const QString &path) {
    platform::HttpFileSession::forget(path);
}

QString HttpFileSource::describe() const {
    return RunRecord::redactAddress(m_baseUrl) + QStringLiteral(", ") +
           platform::chooseProxy(m_http.Network.proxy, QUrl(m_baseUrl)).describe();
}

void HttpFileSource::close() {
    m_http.close();
}

QStringList HttpFileSource::leftoversOf(const QString &pattern) {
    // The record, and the new record while it is being written.
    const QString record = platform::HttpFileSession::recordPath(pattern);
    return {record, record + QStringLiteral(".orvendal-new")};
}
