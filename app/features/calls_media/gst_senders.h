#pragma once

#include "features/calls_media/gst_media.h"
#include "features/calls_media/sdp_media.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

typedef struct _GstElement GstElement;
typedef struct _GstObject GstObject;
typedef struct _GstPad GstPad;

namespace orbelin::calls {

class GstCallPipeline;

// What a call sends: the microphone's Opus sender and, in a video call or once a screen is
// shared, the video sender whose input is the camera or a screen. Each sender ends in a tee
// that the connections feed from. The senders start on this engine's own numbers (Opus 111,
// VP8 96), which its offers name; answering, they take the numbers of the far side's offer,
// and the video sender its codec: H.264 when the offer has no VP8. Event loop only.
class GstSenders {
public:
    GstSenders(GstCallPipeline& pipeline, const GstSources& sources);
    ~GstSenders();
    GstSenders(const GstSenders&) = delete;
    GstSenders& operator=(const GstSenders&) = delete;

    // Builds the microphone's sender and, with video, the camera's; a missing element or
    // device fails here.
    void open(bool video);
    // The senders' tees, owned by the pipeline; the video one is none without a video sender.
    GstElement* audioOut() const { return audioOut_; }
    GstElement* videoOut() const { return videoOut_; }

    void setMicMuted(bool muted);
    void setCameraEnabled(bool on);
    bool hasCamera() const { return camera_ != nullptr; }
    // The next camera in place of the current one on the same sender.
    void switchCamera();
    bool isSharing() const { return screenInput_.bin != nullptr; }
    // The screen in place of the camera. A call without a video sender gets one, handed to
    // `feedNew` before the first frame comes; true then. Sharing already: false, nothing done.
    bool startScreen(const std::optional<QString>& sourceId,
                     const std::function<void(GstElement* videoOut)>& feedNew);
    // The camera (or nothing) back on the video sender.
    void stopScreen();
    // Follows a far side's offer (see above). Gives the media lines to answer as rejected:
    // a video line with nothing this engine can send while it has video to send.
    QCoro::Task<std::vector<int>> follow(const SdpSession& offer);
    // Each sender's tee with the payload number it sends now.
    std::vector<std::pair<GstElement*, int>> payloads() const;
    // The next video frame is a key frame.
    void requestKeyFrame();
    // An element of the shared screen's input.
    bool isInScreen(GstObject* object) const;
    // Drops the references; the pipeline was halted.
    void release();

private:
    static constexpr int kOwnOpus = 111;
    static constexpr int kOwnVp8 = 96;

    struct VideoInput {
        GstElement* bin = nullptr;
        GstPad* selectorPad = nullptr;
        GstPad* ghost = nullptr;
    };

    void buildVideoSender();
    GstElement* addEncoder(const SendFormat& format);
    QCoro::Task<void> useVideoFormat(SendFormat format);
    VideoInput attachInput(GstElement* source);
    void detachInput(const VideoInput& input);
    int cameraCount() const;
    QString cameraFragment() const;
    GstElement* cameraBin(const QString& source);
    bool isCameraOff() const;
    QString screenFragment(const std::optional<QString>& sourceId) const;

    GstCallPipeline& pipeline_;
    GstSources sources_;
    GstElement* audioBin_ = nullptr;
    GstElement* videoBin_ = nullptr;    // the inputs' selector, before the encoder
    GstElement* encoderBin_ = nullptr;  // the video encoder and payloader
    GstElement* audioOut_ = nullptr;
    GstElement* videoOut_ = nullptr;
    GstElement* mic_ = nullptr;
    GstElement* audioCaps_ = nullptr;  // the audio payloader's caps, for the payload number
    int audioPayload_ = kOwnOpus;
    SendFormat videoFormat_{SendFormat::Codec::vp8, kOwnVp8, {}};
    GstElement* camera_ = nullptr;    // the current camera's valve
    GstElement* selector_ = nullptr;  // camera or screen, before the encoder
    GstElement* encoder_ = nullptr;
    VideoInput cameraInput_;
    VideoInput screenInput_;
    int cameraIndex_ = 0;
};

}  // namespace orbelin::calls
