/*
 * Parses feed JSON from the outside in: a page reads its posts, a post its author. Errors aren't
 * caught here, so one unreadable post fails the whole page.
 */
#include "features/feed/post.h"

namespace orbelin::feed {

namespace json = core::json;

namespace {

qint64 requiredNumber(const core::Json& object, std::string_view key) {
    const core::Json* value = json::member(object, key);
    if (!value) {
        // Called just for its throw: with the key missing it doesn't return, so the dereference
        // below never sees null.
        return json::reqInt(object, key);  // throws the missing-key error
    }
    return json::toInt(*value);
}

}  // namespace

PostAuthor PostAuthor::fromJson(const core::Json& object) {
    PostAuthor author;
    author.id = requiredNumber(object, "id");
    author.displayName = json::optString(object, "displayName");
    if (const core::Json* avatar = json::member(object, "avatar")) {
        author.avatar = media::ImageRef::fromJsonOrNull(*avatar);
    }
    return author;
}

// "  Ana " gives "Ana"; a missing name and one of spaces alone both give an empty string, so
// callers need one check.
QString postAuthorName(const PostAuthor& author) {
    return author.displayName ? author.displayName->trimmed() : QString();
}

Post Post::fromJson(const core::Json& object) {
    Post post;
    post.id = requiredNumber(object, "id");
    post.author = PostAuthor::fromJson(json::reqObject(object, "author"));
    post.text = json::optString(object, "text");
    return post;
}

PostPage PostPage::fromJson(const core::Json& object) {
    PostPage page;
    for (const core::Json& element : json::reqArray(object, "posts")) {
        page.posts.push_back(Post::fromJson(json::requireObject(element, "post")));
    }
    // A missing "next" and an explicit null both leave the cursor empty, which ends the list.
    if (const core::Json* next = json::member(object, "next"); next && !next->is_null()) {
        page.next = json::toInt(*next);
    }
    return page;
}

}  // namespace orbelin::feed
