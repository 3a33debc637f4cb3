/*
 * Shortens attachment paths to outbox-relative ones and joins them back, using one cleaned outbox
 * folder for both directions.
 */
#include "features/chats/data/codec/attachment_paths.h"

#include <QtCore/QDir>

namespace orbelin::chats {

namespace {

constexpr Qt::CaseSensitivity kPathCase =
#ifdef Q_OS_WIN
    Qt::CaseInsensitive;
#else
    Qt::CaseSensitive;
#endif

}  // namespace

AttachmentPaths::AttachmentPaths(std::optional<QString> outboxDir) {
    // An empty folder counts as none.
    if (outboxDir && !outboxDir->isEmpty()) {
        outboxDir_ = QDir::cleanPath(QDir::fromNativeSeparators(*outboxDir));
    }
}

QString AttachmentPaths::relative(const QString& path) const {
    if (!outboxDir_ || QDir::isRelativePath(path)) {
        return path;
    }
    const QString cleaned = QDir::cleanPath(QDir::fromNativeSeparators(path));
    const QString prefix = outboxDir_->endsWith(u'/') ? *outboxDir_ : *outboxDir_ + u'/';
    // The prefix ends in a slash, so with /a/outbox the path /a/outbox/x.png gives x.png but
    // /a/outbox2/x.png stays whole. The folder itself is shorter than the prefix and also stays.
    if (cleaned.size() > prefix.size() && cleaned.startsWith(prefix, kPathCase)) {
        return cleaned.mid(prefix.size());
    }
    return path;
}

QString AttachmentPaths::resolve(const QString& path) const {
    if (!outboxDir_ || path.isEmpty() || QDir::isAbsolutePath(path)) {
        return path;
    }
    return outboxDir_->endsWith(u'/') ? *outboxDir_ + path : *outboxDir_ + u'/' + path;
}

}  // namespace orbelin::chats
