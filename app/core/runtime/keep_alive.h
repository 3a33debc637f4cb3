#pragma once

#include <memory>
#include <utility>

namespace orbelin::core {

// Wraps a service that holds references to other container services so that those stay
// alive as long as it does, whatever order the last owners let go in.
template <typename T, typename... Deps>
std::shared_ptr<T> keepingAlive(std::unique_ptr<T> service, std::shared_ptr<Deps>... deps) {
    return std::shared_ptr<T>(service.release(), [... deps = std::move(deps)](T* p) { delete p; });
}

}  // namespace orbelin::core
