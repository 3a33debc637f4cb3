/*
 * Reads and writes form-encoded text, with QUrlQuery doing the decoding.
 */
#include "devserver/routes/form_body.h"

#include <QtCore/QUrl>

namespace orbelin::devserver {

QUrlQuery formValues(const QByteArray& encoded) {
    QByteArray spaced = encoded;
    // QUrlQuery does not take "+" for a blank, so it is rewritten first. An encoded plus stays a
    // plus: "a+b%2Bc" decodes to "a b+c".
    spaced.replace('+', "%20");
    return QUrlQuery(QString::fromLatin1(spaced));
}

QString formValue(const QUrlQuery& form, const char* key) {
    return form.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
}

QString queryValue(const QByteArray& query, const char* key) {
    return formValue(formValues(query), key);
}

FormWriter& FormWriter::add(const char* name, const QString& value) {
    if (!encoded_.isEmpty()) {
        encoded_ += '&';
    }
    encoded_ += QByteArray(name) + '=' + QUrl::toPercentEncoding(value);
    return *this;
}

}  // namespace orbelin::devserver
