#pragma once

#include <QtCore/QString>

#include <optional>

namespace orbelin::core {

// The canonical path of an existing `path` when it lies strictly inside the existing
// `folder` once links (and, on Windows, junctions) of both are resolved; none otherwise.
// A path with a ".." part is refused before it is resolved.
std::optional<QString> canonicalPathInside(const QString& folder, const QString& path);

}  // namespace orbelin::core
