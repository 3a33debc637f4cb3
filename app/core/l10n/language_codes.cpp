/*
 * Reduces a locale tag to its language code and picks the app's language from the system's list.
 * canonicalLanguageCode cuts the tag at its first separator and looks the rest up in a sorted
 * table of deprecated codes; resolveAppLocale applies it to the first system locale. The table's
 * order is checked at compile time, since the binary search depends on it.
 */
#include "core/l10n/language_codes.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace orbelin::core {

namespace {

struct Replacement {
    std::string_view deprecated;
    std::string_view preferred;
};

// Deprecated language subtags with a Preferred-Value in the IANA language subtag registry,
// sorted by the deprecated code. Subtags deprecated without a single successor (a "see ..."
// comment only) are not here: they stay as they are.
constexpr Replacement kReplacements[] = {
    {"aam", "aas"}, {"adp", "dz"},  {"aue", "ktz"}, {"ayx", "nun"}, {"bgm", "bcg"}, {"bjd", "drl"},
    {"ccq", "rki"}, {"cjr", "mom"}, {"cka", "cmr"}, {"cmk", "xch"}, {"coy", "pij"}, {"cqu", "quh"},
    {"drh", "khk"}, {"drw", "prs"}, {"gav", "dev"}, {"gfx", "vaj"}, {"ggn", "gvr"}, {"gti", "nyc"},
    {"guv", "duz"}, {"hrr", "jal"}, {"ibi", "opa"}, {"ilw", "gal"}, {"in", "id"},   {"iw", "he"},
    {"jeg", "oyb"}, {"ji", "yi"},   {"jw", "jv"},   {"kgc", "tdf"}, {"kgh", "kml"}, {"koj", "kwv"},
    {"krm", "bmf"}, {"ktr", "dtp"}, {"kvs", "gdj"}, {"kwq", "yam"}, {"kxe", "tvd"}, {"kxl", "kru"},
    {"kzj", "dtp"}, {"kzt", "dtp"}, {"lak", "ksp"}, {"lii", "raq"}, {"lmm", "rmx"}, {"meg", "cir"},
    {"mo", "ro"},   {"mst", "mry"}, {"mwj", "vaj"}, {"myt", "mry"}, {"nad", "xny"}, {"ncp", "kdz"},
    {"nnx", "ngv"}, {"nts", "pij"}, {"oun", "vaj"}, {"pcr", "adx"}, {"pmc", "huw"}, {"pmu", "phr"},
    {"ppa", "bfy"}, {"ppr", "lcq"}, {"pry", "prt"}, {"puz", "pub"}, {"sca", "hle"}, {"skk", "oyb"},
    {"tdu", "dtp"}, {"thc", "tpo"}, {"thx", "oyb"}, {"tie", "ras"}, {"tkk", "twm"}, {"tlw", "weo"},
    {"tmp", "tyj"}, {"tne", "kak"}, {"tnf", "prs"}, {"tsf", "taj"}, {"uok", "ema"}, {"xba", "cax"},
    {"xia", "acn"}, {"xkh", "waw"}, {"xsj", "suj"}, {"ybd", "rki"}, {"yma", "lrr"}, {"ymt", "mtm"},
    {"yos", "zom"}, {"yuu", "yug"},
};

// Strictly ascending, so a duplicate deprecated code also fails the build.
constexpr bool isSorted() {
    for (std::size_t i = 1; i < std::size(kReplacements); ++i) {
        if (!(kReplacements[i - 1].deprecated < kReplacements[i].deprecated)) {
            return false;
        }
    }
    return true;
}
static_assert(isSorted(), "keep the replacement table sorted for the binary search");

}  // namespace

QString canonicalLanguageCode(QStringView localeTag) {
    qsizetype end = 0;
    // Stops at the first "-" or "_", or at the end when there is none: "iw_IL" gives end 2 and
    // "iw"; an empty tag gives an empty code, which matches no entry.
    while (end < localeTag.size() && localeTag[end] != u'-' && localeTag[end] != u'_') {
        ++end;
    }
    const QStringView language = localeTag.left(end);
    // Registry codes are ASCII; a non-Latin-1 character becomes "?" and matches nothing.
    const QByteArray key = language.toLatin1();
    // A view into key's buffer, so key has to stay alive through the lookup.
    const std::string_view code(key.constData(), static_cast<std::size_t>(key.size()));
    const auto* it =
        std::lower_bound(std::begin(kReplacements), std::end(kReplacements), code,
                         [](const Replacement& r, std::string_view c) { return r.deprecated < c; });
    // lower_bound returns the first entry not less than the code, which need not be equal: "mn"
    // lands on "mo" and must not become "ro". For a code past the last entry, such as "zu", there
    // is nothing to dereference.
    if (it != std::end(kReplacements) && it->deprecated == code) {
        return QString::fromLatin1(it->preferred.data(),
                                   static_cast<qsizetype>(it->preferred.size()));
    }
    return language.toString();
}

QString resolveAppLocale(const QStringList& systemLocales) {
    // first() needs a non-empty list, so isEmpty() is tested before it.
    if (!systemLocales.isEmpty() && canonicalLanguageCode(systemLocales.first()) == u"mn") {
        return QStringLiteral("mn");
    }
    return QStringLiteral("en");
}

}  // namespace orbelin::core
