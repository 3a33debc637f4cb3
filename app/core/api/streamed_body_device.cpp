/*
 * Serves the rest of a source device as a read-only body of fixed size, through one block held in
 * memory. readData copies from that block and calls fill for an offset outside it; fill seeks the
 * source only when it does not already stand there.
 */
#include "core/api/streamed_body_device.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace orbelin::core {

StreamedBodyDevice::StreamedBodyDevice(std::shared_ptr<QIODevice> source)
    : source_(std::move(source))
    , start_(source_->pos())
    , size_(std::max<qint64>(source_->size() - start_, 0))
    , sourceNext_(start_) {
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 StreamedBodyDevice::readData(char* data, qint64 maxSize) {
    qint64 done = 0;
    while (done < maxSize && pos() + done < size_) {
        const qint64 at = pos() + done;
        if ((at < blockAt_ || at >= blockAt_ + block_.size()) && !fill(at)) {
            return done > 0 ? done : -1;
        }
        // A read of 16384 bytes at 262000 takes 144 from the first block, then 16240 from the
        // next.
        const qint64 count = std::min(maxSize - done, blockAt_ + block_.size() - at);
        std::memcpy(data + done, block_.constData() + (at - blockAt_), size_t(count));
        done += count;
    }
    return done;
}

qint64 StreamedBodyDevice::writeData(const char*, qint64) {
    return -1;
}

bool StreamedBodyDevice::fill(qint64 at) {
    block_.resize(0);
    blockAt_ = at;
    if (sourceNext_ != start_ + at && !source_->seek(start_ + at)) {
        sourceNext_ = -1;
        setErrorString(QStringLiteral("the body's source cannot seek"));
        return false;
    }
    const qint64 wanted = std::min(kBlockBytes, size_ - at);
    block_.resize(wanted);
    qint64 got = 0;
    while (got < wanted) {
        const qint64 count = source_->read(block_.data() + got, wanted - got);
        if (count <= 0) {
            break;
        }
        got += count;
    }
    block_.resize(got);
    if (got == 0) {
        // Unknown position: no real offset equals -1, so the next fill seeks first.
        sourceNext_ = -1;
        setErrorString(QStringLiteral("the body's source ended before its size"));
        return false;
    }
    sourceNext_ = start_ + at + got;
    return true;
}

}  // namespace orbelin::core
