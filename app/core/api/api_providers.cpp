#include "core/api/api_providers.h"

#include "core/base/api_base_url.h"
#include "core/runtime/keep_alive.h"
#include "platform/platform_providers.h"

namespace orbelin::core {

namespace {

ApiEndpointConfig compiledEndpoint() {
    ApiEndpointConfig config;
    config.baseUrl = configuredApiBaseUrl();
    // Development builds may name an extra CA (the dev server's); releases leave it empty.
    const QString devCa = QStringLiteral(ORBELIN_DEV_CA_FILE);
    if (!devCa.isEmpty()) {
        config.extraCaCertificates = readCaCertificates(devCa);
    }
    return config;
}

}  // namespace

const Provider<ApiEndpointConfig> apiEndpointConfigProvider{
    "apiEndpointConfig", [](Ref&) { return std::make_shared<ApiEndpointConfig>(compiledEndpoint()); }};

const Provider<HttpClient> storageClientProvider{
    "storageClient", [](Ref& ref) {
        auto clock = ref.read(platform::clockProvider);
        auto endpoint = ref.read(apiEndpointConfigProvider);
        return keepingAlive(std::make_unique<HttpClient>(storageClientOptions(*endpoint), *clock), clock);
    }};

std::shared_ptr<platform::MediaDownloader> makeMediaDownloader(Ref& ref, platform::FileOpener opener) {
    auto client = ref.read(storageClientProvider);
    auto chatFiles = ref.read(platform::chatFilesDirProvider);
    return keepingAlive(std::make_unique<platform::MediaDownloader>(*client, *chatFiles, std::move(opener)),
                        client);
}

const Provider<platform::MediaDownloader> mediaDownloaderProvider{
    "mediaDownloader", [](Ref&) -> std::shared_ptr<platform::MediaDownloader> {
        platform::phoneOnly("the phone file opener");
    }};

}  // namespace orbelin::core
