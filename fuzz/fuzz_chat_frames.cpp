// libFuzzer target of the chat decoders: socket frames (the JSON parser with its depth limit,
// then the record readers each frame type uses, call frames included), REST pages (rooms,
// messages and the delta-feed items, element by element), call replies and call push
// payloads. Every input must end in a value or a typed error; the one-pass reader of
// message pages must give what reading element by element gives, and that reading must give
// the very elements of a text the parser takes whole.
#include "core/base/json.h"
#include "core/base/json_list.h"
#include "core/base/timestamp.h"
#include "features/calls/call_kit/call_push.h"
#include "features/calls/records/call_record.h"
#include "features/calls/records/ice_config.h"
#include "features/chats/data/codec/message_page_json.h"
#include "features/chats/data/records/chat_message.h"
#include "features/chats/data/records/chat_room.h"
#include "features/chats/net/chat_api_records.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <vector>

using namespace orbelin;
namespace json = core::json;

namespace {

template <typename Fn>
void guarded(Fn fn) {
    try {
        fn();
    } catch (const std::exception&) {
        // a refused element: what the engine logs and skips
    }
}

void frame(const core::Json& f) {
    guarded([&] { (void)json::optInt(f, "roomId"); });
    guarded([&] { (void)chats::ChatMessage::fromJson(f, json::reqInt(f, "roomId")); });
    guarded([&] { (void)json::looseObjectOf(f, "rootThread", chats::ThreadInfo::fromJson); });
    guarded([&] { (void)chats::ChatPrefs::fromJson(f); });
    guarded([&] { (void)json::objectList(f, "reactions", chats::ReactionCount::fromJson); });
    guarded([&] {
        if (const core::Json* r = json::member(f, "results"); r && r->is_object()) {
            (void)chats::PollResults::fromJson(*r);
        }
    });
    guarded([&] {
        if (const core::Json* p = json::member(f, "preview")) {
            (void)chats::LinkPreview::fromJsonOrNull(*p);
        }
    });
    guarded([&] { (void)json::intList(f, "mentions"); });
    guarded([&] { (void)json::looseTime(f, "lastSeenAt"); });
    guarded([&] { (void)json::looseTime(f, "editedAt"); });
    guarded([&] { (void)json::optBool(f, "online"); });
    guarded([&] { (void)json::reqString(f, "messageId"); });
}

// What the call controller reads of a "call.*" frame, and the call replies of the REST side.
void callParts(const core::Json& v) {
    guarded([&] { (void)calls::CallRecord::fromJson(json::reqObject(v, "call")); });
    guarded([&] { (void)calls::CallRecord::fromEnvelope(v); });
    guarded([&] { (void)calls::CallResponse::fromJson(v); });
    guarded([&] {
        if (const core::Json* ice = json::member(v, "ice")) {
            if (const std::optional<calls::IceConfig> config = calls::IceConfig::fromJson(*ice)) {
                (void)calls::peerConnectionConfig(*config);
            }
        }
    });
    guarded([&] { (void)json::looseString(v, "signal"); });
}

// A push's data as the push router reads it.
void pushParts(const core::Json& v) {
    guarded([&] { (void)calls::CallPush::fromData(v); });
    guarded([&] { (void)calls::GroupCallPush::fromData(v); });
    guarded([&] { (void)calls::callCancelId(v); });
    guarded([&] { (void)calls::payloadInt(v, "muted"); });
}

template <typename Read>
void page(const core::Json& reply, const char* key, Read read) {
    const core::Json* list = json::member(reply, key);
    if (!list || !list->is_array()) {
        return;
    }
    for (const core::Json& element : *list) {
        guarded([&] { (void)read(element); });
    }
}

// A message page read both ways: the outcome (0 read, 1 not JSON, 2 no list), the messages
// and the skips.
struct PageReading {
    int outcome = 0;
    std::vector<chats::ChatMessage> messages;
    int skipped = 0;
    friend bool operator==(const PageReading&, const PageReading&) = default;
};

PageReading pageInOnePass(std::string_view text) {
    PageReading out;
    try {
        chats::MessagePageRead read = chats::readMessagePage(text, 1);
        out.messages = std::move(read.messages);
        out.skipped = static_cast<int>(read.skips.size());
    } catch (const core::JsonSyntaxError&) {
        out.outcome = 1;
    } catch (const core::JsonTypeError&) {
        out.outcome = 2;
    }
    return out;
}

// The reference: each element parsed alone and read with fromJson.
PageReading pageByElements(std::string_view text) {
    PageReading out;
    try {
        json::forEachListElement(
            text, "messages",
            [&](const core::Json& element) {
                try {
                    out.messages.push_back(chats::ChatMessage::fromJson(element, 1));
                } catch (const std::exception&) {
                    ++out.skipped;
                }
            },
            [&](std::string_view) { ++out.skipped; });
    } catch (const core::JsonSyntaxError&) {
        out = PageReading{1, {}, 0};
    } catch (const core::JsonTypeError&) {
        out = PageReading{2, {}, 0};
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<core::Json> value = json::tryParse(text);
    if (!(pageInOnePass(text) == pageByElements(text))) {
        std::abort();
    }
    if (!value || !value->is_object()) {
        return 0;
    }
    const core::Json& v = *value;
    if (const core::Json* list = json::member(v, "messages"); list && list->is_array()) {
        std::vector<core::Json> elements;
        bool refused = false;
        try {
            json::forEachListElement(
                text, "messages", [&](const core::Json& e) { elements.push_back(e); },
                [&](std::string_view) { refused = true; });
        } catch (const std::exception&) {
            refused = true;
        }
        if (refused || elements != list->get<std::vector<core::Json>>()) {
            std::abort();
        }
    }
    if (const auto type = v.find("type"); type != v.end() && type->is_string()) {
        frame(v);
        callParts(v);
        pushParts(v);
    }
    const core::Timestamp now = core::Timestamp::fromMillis(1'700'000'000'000);
    page(v, "rooms", [&](const core::Json& e) { return chats::ChatRoom::fromJson(e, now); });
    guarded([&] { (void)chats::ChatRoom::fromJson(json::reqObject(v, "room"), now); });
    page(v, "messages", [](const core::Json& e) { return chats::ChatMessage::fromJson(e, 1); });
    page(v, "messages", chats::DeletedMessageRef::fromJson);
    page(v, "messages", chats::HiddenChange::fromJson);
    page(v, "messages", chats::ReactionChange::fromJson);
    page(v, "messages", chats::EditChange::fromJson);
    return 0;
}
