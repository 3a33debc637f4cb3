#include "devserver/chat/media_rules.h"

#include <QtCore/QString>

namespace orbelin::devserver {

const char* refusedMediaCode(const Json& meta) {
    static const char* const kRefusedSuffixes[] = {".exe", ".bat", ".cmd", ".com", ".msi",  ".scr",
                                                   ".js",  ".vbs", ".ps1", ".sh",  ".html", ".htm"};
    static const char* const kRefusedMimes[] = {"application/x-msdownload", "text/html",
                                                "application/javascript", "application/x-sh"};
    const std::string mime = meta.value("mime", std::string());
    for (const char* refused : kRefusedMimes) {
        if (mime == refused) {
            return "FILE_NOT_ALLOWED";
        }
    }
    if (meta.contains("name") && meta["name"].is_string()) {
        const QString name = QString::fromStdString(meta["name"].get<std::string>()).toLower();
        for (const char* suffix : kRefusedSuffixes) {
            if (name.endsWith(QLatin1String(suffix))) {
                return "FILE_NOT_ALLOWED";
            }
        }
    }
    return nullptr;
}

}  // namespace orbelin::devserver
