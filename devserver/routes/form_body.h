#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUrlQuery>

namespace orbelin::devserver {

// An application/x-www-form-urlencoded body or query ("+" is a blank).
QUrlQuery formValues(const QByteArray& encoded);

// A decoded value; empty when absent.
QString formValue(const QUrlQuery& form, const char* key);

// The request's query parameter, decoded; empty when absent.
QString queryValue(const QByteArray& query, const char* key);

// "&"-joined "name=value" pairs, each percent-encoded, in the order given.
class FormWriter {
public:
    FormWriter& add(const char* name, const QString& value);
    const QByteArray& encoded() const { return encoded_; }

private:
    QByteArray encoded_;
};

}  // namespace orbelin::devserver
