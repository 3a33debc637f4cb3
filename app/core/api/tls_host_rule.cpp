#include "core/api/tls_host_rule.h"

#include <QtCore/QByteArrayList>
#include <QtCore/QUrl>
#include <QtNetwork/QHostAddress>

namespace orbelin::core {

namespace {

// The ASCII form a name is compared in: lower case, without a final dot; empty when the
// name has none (or holds characters a certificate name cannot).
QByteArray comparableName(const QString& name) {
    QString text = name;
    if (text.endsWith(QLatin1Char('.'))) {
        text.chop(1);
    }
    if (text.isEmpty()) {
        return {};
    }
    const QByteArray ace = QUrl::toAce(text);
    return ace.toLower();
}

// A presented name as it comes out of a certificate: printable ASCII only (names in
// certificates are A-labels), lower case, without a final dot.
QByteArray presentedName(const QString& name) {
    for (const QChar c : name) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F) {
            return {};
        }
    }
    QByteArray text = name.toLatin1().toLower();
    if (text.endsWith('.')) {
        text.chop(1);
    }
    return text;
}

bool hasEmptyLabel(const QByteArrayList& labels) {
    for (const QByteArray& label : labels) {
        if (label.isEmpty()) {
            return true;
        }
    }
    return false;
}

// One presented DNS name against the host's name, both in comparable form.
bool dnsNameMatches(const QByteArray& pattern, const QByteArray& host) {
    if (pattern.isEmpty() || host.isEmpty()) {
        return false;
    }
    if (!pattern.contains('*')) {
        return pattern == host;
    }
    const QByteArrayList patternLabels = pattern.split('.');
    const QByteArrayList hostLabels = host.split('.');
    // Only "*" as the whole left-most label, with at least two labels after it; it stands
    // for exactly one label of the host.
    if (patternLabels.front() != "*" || patternLabels.size() < 3 ||
        hostLabels.size() != patternLabels.size() || hasEmptyLabel(patternLabels) ||
        hasEmptyLabel(hostLabels)) {
        return false;
    }
    for (qsizetype i = 1; i < patternLabels.size(); ++i) {
        if (patternLabels[i].contains('*') || patternLabels[i] != hostLabels[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool certificateMatchesHost(const QSslCertificate& certificate, const QString& host) {
    if (certificate.isNull() || host.isEmpty()) {
        return false;
    }
    const auto names = certificate.subjectAlternativeNames();
    const QHostAddress address(host);
    if (!address.isNull()) {
        for (auto it = names.constFind(QSsl::IpAddressEntry);
             it != names.constEnd() && it.key() == QSsl::IpAddressEntry; ++it) {
            if (QHostAddress(it.value()).isEqual(address, QHostAddress::StrictConversion)) {
                return true;
            }
        }
        return false;
    }
    const QByteArray name = comparableName(host);
    const bool hasNames = names.contains(QSsl::DnsEntry) || names.contains(QSsl::IpAddressEntry);
    if (hasNames) {
        for (auto it = names.constFind(QSsl::DnsEntry);
             it != names.constEnd() && it.key() == QSsl::DnsEntry; ++it) {
            if (dnsNameMatches(presentedName(it.value()), name)) {
                return true;
            }
        }
        return false;
    }
    const QStringList commonNames = certificate.subjectInfo(QSslCertificate::CommonName);
    for (const QString& commonName : commonNames) {
        if (dnsNameMatches(presentedName(commonName), name)) {
            return true;
        }
    }
    return false;
}

}  // namespace orbelin::core
