#pragma once

#include "core/base/json.h"
#include "media/image_ref.h"

#include <QtCore/QString>

#include <optional>
#include <vector>

namespace orbelin::feed {

// Who wrote a post.
struct PostAuthor {
    qint64 id = 0;
    std::optional<QString> displayName;
    std::optional<media::ImageRef> avatar;

    static PostAuthor fromJson(const core::Json& object);
    friend bool operator==(const PostAuthor&, const PostAuthor&) = default;
};

// The display text of an author: the name trimmed, or empty.
QString postAuthorName(const PostAuthor& author);

// A feed post, as far as the lists that only read posts need it.
struct Post {
    qint64 id = 0;
    PostAuthor author;
    std::optional<QString> text;

    static Post fromJson(const core::Json& object);
    friend bool operator==(const Post&, const Post&) = default;
};

// One page of the home feed or of a user's posts; `next` none ends the list.
struct PostPage {
    std::vector<Post> posts;
    std::optional<qint64> next;

    // {"posts": [...], "next": number or null}; all or nothing.
    static PostPage fromJson(const core::Json& object);
};

}  // namespace orbelin::feed
