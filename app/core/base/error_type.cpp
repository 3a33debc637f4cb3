/*
 * Reduces an exception to its bare type name: the mangled run-time name is demangled and cut after
 * its last "::", and an exception_ptr is rethrown first to reach the object it holds.
 */
#include "core/base/error_type.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace orbelin::core {

namespace {

QString demangledLastComponent(const char* mangled) {
    int status = 0;
    // __cxa_demangle returns memory from malloc, hence std::free as the deleter.
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    QString full = QString::fromUtf8(status == 0 && name ? name.get() : mangled);
    const qsizetype cut = full.lastIndexOf(QStringLiteral("::"));
    return cut >= 0 ? full.mid(cut + 2) : full;
}

}  // namespace

QString typeNameOf(const std::exception& error) {
    return demangledLastComponent(typeid(error).name());
}

QString typeNameOf(const std::exception_ptr& error) {
    if (!error) {
        return QStringLiteral("null");
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return typeNameOf(e);
    } catch (...) {
        // A thrown int has no std::exception base, yet the ABI still knows its type inside the
        // handler.
        const std::type_info* type = abi::__cxa_current_exception_type();
        return type ? demangledLastComponent(type->name()) : QStringLiteral("unknown");
    }
}

}  // namespace orbelin::core
