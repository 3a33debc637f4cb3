/*
 * Handles a pipeline's bus messages in a sync handler on the posting threads and passes errors on
 * to the context's thread as queued calls. The watch, the handler and those calls share one State,
 * whose mutex guards the context and the set of logged keys. The destructor clears the context
 * before it removes the handler, so a message handled at that moment posts nothing more.
 */
#include "features/calls_media/gst_bus_watch.h"

#include "features/calls/calls_log.h"

#include <QtCore/QSet>

#include <gst/gst.h>

#include <mutex>

namespace orbelin::calls {

// onError is read without the lock: it is set before the handler is installed and not changed
// afterwards.
struct GstBusWatch::State {
    std::mutex mutex;
    QObject* context = nullptr;  // none once the watch goes
    OnError onError;
    QSet<QString> logged;  // "<kind> <element>"
};

namespace {

using WatchState = GstBusWatch::State;

// Logs the first error or warning of each element, with GStreamer's own account of it (a
// stopped stream says why); true for an error.
bool logOnce(WatchState& state, GstMessage* message) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    const bool isError = GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
    if (isError) {
        gst_message_parse_error(message, &error, &debug);
    } else {
        gst_message_parse_warning(message, &error, &debug);
    }
    const QString element = QString::fromUtf8(GST_OBJECT_NAME(GST_MESSAGE_SRC(message)));
    const QString kind = isError ? QStringLiteral("failed in") : QStringLiteral("warning from");
    const QString domain = error ? QString::fromUtf8(g_quark_to_string(error->domain)) : QString();
    const int code = error ? error->code : 0;
    const QString detail = debug ? QString::fromUtf8(debug).simplified() : QString();
    g_clear_error(&error);
    g_free(debug);
    bool first = false;
    {
        // Several streaming threads can arrive together, so the test and the insert share one
        // lock. The key holds the kind too: one element can log one warning and one error.
        std::lock_guard lock(state.mutex);
        first = !state.logged.contains(kind + element);
        state.logged.insert(kind + element);
    }
    if (first) {
        qCDebug(lcCalls).noquote() << QStringLiteral("call: media %1 %2 (%3 %4) %5")
                                          .arg(kind, element, domain)
                                          .arg(code)
                                          .arg(detail);
    }
    return isError;
}

GstBusSyncReply onMessage(GstBus*, GstMessage* message, gpointer data) {
    // This copy keeps the state alive to the end of the call, even if the destructor makes the bus
    // delete its own copy meanwhile.
    const std::shared_ptr<WatchState> shared = *static_cast<std::shared_ptr<WatchState>*>(data);
    WatchState& state = *shared;
    const GstMessageType type = GST_MESSAGE_TYPE(message);
    if ((type == GST_MESSAGE_ERROR || type == GST_MESSAGE_WARNING) && logOnce(state, message)) {
        // The message is released before the queued call runs, so the source needs a reference of
        // its own.
        std::shared_ptr<GstObject> source(GST_OBJECT(gst_object_ref(GST_MESSAGE_SRC(message))),
                                          [](GstObject* o) { gst_object_unref(o); });
        // Posting under the lock keeps the destructor from clearing the context between the test
        // and the post.
        std::lock_guard lock(state.mutex);
        if (state.context) {
            QMetaObject::invokeMethod(
                state.context, [shared, source] { shared->onError(source.get()); },
                Qt::QueuedConnection);
        }
    }
    // With GST_BUS_DROP the handler owns the message and has to release it.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

}  // namespace

GstBusWatch::GstBusWatch(GstElement* pipeline, QObject* context, OnError onError)
    : pipeline_(pipeline), state_(std::make_shared<State>()) {
    state_->context = context;
    state_->onError = std::move(onError);
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline_));
    gst_bus_set_sync_handler(
        bus, &onMessage, new std::shared_ptr<State>(state_),
        [](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); });
    gst_object_unref(bus);
}

GstBusWatch::~GstBusWatch() {
    {
        std::lock_guard lock(state_->mutex);
        state_->context = nullptr;  // a message being taken now hands nothing on
    }
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline_));
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
}

}  // namespace orbelin::calls
