#pragma once

#include "core/api/api_client.h"
#include "core/api/api_client_options.h"
#include "core/api/http_client.h"
#include "core/api/token_store.h"
#include "core/runtime/provider.h"

namespace orbelin::core {

// Where the backend is and which extra CA (development only) the clients trust.
extern const Provider<ApiEndpointConfig> apiEndpointConfigProvider;

// The plain HTTP client of presigned uploads and media downloads: no base URL, no default
// headers, time-outs 10/20/60 s. Closed with the container.
extern const Provider<HttpClient> storageClientProvider;

// The part of a session that outlives the process, and this device as the backend sees it.
// Both belong to the accounts layer above, which provides them through overrides
// (auth::apiAccountOverrides()); the defaults fail, naming what is missing.
extern const Provider<TokenStore> tokenStoreProvider;
extern const Provider<ApiClient::DeviceSource> apiDeviceSourceProvider;

// The app's one backend client, over the token store and the device source above.
extern const Provider<ApiClient> apiClientProvider;

}  // namespace orbelin::core
