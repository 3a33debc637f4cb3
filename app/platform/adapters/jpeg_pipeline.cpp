#include "platform/adapters/jpeg_pipeline.h"

#include <QtCore/QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace orbelin::platform {

namespace {

Q_LOGGING_CATEGORY(lcJpegPipeline, "orbelin.jpeg")

constexpr int kChannels = 4;  // B, G, R, X as libjpeg writes them for QImage::Format_RGB32
constexpr int kWeightBits = 14;
constexpr int kWeightOne = 1 << kWeightBits;
constexpr int kRowsPerRead = 16;

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

extern "C" void jpegPipelineFail(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// libjpeg's warnings ("Corrupt JPEG data: ...") reach the log as the image plug-in's do.
extern "C" void jpegPipelineMessage(j_common_ptr info) {
    char text[JMSG_LENGTH_MAX];
    info->err->format_message(info, text);
    qCWarning(lcJpegPipeline, "%s", text);
}

jpeg_error_mgr* useErrors(ErrorManager& errors) {
    jpeg_std_error(&errors.base);
    errors.base.error_exit = jpegPipelineFail;
    errors.base.output_message = jpegPipelineMessage;
    return &errors.base;
}

// Area averaging along one axis: output cell i covers [i * scale, (i + 1) * scale) of the
// input, each input pixel weighted by how much of it the cell covers. Weights are fixed
// point and sum to kWeightOne in every cell.
struct AxisWeights {
    std::vector<int> first;   // first input index of each cell
    std::vector<int> count;   // inputs of each cell
    std::vector<int> offset;  // where each cell's weights start in `weights`
    std::vector<int> weights;
    int widest = 1;

    AxisWeights(int inputs, int outputs) {
        const double scale = double(inputs) / outputs;
        for (int i = 0; i < outputs; ++i) {
            const double a = i * scale;
            const double b = (i + 1) * scale;
            const int from = std::min(inputs - 1, int(a));
            const int to = std::clamp(int(std::ceil(b - 1e-9)), from + 1, inputs);
            first.push_back(from);
            count.push_back(to - from);
            offset.push_back(int(weights.size()));
            widest = std::max(widest, to - from);
            int sum = 0;
            size_t largest = weights.size();
            for (int j = from; j < to; ++j) {
                const double cover = std::min(b, j + 1.0) - std::max(a, double(j));
                weights.push_back(int(std::lround(std::max(0.0, cover) / scale * kWeightOne)));
                sum += weights.back();
                if (weights.back() > weights[largest]) {
                    largest = weights.size() - 1;
                }
            }
            weights[largest] += kWeightOne - sum;  // rounding neither adds nor loses light
        }
    }
};

// Averages incoming rows (B, G, R, X bytes, in order from the top) down to the output size
// and hands each finished row to a sink as soon as its last source row is in.
class RowScaler {
public:
    RowScaler(int sourceWidth, int sourceHeight, QSize output)
        : horizontal_(sourceWidth, output.width())
        , vertical_(sourceHeight, output.height())
        , width_(output.width())
        , ringRows_(vertical_.widest + 1)
        , ring_(size_t(ringRows_) * width_ * 3)
        , sum_(size_t(width_) * 3)
        , out_(size_t(width_) * kChannels, 0xFF) {}

    template <typename Sink>
    void push(const unsigned char* source, int y, Sink&& sink) {
        // Each pixel as 8 + 14 bits, kept as 16: the vertical pass has room for its weights.
        unsigned int* slot = ring_.data() + size_t(y % ringRows_) * width_ * 3;
        for (int x = 0; x < width_; ++x) {
            const unsigned char* in = source + size_t(horizontal_.first[x]) * kChannels;
            const int* w = horizontal_.weights.data() + horizontal_.offset[x];
            unsigned int b = 0, g = 0, r = 0;
            for (int k = 0; k < horizontal_.count[x]; ++k, in += kChannels) {
                b += unsigned(in[0]) * unsigned(w[k]);
                g += unsigned(in[1]) * unsigned(w[k]);
                r += unsigned(in[2]) * unsigned(w[k]);
            }
            slot[0] = b >> 6;
            slot[1] = g >> 6;
            slot[2] = r >> 6;
            slot += 3;
        }
        const int outputs = int(vertical_.first.size());
        while (next_ < outputs && vertical_.first[next_] + vertical_.count[next_] - 1 <= y) {
            finishRow(next_);
            sink(out_.data());
            ++next_;
        }
    }

    int finished() const { return next_; }

private:
    void finishRow(int y) {
        std::fill(sum_.begin(), sum_.end(), 0u);
        const int* w = vertical_.weights.data() + vertical_.offset[y];
        for (int k = 0; k < vertical_.count[y]; ++k) {
            const int sourceRow = vertical_.first[y] + k;
            const unsigned int* slot = ring_.data() + size_t(sourceRow % ringRows_) * width_ * 3;
            const unsigned int weight = unsigned(w[k]);
            for (size_t i = 0; i < sum_.size(); ++i) {
                sum_[i] += slot[i] * weight;  // at most 16 + 14 bits
            }
        }
        constexpr int shift = 2 * kWeightBits - 6;
        constexpr unsigned int half = 1u << (shift - 1);
        for (int x = 0; x < width_; ++x) {
            for (int c = 0; c < 3; ++c) {
                out_[size_t(x) * kChannels + c] = static_cast<unsigned char>(
                    std::min(255u, (sum_[size_t(x) * 3 + c] + half) >> shift));
            }
        }
    }

    AxisWeights horizontal_;
    AxisWeights vertical_;
    int width_;
    int ringRows_;
    int next_ = 0;
    std::vector<unsigned int> ring_;
    std::vector<unsigned int> sum_;
    std::vector<unsigned char> out_;
};

// Everything the pass owns lives outside the frame of its setjmp.
struct Pass {
    std::vector<unsigned char> rows;
    std::vector<JSAMPROW> rowPointers;
    std::optional<RowScaler> scaler;
    unsigned char* encoded = nullptr;
    unsigned long encodedSize = 0;
    QByteArray icc;
};

bool isRgbDecodable(const jpeg_decompress_struct& info) {
    return info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_GRAYSCALE ||
           info.jpeg_color_space == JCS_RGB;
}

// The largest of 1/8, 1/4 and 1/2 that still leaves `source` at least `output` big.
unsigned int fastDenominator(const QRect& source, QSize output) {
    for (const unsigned int d : {8u, 4u, 2u}) {
        if (source.width() / int(d) >= output.width() &&
            source.height() / int(d) >= output.height()) {
            return d;
        }
    }
    return 1;
}

bool runPass(const QByteArray& bytes, const JpegRecode& recode, Pass* pass) {
    jpeg_decompress_struct in;
    jpeg_compress_struct out;
    ErrorManager errors;  // one for both: either failing ends the pass
    in.err = useErrors(errors);
    out.err = &errors.base;
    jpeg_create_decompress(&in);
    jpeg_create_compress(&out);
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&out);
        jpeg_destroy_decompress(&in);
        return false;
    }
    // Also what libjpeg itself may hold (a progressive image keeps all its coefficients).
    in.mem->max_memory_to_use = static_cast<long>(recode.allocationLimitBytes);
    jpeg_mem_src(&in, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&in, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&in, TRUE);
    const QRect stored(0, 0, int(in.image_width), int(in.image_height));
    if (!isRgbDecodable(in) || !stored.contains(recode.source) || recode.output.isEmpty() ||
        recode.output.width() > recode.source.width() ||
        recode.output.height() > recode.source.height()) {
        jpeg_destroy_compress(&out);
        jpeg_destroy_decompress(&in);
        return false;
    }
    JOCTET* icc = nullptr;
    unsigned int iccLength = 0;
    if (jpeg_read_icc_profile(&in, &icc, &iccLength)) {
        pass->icc = QByteArray(reinterpret_cast<const char*>(icc), iccLength);
        std::free(icc);
    }

    const unsigned int d = fastDenominator(recode.source, recode.output);
    in.out_color_space = JCS_EXT_BGRX;
    in.scale_num = 1;
    in.scale_denom = d;
    jpeg_calc_output_dimensions(&in);
    // The kept part in decoded pixels; it still covers the output.
    const int left = recode.source.x() / int(d);
    const int top = recode.source.y() / int(d);
    const int width = recode.source.width() / int(d);
    const int height = recode.source.height() / int(d);
    if (qint64(width) * height * kChannels > recode.allocationLimitBytes) {
        jpeg_destroy_compress(&out);
        jpeg_destroy_decompress(&in);
        return false;  // as the limit refuses a decoded image of that size
    }
    pass->scaler.emplace(width, height, recode.output);
    pass->rows.resize(size_t(in.output_width) * kChannels * kRowsPerRead);
    pass->rowPointers.resize(kRowsPerRead);
    for (int i = 0; i < kRowsPerRead; ++i) {
        pass->rowPointers[size_t(i)] = pass->rows.data() + size_t(i) * in.output_width * kChannels;
    }

    jpeg_mem_dest(&out, &pass->encoded, &pass->encodedSize);
    out.image_width = JDIMENSION(recode.output.width());
    out.image_height = JDIMENSION(recode.output.height());
    out.input_components = kChannels;
    out.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&out);
    jpeg_set_quality(&out, std::clamp(recode.quality, 1, 100), TRUE);
    jpeg_start_decompress(&in);
    jpeg_start_compress(&out, TRUE);
    if (!pass->icc.isEmpty()) {
        jpeg_write_icc_profile(&out, reinterpret_cast<const JOCTET*>(pass->icc.constData()),
                               static_cast<unsigned int>(pass->icc.size()));
    }
    if (top > 0) {
        jpeg_skip_scanlines(&in, JDIMENSION(top));
    }
    auto write = [&out](const unsigned char* row) {
        JSAMPROW pointer = const_cast<JSAMPROW>(row);  // libjpeg only reads it
        jpeg_write_scanlines(&out, &pointer, 1);
    };
    int y = 0;
    while (y < height && in.output_scanline < in.output_height) {
        const int wanted = std::min(kRowsPerRead, height - y);
        const int got = int(jpeg_read_scanlines(&in, pass->rowPointers.data(), JDIMENSION(wanted)));
        for (int i = 0; i < got; ++i, ++y) {
            pass->scaler->push(pass->rowPointers[size_t(i)] + size_t(left) * kChannels, y, write);
        }
    }
    if (pass->scaler->finished() != recode.output.height()) {
        jpeg_destroy_compress(&out);
        jpeg_destroy_decompress(&in);
        return false;
    }
    jpeg_finish_compress(&out);
    jpeg_abort_decompress(&in);  // the rows below the kept part are not needed
    jpeg_destroy_compress(&out);
    jpeg_destroy_decompress(&in);
    return true;
}

}  // namespace

std::optional<QSize> rgbJpegSize(const QByteArray& bytes) {
    jpeg_decompress_struct in;
    ErrorManager errors;
    in.err = useErrors(errors);
    jpeg_create_decompress(&in);
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&in);
        return std::nullopt;
    }
    jpeg_mem_src(&in, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&in, TRUE) != JPEG_HEADER_OK || !isRgbDecodable(in)) {
        jpeg_destroy_decompress(&in);
        return std::nullopt;
    }
    const QSize size(int(in.image_width), int(in.image_height));
    jpeg_destroy_decompress(&in);
    return size;
}

std::optional<QByteArray> recodeJpeg(const QByteArray& bytes, const JpegRecode& recode) {
    Pass pass;
    const bool done = runPass(bytes, recode, &pass);
    std::optional<QByteArray> result;
    if (done) {
        result =
            QByteArray(reinterpret_cast<const char*>(pass.encoded), qsizetype(pass.encodedSize));
    }
    std::free(pass.encoded);
    return result;
}

}  // namespace orbelin::platform
