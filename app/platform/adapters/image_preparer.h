#pragma once

namespace orbelin::platform {

class ImageCompressor;

// Turns a picked image into the bounded JPEG and thumbnail that are uploaded, through the
// shared compressor.
class ImagePreparer {
public:
    explicit ImagePreparer(ImageCompressor& compressor) : compressor_(compressor) {}

    ImageCompressor& compressor() const { return compressor_; }

private:
    ImageCompressor& compressor_;
};

}  // namespace orbelin::platform
