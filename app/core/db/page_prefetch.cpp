#include "core/db/page_prefetch.h"

#include "core/db/database.h"
#include "core/db/db_error.h"

#if defined(__linux__)
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>
#endif

namespace orbelin::core::db {

#if defined(__linux__)

namespace {

// SQLite's descriptor of the file, found among the process's open files. One opened here
// would have to be closed again, and closing any descriptor of a file drops every lock
// the process holds on it, SQLite's too.
int descriptorOf(const QString& path) {
    struct stat file {};
    if (path.isEmpty() || ::stat(path.toUtf8().constData(), &file) != 0 || !S_ISREG(file.st_mode)) {
        return -1;
    }
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) {
        return -1;
    }
    int found = -1;
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == ::dirfd(dir)) {
            continue;
        }
        struct stat open {};
        const int flags = ::fcntl(static_cast<int>(fd), F_GETFL);
        if (::fstat(static_cast<int>(fd), &open) == 0 && open.st_dev == file.st_dev &&
            open.st_ino == file.st_ino && flags != -1 && (flags & O_ACCMODE) != O_WRONLY) {
            found = static_cast<int>(fd);
            break;
        }
    }
    ::closedir(dir);
    return found;
}

std::uint32_t be16(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 8) | p[1];
}

std::uint32_t be32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

// SQLite's variable-length integer at `p`; its length goes to `length`, 0 past `end`.
std::uint64_t varint(const unsigned char* p, const unsigned char* end, int* length) {
    std::uint64_t value = 0;
    for (int i = 0; i < 9; ++i) {
        if (end - p <= i) {
            *length = 0;
            return 0;
        }
        if (i == 8) {
            *length = 9;
            return (value << 8) | p[i];
        }
        value = (value << 7) | (p[i] & 0x7f);
        if ((p[i] & 0x80) == 0) {
            *length = i + 1;
            return value;
        }
    }
    return value;
}

constexpr unsigned char kInteriorTable = 0x05;
constexpr unsigned char kLeafTable = 0x0d;

// The file's pages: whether the page cache holds one, reading one, asking for some.
class FilePages {
public:
    FilePages(int fd, std::uint64_t fileSize) : fd_(fd), fileSize_(fileSize) {
        const long osPage = ::sysconf(_SC_PAGESIZE);
        osPage_ = osPage > 0 ? static_cast<std::uint64_t>(osPage) : 4096;
        // Mapping the file reads nothing: the map is only for mincore, page by page (over
        // the whole file it would look up every page of it), and never touched.
        map_ =
            fileSize_ > 0 ? ::mmap(nullptr, fileSize_, PROT_READ, MAP_SHARED, fd_, 0) : MAP_FAILED;
    }
    ~FilePages() {
        if (map_ != MAP_FAILED) {
            ::munmap(map_, fileSize_);  // mapped pages would outlive a drop of the file's
        }
    }
    FilePages(const FilePages&) = delete;
    FilePages& operator=(const FilePages&) = delete;

    bool setPageSize(std::uint32_t pageSize) {
        pageSize_ = pageSize;
        pageCount_ = fileSize_ / pageSize;
        buffer_.resize(pageSize);
        return pageCount_ > 0;
    }
    std::uint64_t pageCount() const { return pageCount_; }

    bool cached(std::uint32_t page) const {
        if (map_ == MAP_FAILED || page == 0 || page > pageCount_) {
            return false;
        }
        const std::uint64_t first = (page - 1ULL) * pageSize_ / osPage_ * osPage_;
        const std::uint64_t last = page * std::uint64_t{pageSize_};
        unsigned char resident[16] = {};
        const std::uint64_t count = (last - first + osPage_ - 1) / osPage_;
        if (count > sizeof resident ||
            ::mincore(static_cast<char*>(map_) + first, last - first, resident) != 0) {
            return false;
        }
        for (std::uint64_t i = 0; i < count; ++i) {
            if ((resident[i] & 1) == 0) {
                return false;
            }
        }
        return true;
    }

    // Asks for the page; neighbours asked for in turn go as one run. The kernel passes over
    // the cached ones, for the cost a look-up of our own would have.
    void want(std::uint32_t page) {
        if (page == 0 || page > pageCount_) {
            return;
        }
        if (runLength_ > 0 && page == runStart_ + runLength_) {
            ++runLength_;
            return;
        }
        flush();
        runStart_ = page;
        runLength_ = 1;
    }
    void flush() {
        if (runLength_ > 0) {
            ::posix_fadvise(fd_, static_cast<off_t>((runStart_ - 1ULL) * pageSize_),
                            static_cast<off_t>(std::uint64_t{runLength_} * pageSize_),
                            POSIX_FADV_WILLNEED);
        }
        runLength_ = 0;
    }

    // The page's bytes (valid until the next read), or null.
    const unsigned char* read(std::uint32_t page) {
        if (page == 0 || page > pageCount_) {
            return nullptr;
        }
        const auto offset = static_cast<off_t>((page - 1ULL) * pageSize_);
        const ssize_t got = ::pread(fd_, buffer_.data(), pageSize_, offset);
        return got == static_cast<ssize_t>(pageSize_) ? buffer_.data() : nullptr;
    }

private:
    int fd_;
    std::uint64_t fileSize_;
    std::uint64_t osPage_ = 4096;
    std::uint32_t pageSize_ = 0;
    std::uint64_t pageCount_ = 0;
    void* map_ = MAP_FAILED;
    std::vector<unsigned char> buffer_;
    std::uint32_t runStart_ = 0;
    std::uint32_t runLength_ = 0;
};

// The b-tree of a rowid table, level by level: each level is asked for as a whole before
// its pages are read for the next one's numbers. The leaves are read only when they were
// not cached, for the first overflow page of their long rows.
class TableWalk {
public:
    TableWalk(FilePages& pages, std::uint32_t usable) : pages_(pages), usable_(usable) {}

    void run(std::uint32_t root) {
        std::vector<std::uint32_t> level{root};
        for (int depth = 0; depth < 32 && !level.empty(); ++depth) {
            // The pages of a file read before are cached, most likely all of them.
            const bool cached = sampleCached(level);
            if (!cached) {
                // In file order rather than the tree's: neighbours in the file, which the
                // tree's order often splits, go as one request.
                std::sort(level.begin(), level.end());
                for (const std::uint32_t page : level) {
                    pages_.want(page);
                }
                pages_.flush();
            }
            std::vector<std::uint32_t> next;
            for (const std::uint32_t page : level) {
                const unsigned char* data = pages_.read(page);
                const unsigned char type = data ? data[page == 1 ? 100 : 0] : 0;
                if (type == kInteriorTable) {
                    if (!children(page, data, &next)) {
                        return;
                    }
                } else if (type == kLeafTable) {
                    if (cached) {
                        return;  // and so, most likely, are their overflow pages
                    }
                    overflow(page, data);
                } else {
                    return;  // not a rowid table, or not what the file said
                }
            }
            pages_.flush();
            level.swap(next);
        }
    }

private:
    // Whether a few pages spread over the level are all cached (looking up every one costs
    // as much as asking for it).
    bool sampleCached(const std::vector<std::uint32_t>& level) const {
        constexpr std::size_t kSamples = 16;
        const std::size_t step = std::max<std::size_t>(1, level.size() / kSamples);
        for (std::size_t i = 0; i < level.size(); i += step) {
            if (!pages_.cached(level[i])) {
                return false;
            }
        }
        return true;
    }

    // Calls `cell` with each cell of the page and the end of the page's bytes; `size` is the
    // length of the page header.
    template <typename Cell>
    bool cells(std::uint32_t page, const unsigned char* data, std::uint32_t size, Cell cell) {
        const std::uint32_t header = page == 1 ? 100 : 0;
        const std::uint32_t count = be16(data + header + 3);
        if (header + size + 2ULL * count > usable_) {
            return false;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t at = be16(data + header + size + 2 * i);
            if (at < header + size || at >= usable_ || !cell(data + at, data + usable_)) {
                return false;
            }
        }
        return true;
    }

    bool children(std::uint32_t page, const unsigned char* data, std::vector<std::uint32_t>* next) {
        const bool ok =
            cells(page, data, 12, [next](const unsigned char* cell, const unsigned char* end) {
                if (end - cell < 4) {
                    return false;
                }
                next->push_back(be32(cell));
                return true;
            });
        next->push_back(be32(data + (page == 1 ? 100 : 0) + 8));  // the right-most child
        return ok && next->size() <= pages_.pageCount();
    }

    // Asks for the first overflow page of each cell whose payload does not fit the page.
    void overflow(std::uint32_t page, const unsigned char* data) {
        const std::uint32_t maxLocal = usable_ - 35;
        const std::uint32_t minLocal = (usable_ - 12) * 32 / 255 - 23;
        cells(page, data, 8, [&](const unsigned char* cell, const unsigned char* end) {
            int length = 0;
            const std::uint64_t payload = varint(cell, end, &length);
            int rowidLength = 0;
            if (length > 0) {
                varint(cell + length, end, &rowidLength);
            }
            if (rowidLength == 0) {
                return false;
            }
            if (payload <= maxLocal) {
                return true;
            }
            std::uint64_t local = minLocal + (payload - minLocal) % (usable_ - 4);
            if (local > maxLocal) {
                local = minLocal;
            }
            const std::uint64_t at = length + rowidLength + local;
            if (at + 4 > static_cast<std::uint64_t>(end - cell)) {
                return false;
            }
            pages_.want(be32(cell + at));
            return true;
        });
    }

    FilePages& pages_;
    std::uint32_t usable_;
};

}  // namespace

void prefetchTable(Database& db, std::string_view table) {
    std::int64_t root = 0;
    try {
        Statement statement =
            db.prepare("SELECT rootpage FROM sqlite_schema WHERE type = 'table' AND name = ?");
        statement.bindText(1, table);
        if (!statement.step() || statement.columnType(0) != ColumnType::integer) {
            return;
        }
        root = statement.int64(0);
    } catch (const DbError&) {
        return;  // a hint: the read that follows meets the error itself
    }
    const int fd = descriptorOf(db.path());
    struct stat file {};
    if (root <= 0 || root > UINT32_MAX || fd < 0 || ::fstat(fd, &file) != 0) {
        return;
    }
    FilePages pages(fd, static_cast<std::uint64_t>(file.st_size));
    unsigned char header[100];
    if (::pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
        return;
    }
    const std::uint32_t size = be16(header + 16) == 1 ? 65536 : be16(header + 16);
    const std::uint32_t reserved = header[20];
    if (size < 512 || (size & (size - 1)) != 0 || reserved >= size - 480 ||
        !pages.setPageSize(size)) {
        return;
    }
    TableWalk(pages, size - reserved).run(static_cast<std::uint32_t>(root));
}

#else

void prefetchTable(Database&, std::string_view) {}

#endif

}  // namespace orbelin::core::db
