/*
 * Decides whether a run may go on with a manifest, by comparing the installation's kept number
 * with the manifest's percentage. The cases that need no number are settled first, so a number is
 * read or drawn only when the share really decides. Every refusal goes through holdBack, which
 * finishes the record and ends the program or readies the window, so a caller that gets false has
 * nothing left to report.
 */
#include "Rollout.h"

#include "run/RunContext.h"

#include "platform/Errors.h"

#include <QRandomGenerator>

Rollout::Rollout(RunContext &context)
    : m_context(context) {}

int Rollout::draw(QRandomGenerator &generator) {
    // The bound is exclusive: a share of 0 admits no number, and a share of 1 admits only the
    // number 0.
    return int(generator.bounded(100));
}

bool Rollout::admits(const Manifest &manifest, bool byItself) {
    RunContext &c = m_context;
    // A bad number ends the run as every integer of the manifest does where it is used.
    const qint32 percent = manifest.rollout.value();
    // A run the user began passes here even when the percentage is out of range, since the range
    // is checked further down.
    if (percent == 100 || !byItself)
        return true;
    // The release this installation took already: whatever its share, it is this one's.
    if (c.installation.recordedVersion() == manifest.version)
        return true;
    // Unchecked, 150 would admit every number and -5 none, with no word of the mistake.
    if (percent < 0 || percent > 100) {
        holdBack(QStringLiteral("Rollout=%1 is no percentage from 0 to 100, so no installation takes "
                                "version %2 by itself until its maker corrects it")
                     .arg(percent)
                     .arg(manifest.version));
        return false;
    }
    std::optional<int> number = c.installation.rolloutNumber();
    if (!number) {
        number = draw(*QRandomGenerator::system());
        try {
            c.installation.recordRolloutNumber(*number);
            c.record.note(QStringLiteral("rollout: this installation drew the number %1, kept in Config.ini")
                              .arg(*number));
        } catch (const IniWriteError &) {
            // A number drawn afresh at every check would take the release sooner or later,
            // whatever its share.
            holdBack(QStringLiteral("version %1 is handed out to %2 % of installations (Rollout=%2), and the "
                                    "number this installation drew could not be kept in %3; make it "
                                    "writable, or take the release with Start")
                         .arg(manifest.version)
                         .arg(percent)
                         .arg(c.installation.configPath()));
            return false;
        }
    }
    if (takes(*number, percent)) {
        c.record.note(QStringLiteral("rollout: version %1 is handed out to %2 % of installations, and this "
                                     "installation's number, %3, is below it: taken")
                          .arg(manifest.version)
                          .arg(percent)
                          .arg(*number));
        return true;
    }
    // The share named is the smallest that passes takes(): number 25 is held back at 25 %, and 26
    // % admits it.
    holdBack(QStringLiteral("version %1 is handed out to %2 % of installations (Rollout=%2), and this "
                            "installation's number, %3, is not below it; a later check takes it once the "
                            "share reaches %4 %, or the user takes it now with Start")
                 .arg(manifest.version)
                 .arg(percent)
                 .arg(*number)
                 .arg(*number + 1));
    return false;
}

void Rollout::holdBack(const QString &why) {
    RunContext &c = m_context;
    // The reason goes to the record before the branch, because a silent run returns without
    // showing a status.
    c.record.finish(QStringLiteral("held back: ") + why);
    if (c.launch.isSilent()) {
        c.endProgram();
        return;
    }
    c.SetProgress(0, 0);
    c.view.showStatus(c.text(Text::MessageCaption14));
    c.view.showRunning(false);
}
