#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

namespace orbelin::core {

// The preferences file could not be read or written.
class PreferencesError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The app's key-value preferences: one JSON object in a file of the app support folder.
// Loaded once; reads are synchronous and see every write at once; writes reach the disk
// asynchronously (atomic replace), in order.
class Preferences : public QObject {
    Q_OBJECT
public:
    // Reads the file (a missing file is an empty store). A file that cannot be read or is
    // not a JSON object throws PreferencesError.
    static std::unique_ptr<Preferences> load(const QString& filePath);
    // A store that never touches the disk (tests, services outside the start-up).
    static std::unique_ptr<Preferences> inMemory();
    ~Preferences() override;

    bool contains(const QString& key) const;
    std::optional<QString> getString(const QString& key) const;  // nullopt when absent or not text
    std::optional<bool> getBool(const QString& key) const;
    std::optional<std::int64_t> getInt(const QString& key) const;
    QStringList keys() const;

    // Each write updates memory at once, then persists; the task fails with PreferencesError
    // when the file could not be written (memory keeps the new value).
    QCoro::Task<void> setString(const QString& key, const QString& value);
    QCoro::Task<void> setBool(const QString& key, bool value);
    QCoro::Task<void> setInt(const QString& key, std::int64_t value);
    QCoro::Task<void> remove(const QString& key);

Q_SIGNALS:
    void changed(const QString& key);

private:
    Preferences();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orbelin::core
