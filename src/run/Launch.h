#pragma once

#include <QString>

// How the updater was started: the first two command-line parameters.
struct Launch {
    QString RunMode = QStringLiteral("show");
    QString RunOption;

    // A silent run ("hide"): no window until it must ask before installing.
    bool isSilent() const { return RunMode == QLatin1String("hide"); }
    // The start-up timer begins the update by itself.
    bool startsByItself() const { return isSilent() || RunOption == QLatin1String("run"); }
};
