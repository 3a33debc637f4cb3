/*
 * Exchanges an identity id token for a backend session. The checks run from the token to the
 * identity user, its verified e-mail and the optional device, and only then is a backend user
 * looked up or created. The closed-account check needs that user, so it comes after, and the
 * session is created last. Handlers use DevState by reference, so it must outlive the router.
 */
#include "devserver/routes/firebase_routes.h"

#include "devserver/http/refusal.h"
#include "devserver/http/router.h"
#include "devserver/routes/caller.h"
#include "devserver/state/dev_state.h"

namespace orbelin::devserver {

namespace {

constexpr qsizetype maxDeviceName = 64;

Refusal invalidDevice() {
    return refuse(400, "INVALID_DEVICE", QStringLiteral("Device descriptor is not valid"));
}

// Absent and non-text fields are refused alike. An empty text passes here and is left to the
// caller's checks.
QString deviceText(const Json& device, const char* key) {
    const auto it = device.find(key);
    if (it == device.end() || !it->is_string()) {
        throw invalidDevice();
    }
    return toQString(*it);
}

// The name an installation of that kind and platform is given when it has none of its own.
QString defaultDeviceName(const QString& kind, const QString& platform) {
    // The platform decides first, and the kind counts only for a platform not named here. A "web"
    // kind on "windows" is a "Windows computer", not a "Browser".
    if (platform == QLatin1String("android")) {
        return QStringLiteral("Android phone");
    }
    if (platform == QLatin1String("ios")) {
        return QStringLiteral("iPhone");
    }
    if (platform == QLatin1String("windows")) {
        return QStringLiteral("Windows computer");
    }
    if (platform == QLatin1String("macos")) {
        return QStringLiteral("macOS computer");
    }
    if (platform == QLatin1String("linux")) {
        return QStringLiteral("Linux computer");
    }
    return kind == QLatin1String("web") ? QStringLiteral("Browser") : QStringLiteral("Computer");
}

// The optional "device": absent or null, else four texts with a known kind, an install id
// and a name of 1 to 64 code points (that the server does not refuse).
std::optional<DeviceInfo> readDevice(const Json& body, bool refuseNames) {
    const auto it = body.find("device");
    if (it == body.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_object()) {
        throw invalidDevice();
    }
    DeviceInfo device{deviceText(*it, "kind"), deviceText(*it, "installId"),
                      deviceText(*it, "name"), deviceText(*it, "platform")};
    static const QStringList kinds{QStringLiteral("phone"), QStringLiteral("desktop"),
                                   QStringLiteral("web")};
    // Code points are counted, not UTF-16 units, so an emoji outside the basic plane counts once
    // where QString::size() would say two. Trimming is only for the measure: the device keeps its
    // name with the blanks.
    const qsizetype nameLength = device.name.trimmed().toUcs4().size();
    if (!kinds.contains(device.kind) || device.installId.trimmed().isEmpty() || nameLength < 1 ||
        nameLength > maxDeviceName) {
        throw invalidDevice();
    }
    // The comparison is exact and untrimmed. For "ios" only "iPhone" passes, and "iPhone " is
    // refused with the same code as a malformed descriptor.
    if (refuseNames && device.name != defaultDeviceName(device.kind, device.platform)) {
        throw invalidDevice();
    }
    return device;
}

qint64 backendUserFor(const IdentityUser& identityUser, DevState& state) {
    // A linked identity keeps its backend user. Without the link made below, each later exchange
    // would try to create another one.
    if (const auto linked = state.identity().users().linkedUser(identityUser.localId)) {
        return *linked;
    }
    const qint64 userId = state.users().create(UserSeed{identityUser.email, {}, {}, {}});
    state.identity().users().link(identityUser.localId, userId);
    return userId;
}

Reply exchange(const RouteRequest& request, DevState& state) {
    const auto body = parseJsonObject(request.http.body);
    if (!body) {
        throw refuse(400, "INVALID_REQUEST", QStringLiteral("Malformed request body"));
    }
    const auto idToken = body->find("idToken");
    // A missing or non-text token skips the check. It ends in the same 401 as an unknown or
    // expired token and as a live token whose user is gone.
    const auto check = idToken != body->end() && idToken->is_string()
                           ? state.identity().tokens().check(toQString(*idToken))
                           : std::nullopt;
    const auto identityUser = check && check->state == IdentityTokenCheck::State::live
                                  ? state.identity().users().find(check->localId)
                                  : std::nullopt;
    if (!identityUser) {
        throw refuse(401, "INVALID_ID_TOKEN", QStringLiteral("Identity token is not valid"));
    }
    if (!identityUser->emailVerified) {
        throw refuse(403, "EMAIL_NOT_VERIFIED", QStringLiteral("E-mail address is not verified"));
    }
    // Read before backendUserFor, so that a bad descriptor is refused without leaving a new
    // backend user behind.
    const auto device = readDevice(*body, state.identity().refuseDeviceNames);

    const qint64 userId = backendUserFor(*identityUser, state);
    const auto user = state.users().find(userId);
    // A link can name a user that find no longer returns, and the caller then gets the answer for
    // a bad token.
    if (!user) {
        throw refuse(401, "INVALID_ID_TOKEN", QStringLiteral("Identity token is not valid"));
    }
    refuseClosedAccount(*user);

    const SessionTokens tokens = state.sessions().create(userId, device);
    return jsonReply(200, Json{{"accessToken", toStd(tokens.accessToken)},
                               {"refreshToken", toStd(tokens.refreshToken)},
                               {"userId", tokens.userId}});
}

}  // namespace

void addFirebaseRoutes(Router& router, DevState& state) {
    router.add(QStringLiteral("POST"), QStringLiteral("/v1/auth/firebase"),
               [&state](const RouteRequest& request) { return exchange(request, state); });
}

}  // namespace orbelin::devserver
