#pragma once

#include "platform/HttpClient.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The last manifest and signature that verified, kept in Update/orvendal-kept-manifest/ with the
// validators their server gave, so that a check can ask whether they changed instead of fetching
// them whole. What is kept is bytes and validators only: a pair taken again is checked as a
// fetched one is, and earns no trust of its own.
//
// Three files: the manifest, the signature (none for an installation without a maker's key), and
// the validators written last with both files' SHA-256, so that a pair cut short by a kill or
// changed since reads as none.
class KeptManifest {
public:
    struct Part {
        QByteArray bytes;
        platform::HttpValidators validators;
    };
    struct Pair {
        Part manifest;
        std::optional<Part> signature;
        qint64 keptAt = 0; // when this manifest was first kept, in seconds since 1970
    };

    // A pair is not asked about once it is this old: now and then the whole manifest is fetched
    // again, whatever a server or a cache on the way says about the copy kept.
    static constexpr qint64 MaxAgeSeconds = 21 * 24 * 3600;

    explicit KeptManifest(const QString &updateDir);

    // The pair kept for the manifest at `url`, or nothing, and then in `why` the reason when one
    // was there: damaged, kept for another address, without the signature an installation with a
    // maker's key needs, or older than MaxAgeSeconds.
    std::optional<Pair> load(const QString &url, bool signatureRequired, QString *why) const;

    // Keeps `pair` for `url` in place of `previous` (what load() gave; a file whose bytes did not
    // change is not written again). The time it was kept moves on only with a new manifest. False
    // when it could not be written; then none is kept.
    bool keep(const QString &url, const Pair &pair, const std::optional<Pair> &previous);

    // Removes the pair: it no longer verifies, or a new one could not be kept.
    void drop();

private:
    QString path(QLatin1String name) const;

    QString m_directory;
};
