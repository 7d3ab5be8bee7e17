/*
 * Turns a finished or planned publication into the English text shown to the maker. publishedText
 * and dryRunText walk the same PublishResult in much the same order (mode and files, manifest,
 * signature, FTP directory, patches, left-out entries, changes), the first in summary lines, the
 * second in full lists. Both build on the small formatters in the unnamed namespace, which return
 * strings and print nothing. Parts of the result that are empty or unset add no line, and the
 * optional ones are tested before a formatter reads them.
 */
#include "Report.h"

#include "Progress.h"

#include "manifest/ManifestKeys.h"

#include <QDateTime>

namespace {

// The singular is chosen for exactly 1, so nothing at all reads "0 files".
QString count(qsizetype n, const char *one, const char *many) {
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromLatin1(n == 1 ? one : many));
}

// The order of the tests matters: the first takes mode 0 with an address and no FTP host, so the
// second can rely on a host being there, and the third is left with FTP alone. A mode other than 0
// ends in the last text.
QString modeText(const ManifestSettings &s) {
    if (s.mode == 0 && s.downloadUrl && s.ftpHost.isEmpty())
        return QStringLiteral("mode 0: updates in place over HTTP from %1 (older updaters, which know only "
                              "FTP, cannot)")
            .arg(*s.downloadUrl);
    if (s.mode == 0 && s.downloadUrl)
        return QStringLiteral(
                   "mode 0: updates in place over HTTP from %1, older updaters by FTP from %2:%3, %4")
            .arg(*s.downloadUrl, s.ftpHost)
            .arg(s.ftpPort)
            .arg(QLatin1String(s.ftpPassive ? "passive" : "active"));
    if (s.mode == 0)
        return QStringLiteral("mode 0: updates in place by FTP from %1:%2, %3")
            .arg(s.ftpHost)
            .arg(s.ftpPort)
            .arg(QLatin1String(s.ftpPassive ? "passive" : "active"));
    return QStringLiteral("mode 1: offers the download page %1 and updates nothing in place")
        .arg(s.openUrl ? *s.openUrl : QStringLiteral("(the updater's own server)"));
}

// The mode, and who takes the release: a share of the installations, those recent enough.
QString reachText(const ManifestSettings &s) {
    // The two conditions are independent and may both follow the mode: a rollout of 25 adds ";
    // taken by 25 % of the installations...", and a minimum version then adds its own clause.
    QString text = modeText(s);
    if (s.rollout)
        text += QStringLiteral("; taken by %1 % of the installations that check by themselves (and by "
                               "anyone who presses Start)")
                    .arg(*s.rollout);
    if (s.minimumVersion)
        text += QStringLiteral("; installations older than %1 are offered the download page")
                    .arg(*s.minimumVersion);
    return text;
}

// "copied 2 files (3 KiB), kept 1, removed 0", or what a dry run would do.
QString ftpSummary(const FtpPlan &plan, bool done) {
    // A replaced file is sent again just as a new one is, so both steps count as copied: one Copy
    // and one Replace give "copied 2 files", with the bytes of both.
    const qsizetype copied = plan.count(FtpStep::Copy) + plan.count(FtpStep::Replace);
    // Both wordings number their markers alike, so the same arguments fill either one.
    return QString::fromLatin1(done ? "copied %1 (%2), kept %3, removed %4"
                                    : "would copy %1 (%2), keep %3, remove %4")
        .arg(count(copied, "file", "files"),
             sizeText(plan.bytes(FtpStep::Copy) + plan.bytes(FtpStep::Replace)))
        .arg(plan.count(FtpStep::Keep))
        .arg(plan.count(FtpStep::Remove));
}

// Reads r.previous without a test: callers must first check that there is a previous release.
QString changesSummary(const PublishResult &r) {
    return QStringLiteral("since version %1 (%2): %3 added, %4 changed, %5 removed")
        .arg(r.previous->version, r.previous->from)
        .arg(r.changes.added.size())
        .arg(r.changes.changed.size())
        .arg(r.changes.removed.size());
}

// Names a reason once however many entries share it, in the order of first appearance. Three
// entries with two different reasons read "left out 3 entries: " and the two reasons. A directory
// is one entry, whatever it holds, because listRelease does not enter it.
QString leftOutSummary(const PublishResult &r) {
    QStringList reasons;
    for (const LeftOut &l : r.leftOut) {
        if (!reasons.contains(l.reason))
            reasons.append(l.reason);
    }
    return QStringLiteral("left out %1: %2")
        .arg(count(r.leftOut.size(), "entry", "entries"), reasons.join(", "));
}

// The manifest as the updater will read it; the password stays off terminals and logs.
QString shownManifest(const ManifestSettings &settings) {
    QString text;
    for (const ManifestEntry &entry : manifestEntries(settings)) {
        // An empty password is not masked, so the maker can see that none is set; one of eight
        // characters shows as "(8 characters, not shown)".
        const bool hidden = entry.key == ManifestKey::FtpPassword && !entry.value.isEmpty();
        text +=
            QStringLiteral("    %1%2\n")
                .arg(entry.key, hidden ? QStringLiteral("(%1 characters, not shown)").arg(entry.value.size())
                                       : entry.value);
    }
    return text;
}

// Written in UTC, so the text does not depend on the maker's time zone: 0 gives
// 1970-01-01T00:00:00Z.
QString whenText(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
}

// Uses days when they divide the time evenly, else hours, with any remainder below an hour
// dropped. Since durationValue yields whole hours, nothing is lost for --expires: 129600 seconds
// read "36 hours", while 172800, given as 48h, read "2 days".
QString durationText(qint64 seconds) {
    if (seconds % (24 * 60 * 60) == 0)
        return count(seconds / (24 * 60 * 60), "day", "days");
    return count(seconds / (60 * 60), "hour", "hours");
}

// The trusted comment field by field, each with what an updater makes of it.
QString shownTrustedComment(const QString &comment) {
    // Filled by the timestamp field and read by the expires field, so the first has to come
    // earlier in the comment, as trustedComment writes it. Without it the expiry is still shown,
    // but not how long after signing it falls.
    std::optional<qint64> signedAt;
    QString text;
    for (const QString &field : comment.split(u'\t')) {
        // The name ends at the first colon and the value keeps any later ones, so a file name or
        // product with a colon stays whole. "hashed" has no colon: it is all name, with an empty
        // value.
        const QString name = field.section(u':', 0, 0);
        const QString value = field.section(u':', 1);
        QString meaning;
        if (name == u"timestamp") {
            signedAt = value.toLongLong();
            meaning =
                QStringLiteral("the time of signing, %1: an installation that took this release refuses "
                               "older ones")
                    .arg(whenText(*signedAt));
        } else if (name == u"file") {
            meaning = QStringLiteral("the manifest's name");
        } else if (name == u"hashed") {
            meaning = QStringLiteral("the manifest is signed through its BLAKE2b hash, as minisign does");
        } else if (name == u"expires") {
            // With timestamp:1000 and expires:87400 the difference is 86400, shown as ", 1 day
            // after signing" behind the date.
            meaning = QStringLiteral("%1%2: installations refuse the manifest from then on")
                          .arg(whenText(value.toLongLong()),
                               signedAt ? QStringLiteral(", %1 after signing")
                                              .arg(durationText(value.toLongLong() - *signedAt))
                                        : QString());
        } else if (name == u"product") {
            meaning = QStringLiteral("an updater built for another product refuses it");
        } else if (name == u"channel") {
            meaning = QStringLiteral("installations of another channel, or of none, refuse it");
        } else if (name == u"nextkey") {
            meaning = QStringLiteral("installations trust this key from now on");
        } else if (name == u"revoke") {
            meaning = QStringLiteral("installations never trust this key again");
        }
        // A field that none of the branches knows is still listed, just without an explanation.
        text += meaning.isEmpty() ? QStringLiteral("    %1\n").arg(field)
                                  : QStringLiteral("    %1  (%2)\n").arg(field, meaning);
    }
    return text;
}

// "    data/big.pak from release-2.1/data/big.pak: why", a line each.
QString skippedPatches(const PublishResult &r) {
    QString text;
    // skip.file is a position in r.files, so that list must not be reordered or shortened once the
    // patches have been planned.
    for (const PatchSkipped &skip : r.patchesSkipped)
        text +=
            QStringLiteral("    %1 from %2: %3\n").arg(r.files[skip.file].relative, skip.base, skip.reason);
    return text;
}

// The words are padded to eight characters, so the file names behind them line up in the dry run's
// list.
const char *actionWord(FtpStep::Action action) {
    switch (action) {
    case FtpStep::Copy:
        return "copy    ";
    case FtpStep::Replace:
        return "replace ";
    case FtpStep::Keep:
        return "keep    ";
    case FtpStep::Remove:
        return "remove  ";
    }
    // Reached only by a value outside the four actions. Leaving out a default case lets compilers
    // warn when an action is added without its word.
    return "";
}

} // namespace

QString publishedText(const PublishResult &r) {
    // One arg() call fills all four markers in a single pass, so a percent sign in the address
    // that reachText brings in, such as %20, is not mistaken for a marker.
    QString text = QStringLiteral("Published version %1 (%2): %3, %4\n")
                       .arg(r.settings.version, reachText(r.settings), count(r.files.size(), "file", "files"),
                            sizeText(r.bytes));
    text += QStringLiteral("  manifest %1\n").arg(r.manifest);
    if (!r.signature.isEmpty())
        // The public key spelled out, so the maker can check it against the one built in.
        text += QStringLiteral("  signature %1 (check it: minisign -Vm %2 -P %3)\n")
                    .arg(r.signature, r.manifest, r.signingPublicKey);
    if (r.ftp)
        text += QStringLiteral("  FTP directory %1: %2\n").arg(r.ftp->dir, ftpSummary(*r.ftp, true));
    if (!r.patches.isEmpty()) {
        // Adds up the patches themselves, not the files they rebuild.
        qint64 bytes = 0;
        for (const PatchJob &job : r.patches)
            bytes += job.patch.size;
        text += QStringLiteral("  patches: %1 (%2) offered in the manifest\n")
                    .arg(count(r.patches.size(), "patch", "patches"), sizeText(bytes));
    }
    if (!r.patchesSkipped.isEmpty())
        text += QStringLiteral("  no patch for %1, which installations fetch whole:\n")
                    .arg(count(r.patchesSkipped.size(), "file", "files")) +
                skippedPatches(r);
    if (!r.leftOut.isEmpty())
        text += QStringLiteral("  %1\n").arg(leftOutSummary(r));
    if (r.previous)
        text += QStringLiteral("  %1\n").arg(changesSummary(r));
    // At most one of these two notes appears. Files listed in the settings for removal win; the
    // second note is for a release that dropped files while that list is empty. If nothing was
    // removed since the previous release and nothing is listed, neither is shown.
    if (r.previous && !r.settings.removed.isEmpty())
        text +=
            QStringLiteral("  installations remove %1 of the removed files where they are still the previous "
                           "release's (--remove-gone)\n")
                .arg(r.settings.removed.size());
    else if (r.previous && !r.changes.removed.isEmpty())
        text += QStringLiteral(
            "  installations keep the removed files: the updater deletes nothing (--remove-gone "
            "lists them for removal)\n");
    return text;
}

QString dryRunText(const PublishResult &r) {
    QString text = QStringLiteral("Dry run, nothing written. Version %1 (%2): %3, %4\n")
                       .arg(r.settings.version, reachText(r.settings), count(r.files.size(), "file", "files"),
                            sizeText(r.bytes));
    // The manifest goes through shownManifest here too, so a dry run does not reveal the FTP
    // password.
    text += QStringLiteral("Manifest %1 would read:\n").arg(r.manifest) + shownManifest(r.settings);
    // r.signature being set is what tells that the release is signed; the key and the comment are
    // read only then.
    if (!r.signature.isEmpty())
        text += QStringLiteral("Signature %1 would be written with key %2 (%3) and this trusted comment, "
                               "signed with the manifest (its fields on one line, a tab between them; the "
                               "time is when it is signed):\n")
                    .arg(r.signature, r.signingKeyId, r.signingPublicKey) +
                shownTrustedComment(r.trustedComment);
    if (r.ftp) {
        // False picks the "would copy" wording; the steps follow in the plan's own order, kept
        // files included.
        text += QStringLiteral("FTP directory %1: %2\n").arg(r.ftp->dir, ftpSummary(*r.ftp, false));
        for (const FtpStep &step : r.ftp->steps)
            text += QStringLiteral("    %1%2\n").arg(QLatin1String(actionWord(step.action)), step.name);
    }
    if (!r.patches.isEmpty()) {
        text += QStringLiteral("Patches that would be made, each offered when less than half its file:\n");
        // job.file is a position in r.files, as in skippedPatches.
        for (const PatchJob &job : r.patches)
            text += QStringLiteral("    %1  (%2, from %3)\n")
                        .arg(job.patch.name, r.files[job.file].relative, job.base);
    }
    if (!r.patchesSkipped.isEmpty())
        text += QStringLiteral("No patch for these files, which installations would fetch whole:\n") +
                skippedPatches(r);
    if (!r.leftOut.isEmpty()) {
        text += QStringLiteral("Left out of the release:\n");
        for (const LeftOut &l : r.leftOut)
            text += QStringLiteral("    %1  (%2)\n").arg(l.relative, l.reason);
    }
    if (r.previous) {
        text += QStringLiteral("Changes %1\n").arg(changesSummary(r));
        // Captures text by reference, so each call appends to the report itself; an empty list
        // adds nothing.
        const auto list = [&text](const char *word, const QStringList &paths) {
            for (const QString &path : paths)
                text += QStringLiteral("    %1%2\n").arg(QLatin1String(word), path);
        };
        // Padded to eight characters like actionWord's words, to keep the paths in one column.
        list("added   ", r.changes.added);
        list("changed ", r.changes.changed);
        list("removed ", r.changes.removed);
    }
    return text;
}
