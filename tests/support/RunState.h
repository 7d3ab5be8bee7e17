#pragma once

#include "manifest/Manifest.h"
#include "run/FileHelpers.h"
#include "run/UpdateRun.h"

#include <memory>

// A manifest as a fetch leaves it in the run's context, from its text: look-up and decision
// tests begin where the fetch ends.
inline std::unique_ptr<const Manifest> manifestFrom(const QString &text) {
    ManifestLines lines;
    lines.setText(text);
    return std::make_unique<const Manifest>(std::move(lines));
}

inline void setManifest(UpdateRun &run, const QString &text) {
    run.context().UpdateInfo = manifestFrom(text);
}
