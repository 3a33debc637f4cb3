#pragma once

#include "core/base/json.h"

#include <QtCore/QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace orbelin::core::json {

// The elements of the list under `key` in the JSON object `text` (a reply), one by one:
// `parsed` gets each element that is JSON, `unparsed` the bytes of each that is not. A text
// that parses whole is read as parsed; otherwise each element is cut out by its brackets and
// parsed alone (its nesting counted from the reply), so a number out of range, invalid UTF-8
// or a lone surrogate costs only the element that holds it. Elements longer than
// `maxElementBytes` go to `unparsed` without being parsed. Other members are passed over
// unread; when the key comes twice, the last list counts, as with the parser.
// Throws JsonSyntaxError when the text is not an object of well-formed members (nothing is
// handed out then), JsonTypeError when its `key` is missing, null or not a list.
void forEachListElement(std::string_view text, std::string_view key,
                        const std::function<void(const Json& element)>& parsed,
                        const std::function<void(std::string_view element)>& unparsed,
                        std::size_t maxElementBytes = static_cast<std::size_t>(-1));

// The "id" of a list element for a log line: an integer, or a short text of printable ASCII;
// none otherwise. The text form reads the element's own members without parsing it.
std::optional<QString> elementId(const Json& element);
std::optional<QString> elementId(std::string_view elementText);

}  // namespace orbelin::core::json
