/*
 * Builds, runs and takes down the GStreamer pipeline of one call. Parts enter through addBin,
 * addSource and addTee, and the pipeline owns them from then on, so the returned pointers are
 * borrowed. Teardown runs halt() and then release(); both can be repeated, which lets the
 * destructor call them after an explicit stop.
 */
#include "features/calls_media/gst_call_pipeline.h"

#include "core/base/state_error.h"
#include "features/calls/calls_log.h"
#include "features/calls_media/gst_remote_media.h"
#include "features/calls_media/gst_webrtc_support.h"

#include <gst/gst.h>

#include <atomic>
#include <stdexcept>

namespace orbelin::calls {

namespace {

std::atomic<int> gLivePipelines{0};

}  // namespace

GstCallPipeline::GstCallPipeline(QObject* context, GstBusWatch::OnError onError) {
    ensureGst();
    pipeline_ = gst_pipeline_new(nullptr);
    ++gLivePipelines;
    remote_ = std::make_unique<GstRemoteMedia>(pipeline_);
    bus_ = std::make_unique<GstBusWatch>(pipeline_, context, std::move(onError));
}

GstCallPipeline::~GstCallPipeline() {
    halt();
    release();
}

// Looks through nested bins as well; after release() nothing is contained.
bool GstCallPipeline::contains(GstObject* object) const {
    return pipeline_ && gst_object_has_as_ancestor(object, GST_OBJECT(pipeline_));
}

GstElement* GstCallPipeline::addBin(const QString& description) {
    GError* error = nullptr;
    const QByteArray text = description.toUtf8();
    // TRUE turns the unlinked end pads into ghost pads named "src" and "sink", the names
    // linkStatic looks up.
    GstElement* bin = gst_parse_bin_from_description(text.constData(), TRUE, &error);
    if (!bin) {
        const QString message = gstError(error);
        // A refused device is told apart only by the error text: "Permission denied" matches once
        // lowercased.
        if (message.toLower().contains(QLatin1String("permission"))) {
            throw std::runtime_error("NotAllowedError: " + message.toStdString());
        }
        throw core::StateError(QStringLiteral("media not opened: ") + message);
    }
    gst_bin_add(GST_BIN(pipeline_), bin);
    return bin;
}

GstElement* GstCallPipeline::addSource(const QString& description) {
    GstElement* bin = addBin(description);
    gst_element_set_locked_state(bin, TRUE);
    return bin;
}

void GstCallPipeline::start(GstElement* source) {
    // Unlocking lets later pipeline state changes reach the source; the sync brings it to the
    // state the pipeline already has.
    gst_element_set_locked_state(source, FALSE);
    gst_element_sync_state_with_parent(source);
}

GstElement* GstCallPipeline::addTee(GstElement* from) {
    GstElement* tee = gst_element_factory_make("tee", nullptr);
    // Without this a tee with no connection yet would return not-linked upstream and stop the
    // source.
    g_object_set(tee, "allow-not-linked", TRUE, nullptr);
    gst_bin_add(GST_BIN(pipeline_), tee);
    linkStatic(from, tee);
    return tee;
}

bool GstCallPipeline::play() {
    // Async and no-preroll results, usual with live sources, count as success, so true does not
    // mean that media already flows.
    return gst_element_set_state(pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

void GstCallPipeline::halt() {
    if (pipeline_) {
        gst_element_set_state(pipeline_, GST_STATE_NULL);
    }
    // The watch fetches the bus through the raw pipeline pointer when destroyed, so it must go
    // before release() drops the pipeline.
    bus_.reset();
}

void GstCallPipeline::release() {
    // Also keeps a second call from lowering the live count twice.
    if (!pipeline_) {
        return;
    }
    remote_->release();  // they go with the pipeline
    gst_object_unref(pipeline_);
    pipeline_ = nullptr;
    --gLivePipelines;
}

int GstCallPipeline::live() {
    return gLivePipelines.load();
}

// Its state is locked first: a state change of the pipeline finishing on another thread
// (after an element went async) would otherwise start it again before it is removed, and it
// would then be freed with its streaming thread still running.
void GstCallPipeline::stopForRemoval(GstElement* element) {
    gst_element_set_locked_state(element, TRUE);
    gst_element_set_state(element, GST_STATE_NULL);
}

void GstCallPipeline::linkPads(GstPad* src, GstPad* sink) {
    // A failed link is only logged; the call goes on without that branch.
    if (gst_pad_link(src, sink) != GST_PAD_LINK_OK) {
        qCDebug(lcCalls) << "call: media branch not linked";
    }
}

void GstCallPipeline::linkStatic(GstElement* from, GstElement* to) {
    GstPad* src = gst_element_get_static_pad(from, "src");
    GstPad* sink = gst_element_get_static_pad(to, "sink");
    linkPads(src, sink);
    gst_object_unref(src);
    gst_object_unref(sink);
}

}  // namespace orbelin::calls
