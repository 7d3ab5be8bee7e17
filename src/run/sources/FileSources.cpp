#include "FileSources.h"

#include "FtpFileSource.h"
#include "HttpFileSource.h"
#include "platform/FileSystem.h"

#include <QDir>

std::unique_ptr<FileSource> makeFileSource(const FileSourceSettings &settings,
                                           const platform::NetworkSettings &network) {
    if (!settings.downloadUrl.isEmpty())
        return std::make_unique<HttpFileSource>(settings.downloadUrl, network);
    return std::make_unique<FtpFileSource>(settings, network);
}

void dropPartialFetches(const QString &updateDir) {
    const QString parts = QLatin1Char('*') + PartSuffix;
    const QDir update(updateDir);
    for (const QString &name : update.entryList(QStringList{parts} + HttpFileSource::leftoversOf(parts),
                                                QDir::Files | QDir::Hidden))
        platform::removeFile(update.filePath(name));
}
