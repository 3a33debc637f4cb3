#pragma once

#include "core/runtime/async/loaded_value.h"
#include "features/feed/post.h"

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace orbelin::feed {

// The loaded posts of a list and its cursor.
struct PostListState {
    std::vector<Post> posts;
    std::optional<qint64> next;
    friend bool operator==(const PostListState&, const PostListState&) = default;
};

// The first page of the home feed (no author) or of one author's posts, loaded when built.
class PostListNotifier : public core::LoadedValue<PostListState> {
public:
    using Fetch = std::function<QCoro::Task<PostPage>()>;

    explicit PostListNotifier(Fetch fetch);

    // Loads the first page again, keeping the shown list meanwhile; its failure goes to
    // the caller and leaves the state as it was.
    QCoro::Task<void> refresh();

private:
    Fetch fetch_;
};

}  // namespace orbelin::feed
