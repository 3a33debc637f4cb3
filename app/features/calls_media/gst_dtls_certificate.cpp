/*
 * Creates a throwaway DTLS identity for a connection, installs it in webrtcbin and compares
 * certificates with SDP fingerprints. make() returns the PEM text and its fingerprint;
 * useCertificate() then has to run before webrtcbin creates its DTLS elements, because it acts as
 * they are added. pemFingerprint() serves both our own certificate and the far side's. A failed
 * step in make() throws, while an unreadable certificate or unknown hash gives an empty
 * fingerprint, which never matches.
 */
#include "features/calls_media/gst_dtls_certificate.h"

#include "core/base/state_error.h"

#include <gst/gst.h>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>

namespace orbelin::calls {

namespace {

// The free function is part of the type, so the deleter carries no state.
template <typename T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Freer<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;

// 30 days, or 2,592,000 seconds, counted from now; with the start set a day back, the certificate
// spans 31 days.
constexpr long kValidSeconds = 30L * 24 * 3600;
const char* const kPemKey = "orbelin-dtls-pem";

[[noreturn]] void fail(const char* step) {
    throw core::StateError(
        QStringLiteral("dtls certificate not made (%1)").arg(QString::fromLatin1(step)));
}

// The BIO keeps ownership of its memory, so the bytes are copied out before it is freed.
QByteArray bioText(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

// Two uppercase digits for each byte, zero-padded: 0x0A, 0xFF gives "0A:FF".
QString colonHex(const unsigned char* digest, unsigned size) {
    QString out;
    for (unsigned i = 0; i < size; ++i) {
        if (i > 0) {
            out += QLatin1Char(':');
        }
        out += QStringLiteral("%1").arg(digest[i], 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

// The hash an SDP fingerprint names; none for one this build does not know.
const EVP_MD* digestNamed(const QString& algorithm) {
    const QString name = algorithm.toLower();
    if (name == QLatin1String("sha-1")) {
        return EVP_sha1();
    }
    if (name == QLatin1String("sha-256")) {
        return EVP_sha256();
    }
    if (name == QLatin1String("sha-384")) {
        return EVP_sha384();
    }
    if (name == QLatin1String("sha-512")) {
        return EVP_sha512();
    }
    return nullptr;
}

// A DTLS transport's receiving end holds its certificate; it is set when webrtcbin adds the
// element, before anything starts. The element made its DTLS connection with the
// process-wide certificate when it got its connection id: giving it the same id again makes
// the connection anew with this one (the sending end takes it by that id when it starts).
void onElement(GstBin*, GstBin*, GstElement* element, gpointer data) {
    GstElementFactory* factory = gst_element_get_factory(element);
    // The signal fires for elements at any depth, so the factory name picks out the DTLS
    // receivers.
    if (factory && g_strcmp0(GST_OBJECT_NAME(factory), "dtlssrtpdec") == 0) {
        g_object_set(element, "pem", static_cast<const gchar*>(data), nullptr);
        gchar* id = nullptr;
        g_object_get(element, "connection-id", &id, nullptr);
        g_object_set(element, "connection-id", id, nullptr);
        g_free(id);
    }
}

// The text includes the private key, so it is wiped before the memory is returned; g_strndup ended
// it with a zero, which strlen relies on.
void forgetPem(gpointer data) {
    auto* text = static_cast<gchar*>(data);
    OPENSSL_cleanse(text, std::strlen(text));
    g_free(text);
}

}  // namespace

DtlsCertificate DtlsCertificate::make() {
    const Key key(EVP_EC_gen("P-256"));
    const Certificate certificate(X509_new());
    if (!key || !certificate) {
        fail("key");
    }
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1) {
        fail("serial");
    }
    serial[0] &= 0x7F;  // a positive serial number
    // The bytes are read most significant first, so the mask above cleared the number's top bit: a
    // first byte of 0xF3 became 0x73.
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    const bool serialSet =
        number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
    BN_free(number);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    // The order matters: the subject gets its name before it is copied as the issuer, which makes
    // the certificate self-signed, and signing comes last because it covers all the fields set
    // before. Version 2 stands for X.509 v3, as the field counts from zero.
    if (!serialSet || X509_set_version(certificate.get(), 2) != 1 ||
        !X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -24L * 3600) ||
        !X509_gmtime_adj(X509_getm_notAfter(certificate.get()), kValidSeconds) ||
        X509_set_pubkey(certificate.get(), key.get()) != 1 ||
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("orbelin"), -1, -1,
                                   0) != 1 ||
        X509_set_issuer_name(certificate.get(), name) != 1 ||
        X509_sign(certificate.get(), key.get(), EVP_sha256()) <= 0) {
        fail("certificate");
    }
    const Bio bio(BIO_new(BIO_s_mem()));
    // Both blocks go into one buffer, the key unencrypted, as no cipher is given.
    if (!bio || PEM_write_bio_X509(bio.get(), certificate.get()) != 1 ||
        PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) !=
            1) {
        fail("pem");
    }
    DtlsCertificate out;
    out.pem = bioText(bio.get());
    // Read back from the PEM, where only the certificate block is hashed and the key is left out.
    out.fingerprint = pemFingerprint(out.pem);
    return out;
}

QString pemFingerprint(const QByteArray& pem, const QString& algorithm) {
    const EVP_MD* digest = digestNamed(algorithm);
    const Bio bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    // An unknown hash leaves the certificate null too, so the check below covers both cases.
    const Certificate certificate(
        digest && bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    if (!certificate || X509_digest(certificate.get(), digest, value, &size) != 1) {
        return {};
    }
    return algorithm.toLower() + QLatin1Char(' ') + colonHex(value, size);
}

bool certificateMatches(const QByteArray& farPem, const QStringList& fingerprints) {
    // One matching line is enough; an empty list matches nothing.
    for (const QString& line : fingerprints) {
        // Extra spaces are tolerated: " sha-256  ab:cd" names "sha-256" here and is compared as
        // "sha-256 ab:cd".
        const QString algorithm = line.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
        const QString far = pemFingerprint(farPem, algorithm);
        if (!far.isEmpty() && far.compare(line.simplified(), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

void useCertificate(GstElement* webrtc, const DtlsCertificate& certificate) {
    // The copy belongs to the webrtcbin and is wiped with it, so the pointer given to the handler
    // outlasts the caller's certificate.
    gchar* pem = g_strndup(certificate.pem.constData(), static_cast<gsize>(certificate.pem.size()));
    g_object_set_data_full(G_OBJECT(webrtc), kPemKey, pem, &forgetPem);
    g_signal_connect(webrtc, "deep-element-added", G_CALLBACK(&onElement), pem);
}

}  // namespace orbelin::calls
