#pragma once

#include <QString>

// How the updater was started: the first two command-line parameters, and whether the
// installation runs its silent updates with nobody at the screen.
struct Launch {
    QString RunMode = QStringLiteral("show");
    QString RunOption;
    // Config.ini's [Update] Unattended=1, read with the installation.
    bool unattendedConfigured = false;

    // A silent run ("hide"): no window until it must ask before installing.
    bool isSilent() const { return RunMode == QLatin1String("hide"); }
    // A silent run nobody watches: it installs without asking, shows no window and ends by itself.
    bool isUnattended() const { return isSilent() && unattendedConfigured; }
    // The start-up timer begins the update by itself.
    bool startsByItself() const { return isSilent() || RunOption == QLatin1String("run"); }
};
