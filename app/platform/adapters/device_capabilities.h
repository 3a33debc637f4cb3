#pragma once

namespace orbelin::platform {

// Phone-only features; every screen that offers one asks its flag first.
struct DeviceCapabilities {
    bool camera = true;        // photos, QR scanning, round videos
    bool contacts = true;      // address-book matching
    bool videoCapture = true;  // recording a video with the camera
    bool location = true;      // detecting the device position (else chosen by hand)

    // The desktop has none of them.
    static constexpr DeviceCapabilities desktop() { return {false, false, false, false}; }

    friend bool operator==(const DeviceCapabilities&, const DeviceCapabilities&) = default;
};

}  // namespace orbelin::platform
