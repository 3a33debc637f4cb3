/*
 * Sets up what a downloader test needs: a local server, an HTTP client given its CA certificate, a
 * temporary folder and the downloader that joins them. A test stores a file with seed(), hands the
 * returned MediaFile to the downloader, then looks at the recorded calls, the request count and
 * the files on disk. The callbacks write into the struct itself, so it has to stay in place while
 * the downloader lives.
 */
#pragma once

#include "core/api/api_client_options.h"
#include "core/api/http_client.h"
#include "core/base/clock.h"
#include "media/media_downloader.h"
#include "media/media_file.h"
#include "support/async_test.h"
#include "support/dev_server_fixture.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include <memory>
#include <optional>

namespace orbelin::test {

// Deterministic bytes of a given length (a different pattern per seed).
inline QByteArray patternBytes(qint64 size, int seed = 7) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) {
        // The i / 251 term keeps the pattern from repeating every 256 bytes: with seed 7, byte 0
        // is 0, but byte 256 is (1792 + 1) & 0xff = 1.
        bytes[i] = static_cast<char>((i * seed + i / 251) & 0xff);
    }
    return bytes;
}

// The storage client against an in-process dev server over real TLS, on virtual time, and
// a downloader into a temporary chat-files folder whose opener records its calls.
struct MediaWorld {
    MediaWorld() : storage(storageOptions(), clock) { makeDownloader(); }

    static core::HttpClientOptions storageOptions() {
        core::HttpClientOptions options = core::storageClientOptions();
        options.caCertificates = core::readCaCertificates(DevServerFixture::caCertificatePath());
        return options;
    }

    // Calling this again replaces the downloader but keeps the folder path and the calls recorded
    // so far.
    void makeDownloader() {
        const QString root = chatFiles();
        downloader = std::make_unique<media::MediaDownloader>(
            storage,
            [root] {
                // The folder is made only when the downloader asks for it; until then
                // filesOnDisk() returns an empty list.
                QDir().mkpath(root);
                return root;
            },
            [this](const QString& path, const QString& mime) {
                opened.append({path, mime});
                return openerAnswer;
            },
            [this](const QString& path) { marked.append(path); });
    }

    devserver::DevServer& server() { return dev.server(); }
    QString chatFiles() const { return dir.filePath(QStringLiteral("chat_files")); }

    // A finished upload on the server, as a downloadable item with a fresh signed link.
    media::MediaFile seed(const QByteArray& bytes, const char* kind = "FILE",
                          std::optional<QString> name = QStringLiteral("report.pdf")) {
        devserver::Json meta{{"kind", kind}, {"mime", "application/octet-stream"}};
        if (name) {
            meta["name"] = name->toStdString();
        }
        devserver::ChatMediaRecord& record =
            server().chats().state().storeMedia(1, std::move(meta), bytes);
        const devserver::Json item =
            server().chats().state().mediaItemJson(record.id, dev.baseUrl().toString());
        media::MediaFile file;
        file.id = record.id;
        file.kind = QLatin1String(kind) == QLatin1String("FILE") ? media::MediaFileKind::file
                                                                 : media::MediaFileKind::image;
        file.url = QString::fromStdString(item["url"].get<std::string>());
        file.size = item["size"].get<qint64>();
        file.name = name;
        return file;
    }

    int downloads() {
        return server().requests().count(QStringLiteral("GET"), QStringLiteral("/media-files/*"));
    }

    // Every file below the chat-files folder, relative to it.
    QStringList filesOnDisk() const {
        QStringList out;
        const QDir root(chatFiles());
        // Looks exactly one level down: a file directly in chat_files, or in a folder nested
        // deeper, is not listed.
        for (const QString& folder : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            for (const QString& name : QDir(root.filePath(folder)).entryList(QDir::Files)) {
                out.append(folder + QLatin1Char('/') + name);
            }
        }
        return out;
    }

    DevServerFixture dev;
    core::VirtualClock clock;
    // Has to be declared after clock, because members are built in this order and the constructor
    // passes clock to it.
    core::HttpClient storage;
    QTemporaryDir dir;
    std::unique_ptr<media::MediaDownloader> downloader;
    QList<std::pair<QString, QString>> opened;
    QStringList marked;
    // Read at each call of the opener, so a test can change the answer after construction.
    bool openerAnswer = true;
};

}  // namespace orbelin::test
