#pragma once

#include "platform/adapters/directory_function.h"
#include "platform/app_folders.h"

namespace orbelin::platform {

// The folder functions handed to the services. Each call creates its folder with the
// missing parents and throws FileAccessError when it cannot.

// "<cache>/chat_files": downloaded chat media, one sub-folder per media id.
DirectoryFunction desktopChatFilesDir(AppFolders folders);
// "<cache>/post_videos": downloaded post videos.
DirectoryFunction desktopPostVideosDir(AppFolders folders);
// "<support>/chat_outbox": prepared attachments waiting to be sent (the same everywhere).
DirectoryFunction chatOutboxDir(AppFolders folders);
// The desktop pickers copy nothing, so there are no picked-file folders to wipe.
DirectoriesFunction desktopPickedFilesDirs();
// The user's Downloads folder, or the documents folder where the platform has none.
DirectoryFunction desktopDownloadsDir(AppFolders folders);

// The phone build's folders: under the temporary folder.
DirectoryFunction defaultChatFilesDir(AppFolders folders);
DirectoryFunction defaultPostVideosDir(AppFolders folders);
DirectoriesFunction defaultPickedFilesDirs(AppFolders folders);

}  // namespace orbelin::platform
