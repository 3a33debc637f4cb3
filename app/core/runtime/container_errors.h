#pragma once

#include <stdexcept>
#include <string>

namespace orbelin::core {

// Misuse of the service container: a duplicate override, a read while the container is
// being destroyed, a ref used after its provider or screen went away.
class ContainerError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// A factory that (directly or through others) reads the provider it is building.
// The message names the chain, e.g. "provider cycle: a -> b -> a".
class ProviderCycleError : public ContainerError {
public:
    using ContainerError::ContainerError;
};

}  // namespace orbelin::core
