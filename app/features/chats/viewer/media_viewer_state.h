#pragma once

#include "core/runtime/async/task_scope.h"
#include "features/chats/viewer/media_viewer_inputs.h"

#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace orbelin::chats {

// The media viewer's pages: the items on show (replaced by fresher links after a failure),
// the page on screen and the links that already asked for a refresh. Each failing link asks
// at most once, and one refresh runs at a time.
class MediaViewerState : public QObject {
    Q_OBJECT
public:
    explicit MediaViewerState(MediaViewerInputs inputs, QObject* parent = nullptr);
    ~MediaViewerState() override;

    const std::vector<MediaItem>& items() const { return items_; }
    int count() const { return static_cast<int>(items_.size()); }
    int index() const { return index_; }
    bool refreshing() const { return refreshing_; }
    const QSet<QString>& failedUrls() const { return failedUrls_; }
    // "<index + 1> / <count>".
    QString counterText() const;

    // The page on screen (clamped); announces indexChanged when it moved.
    void setIndex(int index);
    // The viewer closed: a refresh still running gives none and changes nothing.
    void close() { closed_ = true; }
    bool closed() const { return closed_; }
    // The viewer's own tasks (a page's refresh after a failure); they end with the state.
    core::TaskScope& tasks() { return tasks_; }

    // A page's picture or video failed: with a link that has not asked before and no refresh
    // running, asks for fresh links, takes them in (itemsChanged) and gives the fresh item
    // of that id; none otherwise. An error of the refresh function is raised.
    QCoro::Task<std::optional<MediaItem>> refreshOnFailure(QString mediaId);

Q_SIGNALS:
    void indexChanged(int index);
    // The items were replaced (same order, fresher links): pages whose link changed rebuild.
    void itemsChanged();

private:
    std::vector<MediaItem> items_;
    int index_ = 0;
    MediaViewerRefresh refresh_;
    bool refreshing_ = false;
    bool closed_ = false;
    QSet<QString> failedUrls_;
    core::TaskScope tasks_;  // last
};

}  // namespace orbelin::chats
