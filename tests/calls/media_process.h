/*
 * Runs call media in a child process and makes it look local to the parent. A step on a parent
 * link becomes a request with an id; the child runs it on its real link and replies with the same
 * id, which wakes the waiting coroutine. Lines with an event instead carry candidates, states,
 * losses and counts to the link that opened last. The child reports ready before the parent sends
 * anything, and "open" has to come before the other steps. When the process ends, waiting requests
 * fail and new ones are refused.
 */
#pragma once

// One engine's media in a process of its own, so a test can kill it or put it in another
// network namespace. The child runs a real GstCallMedia and its link; the parent drives it
// through ProcessCallMedia, a CallMedia whose links forward each step as a JSON line on the
// child's stdin and take the reply, the candidates, the link states and the decoded media's
// counts from its stdout. The controller stays in the parent with its chat socket.
#include "../support/async_test.h"
#include "core/base/async/one_shot.h"
#include "core/base/json.h"
#include "core/base/state_error.h"
#include "features/calls/link/call_media.h"
#include "features/calls_media/gst_media.h"
#include "glib_criticals.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTimer>

#include <gst/gst.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <stdexcept>

namespace orbelin::test {

inline core::Json iceJson(const calls::IceConfig& ice) {
    core::Json urls = core::Json::array();
    for (const QString& url : ice.urls) {
        urls.push_back(url.toStdString());
    }
    return core::Json{{"urls", urls},
                      {"username", ice.username.toStdString()},
                      {"credential", ice.credential.toStdString()},
                      {"policy", ice.relayOnly ? "relay" : "all"}};
}

// Settings that do not parse become default ones, so the child goes on with those and the parent
// gets no error for them.
inline calls::IceConfig iceOf(const core::Json& json) {
    return calls::IceConfig::fromJson(json).value_or(calls::IceConfig{});
}

// The parent's end: the process and its requests.
class MediaProcess {
public:
    // `prefix` runs the child under another program (ip netns exec <name>).
    explicit MediaProcess(int pattern, QStringList prefix = {}) {
        // This program again: the test program's first argument picks the test.
        const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        // The path is resolved in the parent: passed on as /proc/self/exe under a prefix, it would
        // name the prefix program instead of this one.
        QStringList arguments = prefix;
        arguments << self << QStringLiteral("tst_call_lost_peer") << QStringLiteral("--media-child")
                  << QString::number(pattern);
        // The first word is the program and the rest its arguments: with the prefix "ip netns exec
        // n1", "ip" is run and this program's path becomes its fourth argument. Without a prefix,
        // this program is run directly.
        process_.setProgram(arguments.takeFirst());
        process_.setArguments(arguments);
        // The child's log and GLib criticals show up in the test's own error output. Its stdout
        // stays apart, since readLines parses each line of it as JSON.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { readLines(); });
        QObject::connect(&process_, &QProcess::finished, [this] { failAll(); });
        process_.start();
        // A child that ends early also stops the wait, through gone_, so ready_ is checked once
        // more before the process counts as started.
        if (!pumpUntil([this] { return ready_ || gone_; }, 20000) || !ready_) {
            throw std::runtime_error("media process did not start");
        }
    }
    ~MediaProcess() {
        // Waiting for the end can still read output, and that must not reach a link any more.
        onEvent = nullptr;
        kill();
    }
    MediaProcess(const MediaProcess&) = delete;
    MediaProcess& operator=(const MediaProcess&) = delete;

    // SIGKILL: nothing of the child runs after it.
    void kill() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
        // Usually the finished signal has done this already; a second run finds the map empty and
        // changes nothing.
        failAll();
    }
    bool isGone() const { return gone_; }

    // Sends one step and waits for its reply. The first request, "open" for a video call, goes out
    // with id 1, and the reply with id 1 brings "ok" and a value, or "error" and a text that is
    // thrown here as StateError.
    QCoro::Task<core::Json> request(const char* op, core::Json args = core::Json::object()) {
        if (gone_) {
            throw core::StateError(QStringLiteral("media process gone"));
        }
        const qint64 id = nextId_++;
        core::OneShot<core::Json> reply;
        // Registered before the write, so the reply finds its entry. The map's copy and the local
        // one stand for the same reply: readLines sets the copy, and the await here wakes.
        pending_.emplace(id, reply);
        args["id"] = id;
        args["op"] = op;
        process_.write(QByteArray::fromStdString(args.dump()) + '\n');
        co_return co_await reply;
    }

    // The events of the child's link, to the link that opened it last.
    std::function<void(const core::Json&)> onEvent;
    // Compared but never dereferenced, so it may outlive the link it points to.
    const void* eventsOwner = nullptr;

private:
    void readLines() {
        buffer_.append(process_.readAllStandardOutput());
        // One read may end in the middle of a line. From a ready line followed by the start of a
        // reply, the first is handled and the rest waits in buffer_ for the next read.
        for (qsizetype end = buffer_.indexOf('\n'); end >= 0; end = buffer_.indexOf('\n')) {
            const core::Json line = core::Json::parse(buffer_.left(end).toStdString());
            buffer_.remove(0, end + 1);
            if (line.contains("ready")) {
                ready_ = true;
            } else if (line.contains("event")) {
                if (onEvent) {
                    onEvent(line);
                }
            } else if (const auto it = pending_.find(line.value("id", qint64{0}));
                       it != pending_.end()) {
                // Taken out of the map before it is set: that may resume a coroutine whose next
                // request changes pending_.
                core::OneShot<core::Json> reply = it->second;
                pending_.erase(it);
                if (line.contains("error")) {
                    reply.setError(std::make_exception_ptr(core::StateError(
                        QString::fromStdString(line["error"].get<std::string>()))));
                } else {
                    reply.setValue(line["ok"]);
                }
            }
        }
    }
    // gone_ is set first, so a coroutine woken here that asks again gets an error instead of
    // waiting for ever. The map is emptied before the loop, so woken code cannot change what is
    // being walked.
    void failAll() {
        gone_ = true;
        auto pending = std::exchange(pending_, {});
        for (auto& [id, reply] : pending) {
            reply.setError(
                std::make_exception_ptr(core::StateError(QStringLiteral("media process gone"))));
        }
    }

    QProcess process_;
    QByteArray buffer_;
    bool ready_ = false;
    bool gone_ = false;
    // Starts at 1 because readLines takes a line without an id as id 0, which then matches no
    // request.
    qint64 nextId_ = 1;
    std::map<qint64, core::OneShot<core::Json>> pending_;
};

// A link whose engine is the child's; the base class keeps its candidate queue and states.
class ProcessPeerLink final : public calls::CallPeerLink {
public:
    ProcessPeerLink(MediaProcess& process, bool video, bool hasVideo)
        : CallPeerLink(video), process_(process), hasVideo_(hasVideo) {
        process_.eventsOwner = this;
        process_.onEvent = [this](const core::Json& e) {
            const std::string kind = e["event"].get<std::string>();
            if (kind == "candidate") {
                emitCandidate(e["candidate"]);
            } else if (kind == "linkState") {
                // Enum values travel as plain numbers, which agree because both ends are the same
                // program.
                emitLinkState(static_cast<calls::CallLink>(e["state"].get<int>()));
            } else if (kind == "mediaLost") {
                emitMediaLost(static_cast<calls::MediaLoss>(e["loss"].get<int>()));
            } else if (kind == "stats") {
                stats_.videoFrames = e["videoFrames"].get<int>();
                stats_.audioPeakDb = e["audioPeakDb"].get<double>();
            }
        };
    }
    // If link B was opened after link A, destroying A must leave B's handler in place; the owner
    // check sees to that.
    ~ProcessPeerLink() override {
        if (process_.eventsOwner == this) {
            process_.onEvent = nullptr;
        }
    }

    // The far side's media as the child decoded it, a few times a second.
    const calls::RemoteMediaStats& stats() const { return stats_; }

    QCoro::Task<void> createPeer(calls::IceConfig ice) override {
        co_await process_.request("createPeer", {{"ice", iceJson(ice)}});
    }
    QCoro::Task<core::Json> createOffer(bool iceRestart) override {
        co_return co_await process_.request("createOffer", {{"restart", iceRestart}});
    }
    QCoro::Task<void> setIceConfig(calls::IceConfig ice) override {
        co_await process_.request("setIce", {{"ice", iceJson(ice)}});
    }
    QCoro::Task<void> ensureVideoTransceiver() override {
        co_await process_.request("ensureVideo");
    }
    QCoro::Task<void> setMicMuted(bool muted) override {
        co_await process_.request("mic", {{"muted", muted}});
    }
    QCoro::Task<void> setCameraEnabled(bool enabled) override {
        co_await process_.request("camera", {{"enabled", enabled}});
    }
    QCoro::Task<void> switchCamera() override { co_await process_.request("switchCamera"); }
    bool hasLocalVideoTrack() const override { return hasVideo_; }
    // Without a co_await or co_return this is a plain function, so the error is thrown at the call
    // and not when the task is awaited.
    QCoro::Task<bool> startScreenCapture(std::optional<QString>) override {
        throw core::StateError(QStringLiteral("no screen in the media process"));
    }
    QCoro::Task<void> stopScreenCapture() override { co_return; }

protected:
    // For an offer the child only stores it and replies at once; what is wrong with it shows up in
    // createAnswer.
    QCoro::Task<void> setRemoteDescription(calls::SessionDescription description) override {
        co_await process_.request("setRemote", {{"description", description.toJson()}});
    }
    QCoro::Task<core::Json> createAnswer() override {
        co_return co_await process_.request("createAnswer");
    }
    QCoro::Task<void> applyCandidate(calls::IceCandidate candidate) override {
        co_await process_.request("candidate", {{"candidate", candidate.toJson()}});
    }
    // A request to a dead child would throw, so closing a link after kill() skips it and succeeds.
    QCoro::Task<void> teardown() override {
        if (!process_.isGone()) {
            co_await process_.request("close");
        }
    }

private:
    MediaProcess& process_;
    bool hasVideo_;
    calls::RemoteMediaStats stats_;
};

class ProcessCallMedia final : public calls::CallMedia {
public:
    explicit ProcessCallMedia(MediaProcess& process) : process_(process) {}
    // The child closes its previous link before it opens this one, so an older link object in the
    // parent no longer has an engine of its own.
    QCoro::Task<std::unique_ptr<calls::CallPeerLink>> openLink(bool video) override {
        const core::Json opened = co_await process_.request("open", {{"video", video}});
        co_return std::make_unique<ProcessPeerLink>(process_, video,
                                                    opened["hasVideo"].get<bool>());
    }
    QCoro::Task<void> setSpeakerphone(bool) override { co_return; }

private:
    MediaProcess& process_;
};

// The child's end: one GstCallMedia, its current link, and the lines on stdin and stdout.
class MediaChild {
public:
    explicit MediaChild(int pattern) : media_(calls::GstSources::testPattern(pattern)) {
        QObject::connect(&input_, &QSocketNotifier::activated, [this] { readLines(); });
        stats_.callOnTimeout([this] {
            if (link_) {
                const calls::RemoteMediaStats s = calls::remoteMediaStats(*link_);
                send({{"event", "stats"},
                      {"videoFrames", s.videoFrames},
                      {"audioPeakDb", s.audioPeakDb}});
            }
        });
        stats_.start(100);
        // Sent last, once the input and the timer are connected. Requests are handled when the
        // event loop runs.
        send({{"ready", true}});
    }

private:
    static void send(const core::Json& line) {
        const std::string text = line.dump() + '\n';
        // A write may take only part of the line: if 60 of 100 bytes went out, the next round
        // sends the 40 from offset 60.
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
            if (n <= 0) {
                std::_Exit(1);  // the parent is gone
            }
            done += static_cast<std::size_t>(n);
        }
    }
    void readLines() {
        char chunk[65536];
        // One read for each activation takes what is there; a second could block the event loop.
        // The notifier fires again if more is waiting.
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            std::_Exit(0);  // the parent is gone
        }
        buffer_.append(chunk, n);
        for (qsizetype end = buffer_.indexOf('\n'); end >= 0; end = buffer_.indexOf('\n')) {
            const core::Json request = core::Json::parse(buffer_.left(end).toStdString());
            buffer_.remove(0, end + 1);
            // Each request is a task of its own, so a later one can start while an earlier one
            // still waits. Replies may therefore come in another order, which the ids allow.
            startTask(answer(request));
        }
    }
    QCoro::Task<void> answer(core::Json request) {
        const qint64 id = request["id"].get<qint64>();
        try {
            send({{"id", id}, {"ok", co_await run(request)}});
        } catch (const std::exception& e) {
            send({{"id", id}, {"error", e.what()}});
        }
    }
    // Runs one step on the link and returns the reply's value. Steps without a result return an
    // empty object, and an exception becomes the error reply in answer().
    QCoro::Task<core::Json> run(core::Json r) {
        const std::string op = r["op"].get<std::string>();
        if (op == "open") {
            if (link_) {
                co_await link_->close();
            }
            link_ = co_await media_.openLink(r["video"].get<bool>());
            calls::CallPeerLink* link = link_.get();
            // These connections end with the link, so a link replaced by a later "open" sends no
            // more events.
            QObject::connect(link, &calls::CallPeerLink::candidate, [](const core::Json& c) {
                send({{"event", "candidate"}, {"candidate", c}});
            });
            QObject::connect(link, &calls::CallPeerLink::linkState, [](calls::CallLink s) {
                send({{"event", "linkState"}, {"state", static_cast<int>(s)}});
            });
            QObject::connect(link, &calls::CallPeerLink::mediaLost, [](calls::MediaLoss l) {
                send({{"event", "mediaLost"}, {"loss", static_cast<int>(l)}});
            });
            co_return core::Json{{"hasVideo", link->hasLocalVideoTrack()}};
        }
        if (!link_) {
            throw core::StateError(QStringLiteral("no link"));
        }
        if (op == "createPeer") {
            co_await link_->createPeer(iceOf(r["ice"]));
        } else if (op == "setIce") {
            co_await link_->setIceConfig(iceOf(r["ice"]));
        } else if (op == "createOffer") {
            co_return co_await link_->createOffer(r["restart"].get<bool>());
        } else if (op == "setRemote") {
            // An offer is set with the answer it gets: the link's public steps pair them.
            const core::Json description = r["description"];
            if (description.value("type", "") == "offer") {
                offer_ = description;
            } else {
                co_await link_->acceptAnswer(description);
            }
        } else if (op == "createAnswer") {
            // The offer must have come through "setRemote" before. It is taken out here, so it
            // cannot be answered a second time.
            co_return co_await link_->acceptOffer(std::exchange(offer_, nullptr));
        } else if (op == "candidate") {
            co_await link_->addRemoteCandidate(r["candidate"]);
        } else if (op == "ensureVideo") {
            co_await link_->ensureVideoTransceiver();
        } else if (op == "mic") {
            co_await link_->setMicMuted(r["muted"].get<bool>());
        } else if (op == "camera") {
            co_await link_->setCameraEnabled(r["enabled"].get<bool>());
        } else if (op == "switchCamera") {
            co_await link_->switchCamera();
        } else if (op == "close") {
            co_await link_->close();
        }
        co_return core::Json::object();
    }

    // Declared before link_, so the link is destroyed first and the media it came from after it.
    calls::GstCallMedia media_;
    std::unique_ptr<calls::CallPeerLink> link_;
    core::Json offer_;
    QSocketNotifier input_{STDIN_FILENO, QSocketNotifier::Read};
    QTimer stats_;
    QByteArray buffer_;
};

// The child's main, reached through the test's own main: `--media-child <pattern>`.
inline int runMediaChild(int argc, char** argv) {
    // The application comes first because the notifier and the timer need it, and GStreamer is
    // initialised before the media is made. The log handler is in place before the first element
    // exists.
    QCoreApplication app(argc, argv);
    gst_init(nullptr, nullptr);
    stopOnGLibCriticals();
    MediaChild child(argc > 2 ? std::atoi(argv[2]) : 0);
    return QCoreApplication::exec();
}

}  // namespace orbelin::test
