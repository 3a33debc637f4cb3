#pragma once

#include <stdexcept>

namespace orbelin::media {

// The file is a program or script: it is neither downloaded under its name nor opened.
class BlockedFileType : public std::runtime_error {
public:
    BlockedFileType() : std::runtime_error("BlockedFileType") {}
};

// The downloaded length differs from the size the server announced.
class SizeMismatch : public std::runtime_error {
public:
    SizeMismatch() : std::runtime_error("SizeMismatch") {}
};

// The system found no application for the file.
class NoAppForFile : public std::runtime_error {
public:
    NoAppForFile() : std::runtime_error("NoAppForFile") {}
};

}  // namespace orbelin::media
