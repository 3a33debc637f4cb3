/*
 * Defines how the API layer's objects are built and wired. Both HTTP clients take their options
 * from the one endpoint configuration and their time from the clock provider; the backend client
 * also needs a token store and a device source. The defaults of those two throw, so they must be
 * overridden before apiClientProvider is read.
 */
#include "core/api/api_providers.h"

#include "core/base/api_base_url.h"
#include "core/base/build_settings.h"
#include "core/base/state_error.h"
#include "core/runtime/clock_provider.h"
#include "core/runtime/keep_alive.h"

namespace orbelin::core {

namespace {

ApiEndpointConfig compiledEndpoint() {
    ApiEndpointConfig config;
    config.baseUrl = configuredApiBaseUrl();
    // Development builds may name an extra CA (the dev server's); releases leave it empty.
    const QString devCa = core::build::devCaFile();
    if (!devCa.isEmpty()) {
        // Throws StateError when the file holds no certificate, so a wrong path fails at the first
        // read of the endpoint.
        config.extraCaCertificates = readCaCertificates(devCa);
    }
    return config;
}

}  // namespace

const Provider<ApiEndpointConfig> apiEndpointConfigProvider{
    "apiEndpointConfig", [](Ref&) {
        return std::make_shared<ApiEndpointConfig>(compiledEndpoint());
    }};

const Provider<HttpClient> storageClientProvider{
    "storageClient", [](Ref& ref) {
        auto clock = ref.read(core::clockProvider);
        auto endpoint = ref.read(apiEndpointConfigProvider);
        return keepingAlive(std::make_unique<HttpClient>(storageClientOptions(*endpoint), *clock),
                            clock);
    }};

const Provider<TokenStore> tokenStoreProvider{
    "tokenStore", [](Ref&) -> std::shared_ptr<TokenStore> {
        throw StateError(
            QStringLiteral("no token store: the accounts layer provides tokenStoreProvider"));
    }};

const Provider<ApiClient::DeviceSource> apiDeviceSourceProvider{
    "apiDeviceSource", [](Ref&) -> std::shared_ptr<ApiClient::DeviceSource> {
        throw StateError(QStringLiteral(
            "no device source: the accounts layer provides apiDeviceSourceProvider"));
    }};

const Provider<ApiClient> apiClientProvider{
    "apiClient", [](Ref& ref) {
        auto clock = ref.read(clockProvider);
        auto store = ref.read(tokenStoreProvider);
        auto device = ref.read(apiDeviceSourceProvider);
        auto endpoint = ref.read(apiEndpointConfigProvider);
        // The client is built from the dereferenced clock, store and device, so their shared
        // pointers are handed on with it. The endpoint is needed only to make the options.
        return keepingAlive(
            std::make_unique<ApiClient>(apiClientOptions(*endpoint), *clock, *store, *device),
            clock, store, device);
    }};

}  // namespace orbelin::core
