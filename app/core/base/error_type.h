#pragma once

#include <QtCore/QString>

#include <exception>

namespace orbelin::core {

// The unqualified run-time type name of an error, for log lines such as
// "session not stored (SecureStorageError)". Never the error's message.
QString typeNameOf(const std::exception& error);
QString typeNameOf(const std::exception_ptr& error);

}  // namespace orbelin::core
