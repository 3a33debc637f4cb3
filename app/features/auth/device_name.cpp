/*
 * Makes device names in two ways: sanitizeDeviceName cleans a given text, and deviceNameFor
 * composes a name from kind, platform, brand and model and then sends it through the same
 * cleaning. The cleaning works on code points instead of UTF-16 units, so the length limit counts
 * an emoji outside the basic plane as one. When nothing usable remains, fallbackName decides by
 * platform first and by kind second.
 */
#include "features/auth/device_name.h"

#include "features/auth/platform_names.h"

#include <QtCore/QChar>

#include <vector>

namespace orbelin::auth {

namespace {

constexpr int kMaxNameCodePoints = 64;

// ECMAScript's white space and line terminators: the set the backend's own check uses.
bool isWhiteSpace(char32_t c) {
    return c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x20 ||
           c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

std::vector<char32_t> codePoints(const QString& text) {
    std::vector<char32_t> result;
    // The number of UTF-16 units is an upper bound for the number of code points, so the vector
    // does not grow in the loop.
    result.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            result.push_back(QChar::surrogateToUcs4(c, text[i + 1]));
            ++i;
        } else {
            result.push_back(c.unicode());  // a lone surrogate counts as one
        }
    }
    return result;
}

QString fromCodePoints(const std::vector<char32_t>& points) {
    QString text;
    text.reserve(static_cast<qsizetype>(points.size()));
    for (const char32_t c : points) {
        if (QChar::requiresSurrogates(c)) {
            text.append(QChar(QChar::highSurrogate(c)));
            text.append(QChar(QChar::lowSurrogate(c)));
        } else {
            text.append(QChar(static_cast<char16_t>(c)));
        }
    }
    return text;
}

// Looks for the plain blank alone, which is enough because the caller has already turned all other
// white space into it.
void trimBlanks(std::vector<char32_t>& points) {
    while (!points.empty() && points.back() == U' ') {
        points.pop_back();
    }
    std::size_t lead = 0;
    while (lead < points.size() && points[lead] == U' ') {
        ++lead;
    }
    points.erase(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(lead));
}

// The search is case-sensitive. A text with none of these words, the empty one included, gives
// nullopt, and the name then becomes plain "Browser".
std::optional<QString> systemOfUserAgent(const QString& userAgent) {
    const auto has = [&userAgent](const char* word) {
        return userAgent.contains(QLatin1String(word));
    };
    // Phones also say "Mac OS X" or "Linux": the order decides.
    if (has("Windows")) {
        return QStringLiteral("Windows");
    }
    if (has("iPhone") || has("iPad")) {
        return QStringLiteral("iOS");
    }
    if (has("Android")) {
        return QStringLiteral("Android");
    }
    if (has("Mac OS X") || has("Macintosh")) {
        return QStringLiteral("macOS");
    }
    if (has("Linux")) {
        return QStringLiteral("Linux");
    }
    return std::nullopt;
}

// A first character outside the basic plane takes two units, and both must be upper-cased
// together; half a pair has no upper case.
QString upperFirst(const QString& text) {
    if (text.isEmpty()) {
        return text;
    }
    const qsizetype firstLength =
        (text[0].isHighSurrogate() && text.size() > 1 && text[1].isLowSurrogate()) ? 2 : 1;
    return text.left(firstLength).toUpper() + text.mid(firstLength);
}

// An unknown platform has no entry and gives a null pointer; the kind then picks a general word,
// so the result is still not empty.
QString fallbackName(core::SessionKind kind, const QString& platform) {
    if (const PlatformNames* names = platformNamesOf(platform)) {
        return QString::fromUtf8(names->deviceName);
    }
    return kind == core::SessionKind::web ? QStringLiteral("Browser") : QStringLiteral("Computer");
}

}  // namespace

QString sanitizeDeviceName(const std::optional<QString>& text) {
    if (!text) {
        return QString();
    }
    std::vector<char32_t> points;
    bool inWhiteSpace = false;
    for (char32_t c : codePoints(*text)) {
        const QChar::Category category = QChar::category(c);
        // A tab is a control character and also white space, so it becomes a blank; the zero-width
        // space U+200B is a format character outside the white-space set, so it is dropped. "A",
        // tab, U+200B, tab, "B" therefore gives "A B" with one blank, as the dropped character
        // leaves inWhiteSpace set.
        if (category == QChar::Other_Control || category == QChar::Other_Format) {
            if (!isWhiteSpace(c)) {
                continue;  // dropped, so it does not split a white-space run either
            }
            c = U' ';
        }
        if (isWhiteSpace(c)) {
            if (!inWhiteSpace) {
                points.push_back(U' ');
            }
            inWhiteSpace = true;
            continue;
        }
        inWhiteSpace = false;
        points.push_back(c);
    }
    trimBlanks(points);
    // The cut can leave a blank at the end: if the 64th code point is one, the second trim
    // shortens the name to 63.
    if (points.size() > kMaxNameCodePoints) {
        points.resize(kMaxNameCodePoints);
        trimBlanks(points);
    }
    return fromCodePoints(points);
}

QString deviceNameFor(core::SessionKind kind, const QString& platform,
                      const std::optional<QString>& brand, const std::optional<QString>& model) {
    QString name;
    switch (kind) {
        case core::SessionKind::web: {
            // The user agent is only searched for system words, so none of its own text gets into
            // the name.
            const std::optional<QString> system = systemOfUserAgent(model.value_or(QString()));
            name = system ? QStringLiteral("Browser on ") + *system : QStringLiteral("Browser");
            break;
        }
        case core::SessionKind::phone: {
            const QString m = sanitizeDeviceName(model);
            const QString b = sanitizeDeviceName(brand);
            // A brand alone is not enough: without a model the name stays empty and the fallback
            // is used.
            if (m.isEmpty()) {
                name = QString();
            } else if (!b.isEmpty() && !m.toLower().startsWith(b.toLower())) {
                // Brand "samsung" and model "Galaxy S24" give "Samsung Galaxy S24". A model
                // "Samsung A5" already starts with the brand when case is ignored, so it is kept
                // as it is.
                name = upperFirst(b) + QLatin1Char(' ') + m;
            } else {
                name = m;
            }
            break;
        }
        case core::SessionKind::desktop:
            break;
    }
    // Brand and model each hold up to 64 code points, so the joined name may reach 64 + 1 + 64 =
    // 129 and must be cut again.
    name = sanitizeDeviceName(name);
    return name.isEmpty() ? fallbackName(kind, platform) : name;
}

}  // namespace orbelin::auth
