// Message bubbles offscreen, by wall clock: 10,000 mixed messages (texts of every length,
// quotes, mentions, albums of 1 to 10 photos, videos, files, pending uploads, deleted rows)
// bound to a pool of recycled bubbles, each measured for the list's width and painted
// synchronously. The photos come from the in-process dev server through the one image
// cache: cold (empty cache folder and memory) and warm (everything cached and decoded).
// Counters: per-row p50, p99 and slowest time, the network fetches of the pass.
#include "core/api/api_client_options.h"
#include "core/api/http_client.h"
#include "core/base/clock.h"
#include "core/l10n/app_localizations.h"
#include "devserver/chat/media_seed.h"
#include "features/chats/bubble/bubble_images.h"
#include "features/chats/bubble/widgets/media_views.h"
#include "features/chats/bubble/widgets/message_bubble.h"
#include "media/media_cache.h"
#include "media/media_image_loader.h"
#include "support/dev_server_fixture.h"
#include "ui/theme/fonts.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/ui_scope.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QLoggingCategory>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace orbelin;
using namespace orbelin::chats;

namespace {

constexpr int kMessages = 10'000;
constexpr int kPool = 24;  // about a screen of rows and its margin
constexpr int kListWidth = 480;

struct Bench {
    test::DevServerFixture dev;
    core::SystemClock clock;
    core::HttpClient storage{storageOptions(), clock};
    ui::ThemeController theme{clock, false};
    ui::UiScope scope{theme, std::make_shared<core::EnglishTexts>()};
    QWidget window;
    std::vector<ChatMessage> messages;
    std::vector<ChatMessage> media;  // the distinct media messages the rows are drawn from
    qint64 roomId = dev.server().chats().createGroup(QStringLiteral("Bench"), 1, {2});

    static core::HttpClientOptions storageOptions() {
        core::HttpClientOptions options = core::storageClientOptions();
        options.caCertificates =
            core::readCaCertificates(test::DevServerFixture::caCertificatePath());
        return options;
    }

    Bench() {
        scope.attach(&window);
        window.resize(kListWidth, 800);
        window.show();
        devserver::ChatState& state = dev.server().chats().state();
        // A pool of photo messages (1 to 10 items), videos and files to draw from.
        for (int i = 0; i < 60; ++i) {
            std::vector<devserver::SeedAttachment> items;
            const int count = 1 + i % 10;
            for (int k = 0; k < count; ++k) {
                devserver::SeedAttachment a;
                a.rgb = 0x204060u + static_cast<quint32>(i * 0x030507 + k * 0x100);
                if (i % 7 == 3) {
                    a.kind = "VIDEO";
                    a.durationMs = 12'000 + i * 1000;
                }
                items.push_back(a);
            }
            if (i % 9 == 5) {
                devserver::SeedAttachment file{"FILE"};
                file.name = QStringLiteral("report-%1.pdf").arg(i);
                items = {file};
            }
            const auto& record = devserver::seedMediaMessage(
                state, 2, roomId, items,
                i % 2 ? std::optional<QString>(QStringLiteral("caption %1").arg(i)) : std::nullopt);
            media.push_back(ChatMessage::fromJson(state.messageJson(record, 1), roomId));
        }
        static const QString word = QStringLiteral("message ");
        for (int i = 0; i < kMessages; ++i) {
            ChatMessage m;
            if (i % 6 == 0) {
                m = media[static_cast<std::size_t>(i / 6) % media.size()];
            } else {
                m.text = word.repeated(1 + (i * 7919) % 97);
                m.id = QStringLiteral("t%1").arg(i);
                m.seq = i;
            }
            m.clientId = QStringLiteral("c%1").arg(i);
            m.senderId = i % 3 == 0 ? 1 : 2 + i % 4;
            m.createdAt = core::Timestamp::now();
            if (i % 17 == 0) {
                ReplyPreview reply;
                reply.id = QStringLiteral("r%1").arg(i);
                reply.text = QStringLiteral("the quoted message %1").arg(i);
                m.replyTo = reply;
            }
            if (i % 23 == 0) {
                m.deleted = true;
            }
            if (i % 31 == 0) {
                m.status = MessageStatus::pending;
                m.id.reset();
                m.seq.reset();
            }
            if (i % 13 == 0) {
                m.editedAt = m.createdAt;
            }
            messages.push_back(std::move(m));
        }
    }

    MessageBubbleInputs inputsOf(int i) const {
        MessageBubbleInputs in;
        in.message = messages[static_cast<std::size_t>(i)];
        in.key = in.message.clientId;
        in.mine = in.message.senderId == 1;
        in.read = in.mine && i % 2 == 0;
        in.groupOther = !in.mine;
        if (!in.mine && i % 4 == 1) {
            in.senderName = QStringLiteral("Member %1").arg(in.message.senderId);
        }
        if (in.message.replyTo && !in.message.deleted) {
            in.quote = ReplyQuote{*in.message.replyTo, QStringLiteral("Ann"), [] {
                                  }};
        }
        if (i % 19 == 0) {
            in.mentionLabels = {QStringLiteral("Ann"), QStringLiteral("all")};
            in.message.text =
                QStringLiteral("@Ann look at this, @all ") + in.message.text.value_or(QString());
        }
        in.onLongPress = [] {
        };
        in.onSwipeReply = [] {
        };
        in.onOpenMedia = [](int) {
        };
        return in;
    }

    int fetches() {
        return dev.server().requests().count(QStringLiteral("GET"),
                                             QStringLiteral("/media-files/*"));
    }
};

std::unique_ptr<Bench> theBench;

Bench& bench() {
    return *theBench;
}

// Every distinct photo on its own bubble until its tiles have loaded (or failed): the
// cache folder and the decoded pictures then hold them all. The pool's own messages are
// bound, not the rows: a row may be deleted or pending and show none of its photos.
void fillCache(BubbleContext context) {
    Bench& b = bench();
    // A few bubbles at a time, so that no fetch waits behind hundreds of others.
    for (int first = 0; first < 60; first += 4) {
        std::vector<std::unique_ptr<MessageBubble>> bubbles;
        for (int k = first; k < first + 4; ++k) {
            bubbles.push_back(std::make_unique<MessageBubble>(context, &b.window));
            MessageBubbleInputs in = b.inputsOf(k * 6);
            in.message = b.media[static_cast<std::size_t>(k)];
            in.message.clientId = QStringLiteral("fill%1").arg(k);
            in.quote.reset();
            bubbles.back()->bind(in);
            bubbles.back()->resize(kListWidth, bubbles.back()->heightForWidth(kListWidth));
            bubbles.back()->show();
        }
        const auto loading = [&] {
            for (const auto& bubble : bubbles) {
                for (const MediaTile* tile : bubble->findChildren<MediaTile*>()) {
                    if (tile->isVisibleTo(bubble.get()) &&
                        tile->state() == MediaTile::State::loading) {
                        return true;
                    }
                }
            }
            return false;
        };
        QElapsedTimer wait;
        wait.start();
        QApplication::processEvents();
        while (loading() && wait.elapsed() < 60'000) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }
}

// One pass over every message on recycled bubbles; per-row times in ms.
std::vector<double> pass(BubbleContext context, QImage& canvas) {
    Bench& b = bench();
    std::vector<std::unique_ptr<MessageBubble>> pool;
    for (int i = 0; i < kPool; ++i) {
        pool.push_back(std::make_unique<MessageBubble>(context, &b.window));
        pool.back()->show();
    }
    std::vector<double> ms;
    ms.reserve(kMessages);
    QElapsedTimer timer;
    for (int i = 0; i < kMessages; ++i) {
        MessageBubble& bubble = *pool[static_cast<std::size_t>(i % kPool)];
        timer.start();
        bubble.bind(b.inputsOf(i));
        const int height = bubble.heightForWidth(kListWidth);
        bubble.resize(kListWidth, height);
        canvas.fill(Qt::transparent);
        bubble.render(&canvas, QPoint(),
                      QRegion(0, 0, kListWidth, std::min(height, canvas.height())));
        ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        if (i % kPool == 0) {
            QApplication::processEvents();  // loads finishing, as between frames
        }
    }
    return ms;
}

void report(benchmark::State& state, std::vector<double>& ms, int fetches) {
    std::sort(ms.begin(), ms.end());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
    state.counters["max_ms"] = ms.back();
    state.counters["fetches"] = fetches;
}

void bindHeightPaint(benchmark::State& state) {
    Bench& b = bench();
    const bool warm = state.range(0) == 1;
    QImage canvas(kListWidth, 1200, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("cache"));
        media::MediaCache cache(
            media::MediaCacheConfig{},
            media::MediaCacheFileSystem(QStringLiteral("orbelinMedia"), [root] { return root; }),
            b.clock);
        media::MediaImageLoader loader(cache, b.storage);
        BubbleImages images(loader, 1000);
        BubbleDiagnostics diagnostics;
        const BubbleContext context{&images, nullptr, &diagnostics};
        if (warm) {
            fillCache(context);
        }
        const int before = b.fetches();
        state.ResumeTiming();
        std::vector<double> ms = pass(context, canvas);
        state.PauseTiming();
        report(state, ms, b.fetches() - before);
        // Loads still running finish while the objects they use still stand.
        QElapsedTimer drain;
        drain.start();
        while (drain.elapsed() < 2000) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(bindHeightPaint)
    ->Arg(0)
    ->Name("bindHeightPaint/cold")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(bindHeightPaint)
    ->Arg(1)
    ->Name("bindHeightPaint/warm")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("orbelin.*=false"));
    ui::registerAppFonts();
    theBench = std::make_unique<Bench>();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theBench.reset();
    return 0;
}
