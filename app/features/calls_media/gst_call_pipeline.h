#pragma once

#include "features/calls_media/gst_bus_watch.h"

#include <QtCore/QString>

#include <memory>

typedef struct _GstElement GstElement;
typedef struct _GstObject GstObject;
typedef struct _GstPad GstPad;

namespace orbelin::calls {

class GstRemoteMedia;

// The pipeline of one call: its bus, the far side's decoders, and the steps that add, link
// and take out its parts. Event loop only.
class GstCallPipeline {
public:
    // Errors of its elements reach `onError` on the context's thread.
    GstCallPipeline(QObject* context, GstBusWatch::OnError onError);
    ~GstCallPipeline();
    GstCallPipeline(const GstCallPipeline&) = delete;
    GstCallPipeline& operator=(const GstCallPipeline&) = delete;

    // None once stopped.
    GstElement* element() const { return pipeline_; }
    bool isRunning() const { return pipeline_ != nullptr; }
    bool contains(GstObject* object) const;
    // The far side's decoders and counts; they outlive the pipeline.
    GstRemoteMedia& remote() { return *remote_; }
    const GstRemoteMedia& remote() const { return *remote_; }

    // A bin from a launch fragment, in the pipeline; a missing element or a refused device
    // throws (the latter as "NotAllowedError: ...").
    GstElement* addBin(const QString& description);
    // The same for a source, held stopped until start(): a state change of the pipeline
    // finishing on another thread would start it before it is linked, and its first frame,
    // pushed nowhere, would stop it for good ("not-linked").
    GstElement* addSource(const QString& description);
    // A source added by addSource, linked now: it follows the pipeline's state from here.
    static void start(GstElement* source);
    // The tee after a sender's last element; each connection feeds from a pad of it.
    GstElement* addTee(GstElement* from);
    bool play();
    // To NULL and the bus gone; the owners of references drop them before release().
    void halt();
    // Lets go of the pipeline (its parts go with it).
    void release();

    // Pipelines made so far that were not released.
    static int live();
    // Stops an element that is about to leave the running pipeline (see the source).
    static void stopForRemoval(GstElement* element);
    static void linkPads(GstPad* src, GstPad* sink);
    static void linkStatic(GstElement* from, GstElement* to);

private:
    GstElement* pipeline_ = nullptr;
    std::unique_ptr<GstBusWatch> bus_;
    std::unique_ptr<GstRemoteMedia> remote_;
};

}  // namespace orbelin::calls
