#pragma once

#include <exception>

namespace orbelin::core {

// A picked image could not be read or compressed. errorText gives it its own sentence.
class ImageUnreadable : public std::exception {
public:
    const char* what() const noexcept override { return "ImageUnreadable"; }
};

}  // namespace orbelin::core
