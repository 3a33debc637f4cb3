#ifdef _WIN32

#include "platform/dpapi_file_storage.h"

#include "core/base/json.h"
#include "core/files/atomic_file.h"

#include <QtCore/QDir>

#include <windows.h>
// windows.h first: dpapi.h relies on its types.
#include <dpapi.h>

#include <string>

namespace orbelin::platform {

using core::Json;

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
    SecureZeroMemory(out.blob.pbData, out.blob.cbData);
    return plain;
}

Json load(const QString& path) {
    std::optional<QByteArray> sealed;
    try {
        sealed = core::readWholeFile(path);
    } catch (const core::FileAccessError& e) {
        throw SecureStorageError(e.what());
    }
    if (!sealed) {
        return Json::object();
    }
    QByteArray plain = unprotect(*sealed);
    Json values;
    try {
        values = core::json::parse(plain);
    } catch (const core::JsonSyntaxError&) {
        values = nullptr;
    }
    SecureZeroMemory(plain.data(), static_cast<SIZE_T>(plain.size()));
    if (!values.is_object()) {
        throw SecureStorageError("secure storage file is not a JSON object: " + path.toStdString());
    }
    for (const auto& [key, value] : values.items()) {
        if (!value.is_string()) {
            throw SecureStorageError("secure storage file holds a non-text value: " +
                                     path.toStdString());
        }
    }
    return values;
}

void save(const QString& path, const Json& values) {
    const QByteArray sealed = protect(core::json::dumpBytes(values));
    try {
        core::writeFileAtomically(path, sealed);
    } catch (const core::FileAccessError& e) {
        throw SecureStorageError(e.what());
    }
}

}  // namespace

DpapiFileStorage::DpapiFileStorage(const QString& folder)
    : filePath_(QDir(folder).filePath(QStringLiteral("secure_storage.dat"))) {}

// Every operation runs to its end before the first suspension, so operations never
// interleave on the file.
QCoro::Task<std::optional<QString>> DpapiFileStorage::read(QString key) {
    const Json values = load(filePath_);
    const auto it = values.find(key.toStdString());
    if (it == values.end()) {
        co_return std::nullopt;
    }
    co_return core::json::toQString(*it);
}

QCoro::Task<void> DpapiFileStorage::write(QString key, QString value) {
    Json values = load(filePath_);
    values[key.toStdString()] = core::json::fromQString(value);
    save(filePath_, values);
    co_return;
}

QCoro::Task<void> DpapiFileStorage::remove(QString key) {
    Json values = load(filePath_);
    if (values.erase(key.toStdString()) == 0) {
        co_return;
    }
    save(filePath_, values);
}

}  // namespace orbelin::platform

#endif  // _WIN32
