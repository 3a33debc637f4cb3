/*
 * Reads and edits the signed-in user's own profile. Both handlers authenticate first and answer
 * with the same account JSON, so a client can treat a PATCH reply like a fresh GET. An edit runs
 * in two phases, validating every given field and then writing, and a field left out of the body
 * is left unchanged.
 */
#include "devserver/routes/me_routes.h"

#include "devserver/http/refusal.h"
#include "devserver/http/router.h"
#include "devserver/routes/account_json.h"
#include "devserver/routes/caller.h"
#include "devserver/state/dev_state.h"

namespace orbelin::devserver {

namespace {

constexpr qsizetype maxDisplayName = 50;
constexpr qsizetype maxBio = 150;

// Lengths are counted in Unicode code points, so an emoji is one character.
qsizetype codePoints(const QString& text) {
    // QString::size() counts UTF-16 units, so U+1F600 would count as 2; as UCS-4 it counts as 1.
    return text.toUcs4().size();
}

Reply readMe(const RouteRequest& request, DevState& state) {
    const Caller caller = authenticate(request.http, state);
    return jsonReply(200, accountJson(caller.user));
}

Reply patchMe(const RouteRequest& request, DevState& state) {
    const Caller caller = authenticate(request.http, state);
    const auto body = parseJsonObject(request.http.body);
    if (!body) {
        throw refuse(400, "INVALID_REQUEST", QStringLiteral("Malformed request body"));
    }

    // Everything is checked before anything is written, so a refused edit changes nothing.
    std::optional<QString> displayName;
    if (const auto it = body->find("displayName"); it != body->end()) {
        // A value that is not a string becomes an empty name, so it fails the same length check as
        // "" or a name of spaces only. The trimmed name is what gets measured and stored.
        const QString name = it->is_string() ? toQString(*it).trimmed() : QString();
        const qsizetype length = codePoints(name);
        if (length < 1 || length > maxDisplayName) {
            throw refuse(400, "INVALID_DISPLAY_NAME",
                         QStringLiteral("Name must be 1 to 50 characters"));
        }
        displayName = name;
    }
    // Tells an absent bio from a null one. Absent leaves this false and setBio is not called; null
    // sets it true with an empty optional, which setBio receives as no bio.
    bool bioGiven = false;
    std::optional<QString> bio;
    if (const auto it = body->find("bio"); it != body->end()) {
        if (!it->is_null() && !(it->is_string() && codePoints(toQString(*it)) <= maxBio)) {
            throw refuse(400, "INVALID_BIO", QStringLiteral("Bio can be at most 150 characters"));
        }
        bioGiven = true;
        if (it->is_string()) {
            bio = toQString(*it);
        }
    }

    const qint64 userId = caller.user.id;
    if (displayName) {
        state.users().setDisplayName(userId, *displayName);
    }
    if (bioGiven) {
        state.users().setBio(userId, bio);
    }
    // Looked up again because caller.user was obtained before the writes.
    return jsonReply(200, accountJson(*state.users().find(userId)));
}

}  // namespace

void addMeRoutes(Router& router, DevState& state) {
    router.add(QStringLiteral("GET"), QStringLiteral("/v1/me"),
               [&state](const RouteRequest& request) { return readMe(request, state); });
    router.add(QStringLiteral("PATCH"), QStringLiteral("/v1/me"),
               [&state](const RouteRequest& request) { return patchMe(request, state); });
}

}  // namespace orbelin::devserver
