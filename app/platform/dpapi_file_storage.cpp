/*
 * Encrypts and decrypts the storage file's bytes with DPAPI on Windows. FileSecureStorage calls
 * seal() on the serialised map before writing and unseal() on the bytes it has read. Both pass
 * DPAPI a view of their input and copy its output into a QByteArray before LocalBlob frees the
 * system's buffer.
 */
#ifdef _WIN32

#include "platform/dpapi_file_storage.h"

#include <QtCore/QDir>

#include <windows.h>
// windows.h first: dpapi.h relies on its types.
#include <dpapi.h>

#include <string>

namespace orbelin::platform {

namespace {

// Owns a buffer that DPAPI allocated.
struct LocalBlob {
    DATA_BLOB blob{0, nullptr};
    ~LocalBlob() {
        if (blob.pbData) {
            LocalFree(blob.pbData);
        }
    }
};

// Borrows the bytes of data, so the blob is valid only while data lives unchanged. The const_cast
// is there because DATA_BLOB has no const form; DPAPI only reads its input.
DATA_BLOB viewOf(const QByteArray& data) {
    DATA_BLOB blob;
    blob.cbData = static_cast<DWORD>(data.size());
    blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(data.constData()));
    return blob;
}

QByteArray protect(QByteArray plain) {
    DATA_BLOB in = viewOf(plain);
    LocalBlob out;
    const BOOL ok = CryptProtectData(&in, L"orbelin", nullptr, nullptr, nullptr,
                                     CRYPTPROTECT_UI_FORBIDDEN, &out.blob);
    // Wiped before ok is checked, so the throwing path clears the plain text too.
    SecureZeroMemory(plain.data(), static_cast<SIZE_T>(plain.size()));
    if (!ok) {
        throw SecureStorageError("CryptProtectData failed: " + std::to_string(GetLastError()));
    }
    return QByteArray(reinterpret_cast<const char*>(out.blob.pbData),
                      static_cast<qsizetype>(out.blob.cbData));
}

QByteArray unprotect(const QByteArray& sealed) {
    DATA_BLOB in = viewOf(sealed);
    LocalBlob out;
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out.blob)) {
        throw SecureStorageError("CryptUnprotectData failed: " + std::to_string(GetLastError()));
    }
    QByteArray plain(reinterpret_cast<const char*>(out.blob.pbData),
                     static_cast<qsizetype>(out.blob.cbData));
    // LocalFree does not clear memory, so the decrypted bytes are zeroed before out is destroyed.
    SecureZeroMemory(out.blob.pbData, out.blob.cbData);
    return plain;
}

}  // namespace

DpapiFileStorage::DpapiFileStorage(const QString& folder)
    : FileSecureStorage(QDir(folder).filePath(QStringLiteral("secure_storage.dat")),
                        "secure storage file", std::nullopt) {}

QByteArray DpapiFileStorage::seal(QByteArray plain) const {
    // Moved, not copied: a shared buffer would detach in protect(), and the wipe would then clear
    // only the new copy.
    return protect(std::move(plain));
}

QByteArray DpapiFileStorage::unseal(const QByteArray& sealed) const {
    return unprotect(sealed);
}

}  // namespace orbelin::platform

#endif  // _WIN32
