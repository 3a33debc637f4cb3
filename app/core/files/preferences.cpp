#include "core/files/preferences.h"

#include "core/base/json.h"
#include "core/base/log.h"
#include "core/files/atomic_file.h"

#include <QtCore/QFile>
#include <QtCore/QFuture>
#include <QtCore/QPromise>
#include <QtCore/QStringList>
#include <QtCore/QThreadPool>

#include <qcoro/qcorofuture.h>

#include <string>

namespace orbelin::core {

using core::Json;

namespace {

// The cached account's e-mail and phone are in here.
constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

}  // namespace

struct Preferences::Impl {
    QString filePath;  // empty: in memory only
    Json values = Json::object();
    // One thread, so snapshots reach the disk in the order they were taken.
    std::unique_ptr<QThreadPool> writer;

    static QCoro::Task<void> store(Preferences& self, QString key, std::optional<Json> value);
};

namespace {

std::string keyOf(const QString& key) {
    return key.toStdString();
}

}  // namespace

Preferences::Preferences() : impl_(std::make_unique<Impl>()) {}

Preferences::~Preferences() {
    // Writes already started still reach the disk.
    if (impl_->writer) {
        impl_->writer->waitForDone();
    }
}

std::unique_ptr<Preferences> Preferences::load(const QString& filePath) {
    std::optional<QByteArray> data;
    try {
        data = readWholeFile(filePath);
    } catch (const FileAccessError& e) {
        throw PreferencesError(e.what());
    }
    std::unique_ptr<Preferences> prefs(new Preferences());
    if (data) {
        Json parsed;
        try {
            parsed = core::json::parse(*data);
        } catch (const core::JsonSyntaxError&) {
            throw PreferencesError("preferences file is not JSON: " + filePath.toStdString());
        }
        if (!parsed.is_object()) {
            throw PreferencesError("preferences file is not a JSON object: " +
                                   filePath.toStdString());
        }
        prefs->impl_->values = std::move(parsed);
        // A file an older build wrote 0644 is narrowed now, not at its next write.
        QFile::setPermissions(filePath, kOwnerOnly);
    }
    prefs->impl_->filePath = filePath;
    prefs->impl_->writer = std::make_unique<QThreadPool>();
    prefs->impl_->writer->setMaxThreadCount(1);
    return prefs;
}

std::unique_ptr<Preferences> Preferences::inMemory() {
    return std::unique_ptr<Preferences>(new Preferences());
}

bool Preferences::contains(const QString& key) const {
    return impl_->values.contains(keyOf(key));
}

std::optional<QString> Preferences::getString(const QString& key) const {
    const auto it = impl_->values.find(keyOf(key));
    if (it == impl_->values.end() || !it->is_string()) {
        return std::nullopt;
    }
    return core::json::toQString(*it);
}

std::optional<bool> Preferences::getBool(const QString& key) const {
    const auto it = impl_->values.find(keyOf(key));
    if (it == impl_->values.end() || !it->is_boolean()) {
        return std::nullopt;
    }
    return it->get<bool>();
}

std::optional<std::int64_t> Preferences::getInt(const QString& key) const {
    const auto it = impl_->values.find(keyOf(key));
    if (it == impl_->values.end() || !it->is_number_integer()) {
        return std::nullopt;
    }
    if (it->is_number_unsigned() &&
        it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        return std::nullopt;
    }
    return it->get<std::int64_t>();
}

QStringList Preferences::keys() const {
    QStringList result;
    for (const auto& [key, value] : impl_->values.items()) {
        result.append(QString::fromStdString(key));
    }
    return result;
}

namespace {

// Queues the snapshot on the writer thread; the future yields an error text, empty on success.
QFuture<QString> startWrite(const QString& path, QThreadPool* writer, QByteArray snapshot) {
    auto promise = std::make_shared<QPromise<QString>>();
    QFuture<QString> done = promise->future();
    promise->start();
    writer->start([promise, path, snapshot = std::move(snapshot)] {
        QString error;
        try {
            writeFileAtomically(path, snapshot, kOwnerOnly);
        } catch (const FileAccessError& e) {
            error = QString::fromUtf8(e.what());
        }
        promise->addResult(error);
        promise->finish();
    });
    return done;
}

}  // namespace

// Memory changes before the first suspension, so a read right after the call sees the new
// value even while the write is still on its way to the disk.
QCoro::Task<void> Preferences::setString(const QString& key, const QString& value) {
    return Impl::store(*this, key, core::json::fromQString(value));
}

QCoro::Task<void> Preferences::setBool(const QString& key, bool value) {
    return Impl::store(*this, key, Json(value));
}

QCoro::Task<void> Preferences::setInt(const QString& key, std::int64_t value) {
    return Impl::store(*this, key, Json(value));
}

QCoro::Task<void> Preferences::remove(const QString& key) {
    return Impl::store(*this, key, std::nullopt);
}

QCoro::Task<void> Preferences::Impl::store(Preferences& self, QString key,
                                           std::optional<Json> value) {
    Impl& impl = *self.impl_;
    const std::string name = keyOf(key);
    bool changed = false;
    if (value) {
        auto it = impl.values.find(name);
        if (it == impl.values.end()) {
            impl.values[name] = std::move(*value);
            changed = true;
        } else if (*it != *value) {
            *it = std::move(*value);
            changed = true;
        }
    } else {
        changed = impl.values.erase(name) > 0;
    }
    if (!impl.writer) {
        if (changed) {
            Q_EMIT self.changed(key);
        }
        co_return;
    }
    // Queued before the signal: a listener that writes again is persisted after this one.
    QFuture<QString> done =
        startWrite(impl.filePath, impl.writer.get(), core::json::dumpBytes(impl.values));
    if (changed) {
        Q_EMIT self.changed(key);
    }
    // `self` may be gone once the write finished; only the result is used from here on.
    const QString error = co_await done;
    if (!error.isEmpty()) {
        // Many writes are started without waiting for them; leave a trace of the failure.
        qCDebug(lcPlatform) << "preferences not written (FileAccessError)";
        throw PreferencesError(error.toStdString());
    }
}

}  // namespace orbelin::core
