#pragma once

#include "core/base/clock.h"
#include "platform/adapters/directory_function.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>

namespace orbelin::media {

// Media folders unused this long are pruned first.
inline constexpr std::chrono::seconds kChatFilesMaxAge{30 * 24 * 3600};
// Then the least recently used ones until the rest fits.
inline constexpr std::int64_t kChatFilesMaxBytes = 524'288'000;

// Every character other than A-Z, a-z, 0-9, "_" and "-" becomes "_"; empty becomes "_".
QString safePathSegment(const QString& text);

// Deletes media folders whose newest file is older than 30 days, then the oldest folders
// until all kept ones total at most 500 MiB. Runs on a pool thread; never throws: a read
// failure ends pruning and is logged, a folder that cannot be deleted (a file held open) is
// logged and skipped while its size still counts. Links are neither followed nor counted,
// and nothing outside the chat-files folder is deleted.
QCoro::Task<void> pruneChatFiles(platform::DirectoryFunction chatFilesDir,
                                 const core::Clock& clock);

// Deletes the media folder of each id, with its contents, where it exists. The first
// failure ends the run and is logged; never throws.
QCoro::Task<void> forgetChatFiles(platform::DirectoryFunction chatFilesDir, QStringList mediaIds);

}  // namespace orbelin::media
