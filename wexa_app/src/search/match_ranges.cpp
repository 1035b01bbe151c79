/*
 * Translates the query into a regular expression one character at a time, then collects its
 * matches as ranges. For example, "a%c" becomes "[aA].*?[cC]", which in "xAbbc" gives the range
 * {1,4}.
 */
#include "match_ranges.h"

#include <QRegularExpression>

namespace wexa
{

QList<TextRange> matchRanges(const QString &text, const QString &query)
{
    if (query.isEmpty() || text.isEmpty())
        return {};
    QString pattern;
    for (const QChar c : query) {
        if (c == QLatin1Char('%')) {
            pattern += QStringLiteral(".*?");
        } else if (c == QLatin1Char('_')) {
            pattern += QStringLiteral(".");
        } else if (c.unicode() < 128 && c.isLetter()) {
            pattern += QStringLiteral("[%1%2]").arg(c.toLower(), c.toUpper());
        } else {
            // Escaping keeps characters such as "." or "(" literal, so they do not act as regex
            // syntax.
            pattern += QRegularExpression::escape(QString(c));
        }
    }
    // "." must take a whole character, surrogate pairs included, and cross line breaks.
    const QRegularExpression regex(pattern, QRegularExpression::DotMatchesEverythingOption |
                                                QRegularExpression::UseUnicodePropertiesOption);
    QList<TextRange> ranges;
    auto it = regex.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // A query of "%" alone becomes ".*?", which matches empty text; such matches have nothing
        // to mark.
        if (m.capturedLength() > 0)
            ranges.append(
                {static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedLength())});
    }
    return ranges;
}

} // namespace wexa
