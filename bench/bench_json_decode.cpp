// Decoding of the chat list and of a message page from server JSON text.
#include "core/base/json.h"
#include "features/chats/data/records/chat_message.h"
#include "features/chats/data/records/chat_room.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace orbelin;
using namespace orbelin::chats;
using core::Json;

namespace {

// Builds synthetic replies in the shape of the server's JSON, dumps them to text, and times
// turning that text back into chat records. Two benchmarks run the whole path, from parse through
// fromJson to a filled vector. The last two split the message page into its parse and its record
// step, so their times can be set against the full decode. The text depends only on loop indexes
// and constants, and is built before the timed loop, so runs decode the same input and its
// construction costs nothing in the results.
const char* const kTime = "2025-03-07T09:05:00.123Z";

Json image(int i) {
    return Json{
        {"id", "img" + std::to_string(i)},
        {"url", "https://cdn.example.org/img/" + std::to_string(i) + "?sig=abcdef0123456789"},
        {"expiresAt", kTime}};
}

// Every third index is a group and the rest are direct chats: of 1,000 rooms, 334 are groups (0,
// 3, … 999) and 666 are direct. The last message's seq equals lastSeq, so room 5 has 505 in both.
Json room(int i) {
    Json r = {{"id", 100000 + i},
              {"kind", i % 3 == 0 ? "GROUP" : "DIRECT"},
              {"lastSeq", 500 + i},
              {"unread", i % 7},
              {"peerLastReadSeq", 490 + i},
              {"myRole", "MEMBER"},
              {"mutedUntil", nullptr},
              {"lastDeletedAt", kTime},
              {"lastEditedAt", kTime},
              {"lastReactionAt", kTime},
              {"lastHiddenAt", kTime},
              {"lastThreadAt", kTime},
              {"disappearAfter", 0},
              {"markedUnread", false},
              {"lastMessage",
               {{"seq", 500 + i},
                {"senderId", 7},
                {"kind", "TEXT"},
                {"text", "See you tomorrow at the usual place, bring the slides please"},
                {"media", Json::array({Json{{"kind", "IMAGE"}}})},
                {"deleted", false},
                {"createdAt", kTime}}}};
    // The same test as for "kind" above; the two must change together, or a GROUP would arrive
    // with a peer and no members.
    if (i % 3 == 0) {
        r["name"] = "Group " + std::to_string(i);
        r["avatar"] = image(i);
        r["description"] = "A group about things";
        r["whoCanPost"] = "ALL";
        r["whoCanAdd"] = "ADMINS";
        r["memberCount"] = 12;
        Json members = Json::array();
        for (int m = 0; m < 4; ++m) {
            members.push_back({{"id", m + 1},
                               {"displayName", "Member " + std::to_string(m)},
                               {"avatar", image(m)},
                               {"role", m == 0 ? "OWNER" : "MEMBER"}});
        }
        r["members"] = std::move(members);
        r["pins"] = Json::array(
            {Json{{"messageId", "m1"}, {"seq", 1}, {"pinnedBy", 1}, {"pinnedAt", kTime}}});
    } else {
        r["peer"] = {{"id", 2000 + i},     {"displayName", "Person " + std::to_string(i)},
                     {"bio", "Hello"},     {"avatar", image(i)},
                     {"deleted", false},   {"online", i % 2 == 0},
                     {"lastSeenAt", kTime}};
    }
    return r;
}

// Optional parts follow the index: of 50 messages, 10 carry media, 13 a reply and 5 a preview.
// Message 20 has all three, and its reply points to msg19. The number in clientId starts at
// 100000000000 so that its last group keeps twelve digits; the LL suffix keeps the sum in 64 bits.
Json message(int i) {
    Json m = {{"id", "msg" + std::to_string(i)},
              {"seq", 1000 + i},
              {"senderId", i % 2 ? 7 : 12},
              {"clientId", "6f1c2d3e-4b5a-4c6d-8e7f-" + std::to_string(100000000000LL + i)},
              {"kind", "TEXT"},
              {"text", "Message number " + std::to_string(i) +
                           " with a little more text so that it looks like a real one"},
              {"mentions", Json::array({12})},
              {"mentionAll", false},
              {"deleted", false},
              {"forwarded", false},
              {"createdAt", kTime},
              {"editedAt", nullptr},
              {"reactions", Json::array({Json{{"emoji", "👍"}, {"count", 2}, {"me", true}}})}};
    if (i % 5 == 0) {
        m["media"] =
            Json::array({Json{{"id", "md" + std::to_string(i)},
                              {"kind", "IMAGE"},
                              {"url", "https://cdn.example.org/m/" + std::to_string(i)},
                              {"thumbUrl", "https://cdn.example.org/t/" + std::to_string(i)},
                              {"width", 1280},
                              {"height", 960},
                              {"size", 234567},
                              {"mime", "image/jpeg"},
                              {"expiresAt", kTime}}});
    }
    if (i % 4 == 0) {
        m["replyTo"] = {
            {"id", "msg" + std::to_string(i - 1)}, {"senderId", 12}, {"text", "Earlier"}};
    }
    if (i % 10 == 0) {
        m["preview"] = {{"url", "https://example.org/a"},
                        {"title", "Example"},
                        {"description", "An example page"},
                        {"siteName", "Example"}};
    }
    return m;
}

// The 1,000 here is repeated in BM_DecodeRoomList's item count; change both, or the reported rooms
// per second are wrong.
std::string roomListText() {
    Json rooms = Json::array();
    for (int i = 0; i < 1000; ++i) {
        rooms.push_back(room(i));
    }
    return Json{{"rooms", std::move(rooms)}}.dump();
}

// The 50 here is repeated in the item counts of the three message benchmarks.
std::string messagePageText() {
    Json messages = Json::array();
    for (int i = 0; i < 50; ++i) {
        messages.push_back(message(i));
    }
    return Json{{"messages", std::move(messages)}, {"hasMore", true}}.dump();
}

void BM_DecodeRoomList(benchmark::State& state) {
    const std::string text = roomListText();
    // Read once, so the clock call stays out of the timed loop and all rooms are decoded against
    // the same moment.
    const core::Timestamp now = core::Timestamp::now();
    for (auto _ : state) {
        // Both the document and the records are locals of the loop body, so freeing them is timed
        // too.
        const Json json = core::json::parse(text);
        std::vector<ChatRoom> rooms;
        rooms.reserve(json["rooms"].size());
        // The document is const, so [] cannot add a missing key: the name has to match the one
        // written by roomListText.
        for (const Json& r : json["rooms"]) {
            rooms.push_back(ChatRoom::fromJson(r, now));
        }
        benchmark::DoNotOptimize(rooms.data());
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    // Bytes are those of the input text, so the rate is JSON text decoded per second.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_DecodeRoomList)->Unit(benchmark::kMillisecond);

void BM_DecodeMessagePage(benchmark::State& state) {
    const std::string text = messagePageText();
    for (auto _ : state) {
        const Json json = core::json::parse(text);
        std::vector<ChatMessage> messages;
        messages.reserve(json["messages"].size());
        for (const Json& m : json["messages"]) {
            // The second argument is the same as in BM_MessagesFromParsedJson, which keeps the two
            // comparable.
            messages.push_back(ChatMessage::fromJson(m, 42));
        }
        benchmark::DoNotOptimize(messages.data());
    }
    state.SetItemsProcessed(state.iterations() * 50);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_DecodeMessagePage)->Unit(benchmark::kMicrosecond);

// The text step alone, for comparison.
void BM_ParseMessagePageOnly(benchmark::State& state) {
    const std::string text = messagePageText();
    for (auto _ : state) {
        // The parsed document is a temporary, so its destruction counts in the time, as in the
        // full decode.
        benchmark::DoNotOptimize(core::json::parse(text));
    }
    state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_ParseMessagePageOnly)->Unit(benchmark::kMicrosecond);

// The record step alone, on an already parsed page.
void BM_MessagesFromParsedJson(benchmark::State& state) {
    // Parsed once before the loop and reused, so the parse is not timed.
    const Json json = core::json::parse(messagePageText());
    for (auto _ : state) {
        for (const Json& m : json["messages"]) {
            // Each record is destroyed before the next is built; unlike the full decode, no vector
            // is allocated or filled.
            benchmark::DoNotOptimize(ChatMessage::fromJson(m, 42));
        }
    }
    state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_MessagesFromParsedJson)->Unit(benchmark::kMicrosecond);

}  // namespace

// Supplies main, so it stays outside the unnamed namespace. No Qt application object is created
// here.
BENCHMARK_MAIN();
