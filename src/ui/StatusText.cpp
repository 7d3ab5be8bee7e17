#include "StatusText.h"

namespace {
// Less room than this for the rest of the line and it would show little besides the ellipsis.
constexpr int MinimumRest = 80;
} // namespace

QString fitStatusText(const QString &text, qsizetype keep, const QFontMetrics &metrics, int width) {
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    const QString lead = text.left(keep);
    const int rest = width - metrics.horizontalAdvance(lead);
    if (keep > 0 && keep < text.size() && rest >= MinimumRest)
        return lead + metrics.elidedText(text.mid(keep), Qt::ElideMiddle, rest);
    return metrics.elidedText(text, Qt::ElideMiddle, width);
}
