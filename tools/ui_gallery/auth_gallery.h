#pragma once

#include "gallery_pages.h"

#include <memory>

namespace orbelin::gallery {

// The sign-in screens, the QR panel, the Devices section and a notice card, built over a
// real container against an in-process dev server (so the QR code and the sessions are
// the server's own), with a signed-in account for the Devices section and the notices.
class AuthGallery {
public:
    AuthGallery();
    ~AuthGallery();
    std::vector<Page> pages();

private:
    struct World;
    std::unique_ptr<World> world_;
};

}  // namespace orbelin::gallery
