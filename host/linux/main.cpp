// Linux development launcher: loads the app library beside the build and hands it the
// command line. It links no Qt itself, like the Windows host.
#include <dlfcn.h>

#include <cstdio>
#include <string>

namespace {

using AppMain = int (*)(int, char**);

std::string libraryPath(const char* argv0) {
    std::string self(argv0);
    const auto slash = self.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : self.substr(0, slash);
    return dir + "/../../app/" ORBELIN_APP_LIBRARY;
}

}  // namespace

int main(int argc, char** argv) {
    void* handle = dlopen(libraryPath(argv[0]).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        handle = dlopen(ORBELIN_APP_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    }
    if (!handle) {
        std::fprintf(stderr, "orbelin: cannot load %s: %s\n", ORBELIN_APP_LIBRARY, dlerror());
        return 1;
    }
    auto entry = reinterpret_cast<AppMain>(dlsym(handle, "orbelin_app_main"));
    if (!entry) {
        std::fprintf(stderr, "orbelin: %s has no entry\n", ORBELIN_APP_LIBRARY);
        return 1;
    }
    return entry(argc, argv);
}
