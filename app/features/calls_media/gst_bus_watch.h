#pragma once

#include <QtCore/QObject>

#include <functional>
#include <memory>

struct _GstElement;
struct _GstObject;

namespace orbelin::calls {

// The bus of one call pipeline. Every message is taken on the thread that posts it, so
// nothing piles up in the bus over a long call; errors and warnings are logged once per
// element (its name and the error's domain and code, never the message, which may carry
// addresses or descriptions), and each error is handed to the context's thread with the
// element that posted it. Remove it only after the pipeline went to NULL.
class GstBusWatch {
public:
    using OnError = std::function<void(_GstObject* source)>;

    GstBusWatch(_GstElement* pipeline, QObject* context, OnError onError);
    ~GstBusWatch();
    GstBusWatch(const GstBusWatch&) = delete;
    GstBusWatch& operator=(const GstBusWatch&) = delete;

    struct State;

private:
    _GstElement* pipeline_;
    std::shared_ptr<State> state_;
};

}  // namespace orbelin::calls
