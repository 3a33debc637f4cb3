#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QIODevice>

#include <memory>

namespace orbelin::core {

// The request body the HTTP client hands to Qt for a random-access source: the source from
// its position at creation to its end, read in large blocks, its size taken once. Qt's upload
// reads 16 KiB at a time and asks the size several times for every piece, which a QFile
// answers with a file system call each. A source that ends before that size (a file cut
// short meanwhile) fails the read, so the upload fails instead of waiting for more.
class StreamedBodyDevice final : public QIODevice {
public:
    static constexpr qint64 kBlockBytes = 256 * 1024;

    // `source` must be open for reading and not sequential.
    explicit StreamedBodyDevice(std::shared_ptr<QIODevice> source);

    bool isSequential() const override { return false; }
    qint64 size() const override { return size_; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    bool fill(qint64 at);

    std::shared_ptr<QIODevice> source_;
    qint64 start_;
    qint64 size_;
    QByteArray block_;
    qint64 blockAt_ = 0;      // the body's offset of block_[0]
    qint64 sourceNext_ = -1;  // where the source reads next; -1: unknown
};

}  // namespace orbelin::core
