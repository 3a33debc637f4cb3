#pragma once

// Private to core/base/json.cpp: the reader of JSON text that most texts go through.
#include "core/base/json.h"

#include <optional>
#include <string_view>

namespace orbelin::core::json::detail {

// The value of `text` when it is valid JSON of the forms this reader takes: objects,
// arrays, strings without \u escapes, integers that fit 64 bits, decimal and exponent
// numbers, true, false and null, nested at most kMaxDepth deep. The value is exactly the
// one nlohmann's parser gives (numbers of the same kinds, a repeated key kept at its first
// place with its last value). None for anything else, valid or not: the caller then asks
// nlohmann's parser, which has the last word on every text, its errors included.
std::optional<Json> readCommonJson(std::string_view text);

}  // namespace orbelin::core::json::detail
