#pragma once

#include <QtCore/QString>

#include <exception>

namespace orbelin::auth {

// A failed identity provider call, reduced to the provider's error code ("EMAIL_EXISTS"),
// or "BAD_RESPONSE", "USER_NOT_FOUND", "network", "HTTP_<status>".
class FirebaseRestException : public std::exception {
public:
    explicit FirebaseRestException(QString code) : code_(std::move(code)) {}

    const QString& code() const { return code_; }
    QString toString() const;  // "FirebaseRestException(<code>)"
    const char* what() const noexcept override { return "FirebaseRestException"; }

private:
    QString code_;
};

}  // namespace orbelin::auth
