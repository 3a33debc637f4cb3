#include "features/chats/data/codec/message_page_json.h"

#include "core/base/error_type.h"
#include "core/base/json.h"
#include "core/base/json_cursor.h"
#include "core/base/json_list.h"
#include "core/base/json_scan.h"

#include <cstdint>
#include <utility>

namespace orbelin::chats {

using core::Json;
using core::Timestamp;
using core::json::JsonCursor;

namespace {

// Levels around a page's element (the reply, its list) and around a member of one.
constexpr int kElementDepth = 2;
constexpr int kMemberDepth = 3;

// The keys ChatMessage::fromJson reads. The one-pass reading takes the usual values of the
// first group; any other value of them, and any value but null of the second group, sends the
// element the general way. Keys of neither group are passed over, as fromJson ignores them.
enum class Key {
    id,
    seq,
    senderId,
    clientId,
    kind,
    text,
    media,
    mentions,
    mentionAll,
    deleted,
    forwarded,
    createdAt,
    editedAt,
    reactions,
    threadRootId,
    expiresAt,
    // Read only when null.
    system,
    replyTo,
    preview,
    poll,
    results,
    contact,
    location,
    sticker,
    thread,
    other
};

struct KeyName {
    std::string_view name;
    Key key;
};

constexpr KeyName kKeys[] = {
    {"id", Key::id},
    {"seq", Key::seq},
    {"senderId", Key::senderId},
    {"clientId", Key::clientId},
    {"kind", Key::kind},
    {"text", Key::text},
    {"media", Key::media},
    {"mentions", Key::mentions},
    {"mentionAll", Key::mentionAll},
    {"deleted", Key::deleted},
    {"forwarded", Key::forwarded},
    {"createdAt", Key::createdAt},
    {"editedAt", Key::editedAt},
    {"reactions", Key::reactions},
    {"threadRootId", Key::threadRootId},
    {"expiresAt", Key::expiresAt},
    {"system", Key::system},
    {"replyTo", Key::replyTo},
    {"preview", Key::preview},
    {"poll", Key::poll},
    {"results", Key::results},
    {"contact", Key::contact},
    {"location", Key::location},
    {"sticker", Key::sticker},
    {"thread", Key::thread},
};

Key keyOf(std::string_view name) {
    for (const KeyName& k : kKeys) {
        if (k.name.size() == name.size() && k.name == name) {
            return k.key;
        }
    }
    return Key::other;
}

// Where the value at the cursor ends, without reading it; null where the text ends first.
const char* valueEnd(const JsonCursor& c) {
    const std::string_view rest(c.at(), static_cast<std::size_t>(c.end() - c.at()));
    if (rest.empty()) {
        return nullptr;
    }
    std::size_t end = 0;
    if (rest[0] == '{' || rest[0] == '[') {
        end = core::json::nestedEnd(rest, 1);
    } else if (rest[0] == '"') {
        end = core::json::stringEnd(rest, 1) + 1;
    } else {
        while (end < rest.size() && rest[end] != ',' && rest[end] != '}' && rest[end] != ']' &&
               rest[end] != ' ' && rest[end] != '\n' && rest[end] != '\r' && rest[end] != '\t') {
            ++end;
        }
    }
    return end <= rest.size() ? c.at() + end : nullptr;
}

// Passes over the value at the cursor, `depth` levels deep, when it is valid JSON.
bool skipValue(JsonCursor& c, int depth) {
    const char* end = valueEnd(c);
    if (!end || !core::json::tryParseNested(
                    std::string_view(c.at(), static_cast<std::size_t>(end - c.at())), depth)) {
        return false;
    }
    c.skipTo(end);
    return true;
}

// The list at the cursor, each element read by `read`; false where the text goes the general
// way.
template <typename Read>
bool eachElement(JsonCursor& c, Read read) {
    if (!c.take("[")) {
        return false;
    }
    c.skipSpace();
    if (c.take("]")) {
        return true;
    }
    while (true) {
        c.skipSpace();
        if (!read()) {
            return false;
        }
        c.skipSpace();
        if (c.take("]")) {
            return true;
        }
        if (!c.take(",")) {
            return false;
        }
    }
}

// `[]` or null: an empty list.
bool emptyList(JsonCursor& c) {
    return c.take("null") || eachElement(c, [] { return false; });
}

// A list of integers, or null.
bool integers(JsonCursor& c, std::vector<qint64>& out) {
    return c.take("null") || eachElement(c, [&] {
               const std::int64_t value = c.integer();
               out.push_back(value);
               return c.ok();
           });
}

// true, false, or null (absent).
bool flag(JsonCursor& c, bool& out) {
    if (!c.take("null")) {
        out = c.boolean();
    }
    return c.ok();
}

// One member's value into `m`; false where the element must go the general way (the cursor's
// own steps end the reading on a value of another type).
bool readMember(JsonCursor& c, Key key, ChatMessage& m, std::optional<Timestamp>& createdAt) {
    switch (key) {
        case Key::id:
            m.id = c.stringOrNull();
            return c.ok();
        case Key::clientId:
            m.clientId = c.string();
            return c.ok();
        case Key::seq:
            m.seq = c.integer();
            return c.ok();
        case Key::senderId:
            m.senderId = c.integer();
            return c.ok();
        case Key::kind:
            m.kind = messageKindFromWire(c.take("null") ? std::string_view() : c.text());
            return c.ok();
        case Key::text:
            m.text = c.stringOrNull();
            return c.ok();
        case Key::threadRootId:
            m.threadRootId = c.stringOrNull();
            return c.ok();
        case Key::media:
        case Key::reactions:
            return emptyList(c);
        case Key::mentions:
            return integers(c, m.mentions);
        case Key::mentionAll:
            return flag(c, m.mentionAll);
        case Key::deleted:
            return flag(c, m.deleted);
        case Key::forwarded:
            return flag(c, m.forwarded);
        case Key::createdAt:
            createdAt = c.timeOrNull();
            return c.ok();
        case Key::editedAt:
            m.editedAt = c.timeOrNull();
            return c.ok();
        case Key::expiresAt:
            // A text that is not a time counts as absent here.
            m.expiresAt = c.take("null") ? std::nullopt : Timestamp::parseIso(c.text());
            return c.ok();
        case Key::system:
        case Key::replyTo:
        case Key::preview:
        case Key::poll:
        case Key::results:
        case Key::contact:
        case Key::location:
        case Key::sticker:
        case Key::thread:
            return c.take("null");
        case Key::other:
            return skipValue(c, kMemberDepth);
    }
    return false;
}

// A page element of the usual shape, read straight from the text at the cursor up to just
// after its closing brace; false where it must go the general way.
bool readPlain(JsonCursor& c, qint64 roomId, ChatMessage& m) {
    c.expect("{");
    m.roomId = roomId;
    m.kind = messageKindFromWire(std::string_view());
    std::optional<Timestamp> createdAt;
    std::uint32_t seen = 0;
    c.skipSpace();
    if (c.take("}")) {
        return false;  // its required keys are missing
    }
    while (true) {
        c.skipSpace();
        if (c.peek() != '"') {
            return false;
        }
        const Key key = keyOf(c.text());
        if (!c.ok()) {
            return false;
        }
        if (key != Key::other) {
            const std::uint32_t bit = 1u << static_cast<unsigned>(key);
            if (seen & bit) {
                return false;  // a repeated key takes its last value: left to the parser
            }
            seen |= bit;
        }
        c.skipSpace();
        if (!c.take(":")) {
            return false;
        }
        c.skipSpace();
        if (!readMember(c, key, m, createdAt) || !c.ok()) {
            return false;
        }
        c.skipSpace();
        if (c.take("}")) {
            break;
        }
        if (!c.take(",")) {
            return false;
        }
    }
    // Required: a present (not null) id, seq, senderId, clientId and createdAt.
    if (!m.id || !m.seq || !(seen & (1u << static_cast<unsigned>(Key::senderId))) ||
        !(seen & (1u << static_cast<unsigned>(Key::clientId))) || !createdAt) {
        return false;
    }
    m.createdAt = *createdAt;
    return true;
}

void readGeneral(const Json& element, qint64 roomId, MessagePageRead& page) {
    try {
        page.messages.push_back(ChatMessage::fromJson(element, roomId));
    } catch (const std::exception& error) {
        page.skips.push_back({core::json::elementId(element), core::typeNameOf(error)});
    }
}

// An element the parser refuses (a number out of range, invalid UTF-8, a lone surrogate).
void skipUnparsed(std::string_view element, MessagePageRead& page) {
    page.skips.push_back({core::json::elementId(element), QStringLiteral("JsonSyntaxError")});
}

// The "messages" list at the cursor; false where the text goes the general way.
bool readList(JsonCursor& c, qint64 roomId, detail::OnePassPage& out) {
    std::vector<ChatMessage>& messages = out.page.messages;
    return eachElement(c, [&] {
        if (c.peek() != '{') {
            return false;  // not an object: rare enough to leave to the parser
        }
        JsonCursor inPlace(std::string_view(c.at(), static_cast<std::size_t>(c.end() - c.at())));
        // Read in its place in the list: a message is large, and most are read this way.
        if (readPlain(inPlace, roomId, messages.emplace_back())) {
            c.skipTo(inPlace.at());
            ++out.readInPlace;
            return true;
        }
        messages.pop_back();
        const char* end = valueEnd(c);
        if (!end) {
            return false;
        }
        const std::string_view element(c.at(), static_cast<std::size_t>(end - c.at()));
        if (const std::optional<Json> value = core::json::tryParseNested(element, kElementDepth)) {
            readGeneral(*value, roomId, out.page);
        } else {
            skipUnparsed(element, out.page);
        }
        c.skipTo(end);
        return true;
    });
}

}  // namespace

namespace detail {

std::optional<OnePassPage> readMessagePageInOnePass(std::string_view text, qint64 roomId,
                                                    std::size_t expected) {
    // A byte order mark, which the parser passes over, is left to it.
    if (text.empty() || static_cast<unsigned char>(text[0]) == 0xEF) {
        return std::nullopt;
    }
    JsonCursor c(text);
    c.skipSpace();
    if (!c.take("{")) {
        return std::nullopt;
    }
    OnePassPage out;
    out.page.messages.reserve(expected);
    bool listed = false;
    c.skipSpace();
    if (!c.take("}")) {
        while (true) {
            c.skipSpace();
            if (c.peek() != '"') {
                return std::nullopt;
            }
            const bool messages = c.text() == "messages";
            if (!c.ok()) {
                return std::nullopt;
            }
            c.skipSpace();
            if (!c.take(":")) {
                return std::nullopt;
            }
            c.skipSpace();
            if (messages) {
                if (listed || !readList(c, roomId, out)) {
                    return std::nullopt;  // a second list replaces the first: the parser's
                }
                listed = true;
            } else if (!skipValue(c, 1)) {
                return std::nullopt;
            }
            c.skipSpace();
            if (c.take("}")) {
                break;
            }
            if (!c.take(",")) {
                return std::nullopt;
            }
        }
    }
    c.skipSpace();
    if (!listed || !c.done()) {
        return std::nullopt;
    }
    return out;
}

}  // namespace detail

MessagePageRead readMessagePage(std::string_view text, qint64 roomId, std::size_t expected) {
    if (std::optional<detail::OnePassPage> read =
            detail::readMessagePageInOnePass(text, roomId, expected)) {
        return std::move(read->page);
    }

    MessagePageRead page;
    page.messages.reserve(expected);
    core::json::forEachListElement(
        text, "messages", [&](const Json& element) { readGeneral(element, roomId, page); },
        [&](std::string_view element) { skipUnparsed(element, page); });
    return page;
}

}  // namespace orbelin::chats
