/*
 * Builds the replies that the fake sign-in endpoints send to a browser: an error page, a redirect
 * and a form that submits itself. The functions keep no state. Callers pass plain text to the two
 * page builders, which escape it here, so text escaped beforehand would show its entities.
 */
#include "devserver/routes/oauth_pages.h"

namespace orbelin::devserver {

namespace {

Reply htmlReply(int status, const QString& html) {
    Reply reply;
    reply.status = status;
    reply.contentType = "text/html; charset=utf-8";
    reply.body = html.toUtf8();
    return reply;
}

}  // namespace

Reply htmlErrorPage(int status, const QString& error, const QString& detail) {
    // The three values go to one arg call, which fills all placeholders in a single pass, so a
    // "%3" inside the error text is not replaced by the detail.
    return htmlReply(
        status, QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                               "<title>Error</title></head><body><h1>Error %1: %2"
                               "</h1><p>%3</p></body></html>")
                    .arg(QString::number(status), error.toHtmlEscaped(), detail.toHtmlEscaped()));
}

Reply redirectReply(int status, const QByteArray& location) {
    Reply reply;
    reply.status = status;
    reply.contentType = QByteArray();
    reply.headers.append({QByteArrayLiteral("Location"), location});
    return reply;
}

Reply autoPostPage(const QString& action, const QList<std::pair<QString, QString>>& fields) {
    QString inputs;
    for (const auto& [name, value] : fields) {
        inputs += QStringLiteral("<input type=\"hidden\" name=\"%1\" value=\"%2\">")
                      .arg(name.toHtmlEscaped(), value.toHtmlEscaped());
    }
    // The inputs go in unescaped because they are markup already, with their names and values
    // escaped above.
    return htmlReply(
        200, QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Sign in"
                            "</title></head><body><form method=\"post\" action=\"%1\">%2"
                            "<noscript><button type=\"submit\">Continue</button></noscript>"
                            "</form><script>document.forms[0].submit();</script></body></html>")
                 .arg(action.toHtmlEscaped(), inputs));
}

}  // namespace orbelin::devserver
