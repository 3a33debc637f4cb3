#pragma once

#include "devserver/http/reply.h"

#include <QtCore/QString>

#include <string>

namespace orbelin::devserver {

// A media type as the rules read it: trimmed, in lower case, without parameters; empty
// when what is left is not one plain "type/subtype" token.
QString normalisedMediaType(const std::string& mime);

// A file name as the rules read it: cut at the first NUL, without control and format
// characters, without trailing dots and white space, in lower case.
QString normalisedFileName(const QString& name);

// The refusal code of a media create body the server never takes (programs, scripts, web
// pages, a type that is no plain token), or nullptr. Types and names are normalised first,
// so "Text/HTML; charset=utf-8" and "a.exe\0.jpg" are refused like their plain forms.
const char* refusedMediaCode(const Json& meta);

}  // namespace orbelin::devserver
