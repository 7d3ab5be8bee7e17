#pragma once

#include <QString>

class RunContext;

// Asks `question`; on Yes opens the manifest's download page (`page`, or the maker's server when
// it names none) in the browser, or shows its address to copy where no browser opens.
void offerDownloadPage(RunContext &context, const QString &question, const QString &page);
