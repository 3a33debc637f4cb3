#pragma once

#include <QtCore/QByteArray>

namespace orbelin::platform {

// A JPEG ready to upload and its pixel size.
struct PreparedImage {
    QByteArray bytes;
    int width = 0;
    int height = 0;
};

}  // namespace orbelin::platform
