/*
 * Makes ids such as "ctl-3-9f2c41aa": prefix, counter, and a random 32-bit number in hex without
 * zero padding.
 */
#include "devserver/chat/server_client_ids.h"

#include <QtCore/QRandomGenerator>
#include <QtCore/QString>

namespace orbelin::devserver {

std::string serverClientId(const char* prefix, long long n) {
    return std::string(prefix) + "-" + std::to_string(n) + "-" +
           QString::number(QRandomGenerator::global()->generate(), 16).toStdString();
}

}  // namespace orbelin::devserver
