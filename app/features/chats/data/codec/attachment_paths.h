#pragma once

#include <QtCore/QString>

#include <optional>

namespace orbelin::chats {

// Paths of unsent attachments are stored relative to the outbox folder, so the store
// survives a moved application folder. Without an outbox folder paths stay unchanged.
class AttachmentPaths {
public:
    AttachmentPaths() = default;
    explicit AttachmentPaths(std::optional<QString> outboxDir);

    // A path inside the outbox folder becomes relative to it; any other path is unchanged.
    QString relative(const QString& path) const;
    // A relative path is joined to the outbox folder; an absolute one is unchanged.
    QString resolve(const QString& path) const;

    const std::optional<QString>& outboxDir() const { return outboxDir_; }

private:
    std::optional<QString> outboxDir_;  // cleaned, without a trailing separator
};

}  // namespace orbelin::chats
