#pragma once

#include <QFontMetrics>
#include <QString>

// A status line that fits `width`: the text itself when it fits; else its first `keep`
// characters (the language text that begins it) whole and the rest shortened in the middle,
// so a file name keeps its start and its extension; else the whole line shortened in the
// middle.
QString fitStatusText(const QString &text, qsizetype keep, const QFontMetrics &metrics, int width);
