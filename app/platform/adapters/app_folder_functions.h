#pragma once

#include "core/files/app_folders.h"
#include "platform/adapters/directory_function.h"

namespace orbelin::platform {

// The folder functions handed to the services. Each call creates its folder with the
// missing parents and throws FileAccessError when it cannot.

// "<cache>/chat_files": downloaded chat media, one sub-folder per media id.
DirectoryFunction desktopChatFilesDir(core::AppFolders folders);
// "<cache>/post_videos": downloaded post videos.
DirectoryFunction desktopPostVideosDir(core::AppFolders folders);
// "<support>/chat_outbox": prepared attachments waiting to be sent (the same everywhere).
DirectoryFunction chatOutboxDir(core::AppFolders folders);
// The desktop pickers copy nothing, so there are no picked-file folders to wipe.
DirectoriesFunction desktopPickedFilesDirs();
// The user's Downloads folder, or the documents folder where the platform has none.
DirectoryFunction desktopDownloadsDir(core::AppFolders folders);

// The phone build's folders: under the temporary folder.
DirectoryFunction defaultChatFilesDir(core::AppFolders folders);
DirectoryFunction defaultPostVideosDir(core::AppFolders folders);
DirectoriesFunction defaultPickedFilesDirs(core::AppFolders folders);

}  // namespace orbelin::platform
