/*
 * Renders sample chat bubbles into PNG files: five sets of rows, each in two languages and two
 * themes, which makes 20 images. Helper functions build the rows as plain bubble inputs, some from
 * messages seeded on an in-process server and some written by hand. writeBubbleShots binds each
 * row to a bubble, places it by hand on an off-screen page, runs the event loop until the media
 * tiles stop loading, and grabs the page. Server, cache and loader are shared by all the images,
 * while theme, text scope and page are made anew as the loops advance.
 */
#include "bubble_shots.h"

#include "core/api/api_client_options.h"
#include "core/api/http_client.h"
#include "core/base/clock.h"
#include "devserver/chat/media_seed.h"
#include "features/chats/bubble/bubble_images.h"
#include "features/chats/bubble/widgets/media_views.h"
#include "features/chats/bubble/widgets/message_bubble.h"
#include "media/media_cache.h"
#include "media/media_image_loader.h"
#include "signed_in_shell.h"
#include "support/dev_server_fixture.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/ui_scope.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <functional>
#include <vector>

namespace orbelin::gallery {

namespace {

using namespace orbelin::chats;

// Three columns of this width take 1278 of the page's 1280 pixels. Changing it or the page width
// means checking the other.
constexpr int kColumnWidth = 426;

// A chat-coloured page holding bubbles in two columns, top to bottom.
class BubblePage : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The theme is looked up at each paint, so the page has to be attached to a UiScope before it
    // is shown or grabbed.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), ui::themeOf(this).palette.chatBackground);
    }
};

// The initializer of roomId calls into dev, so dev must stay declared above it. The messages keep
// pointing at this server for their media, so the object has to live until the last page is
// grabbed.
struct Seeded {
    test::DevServerFixture dev;
    qint64 roomId = dev.server().chats().createGroup(QStringLiteral("Gallery"), 1, {2, 3});
    std::vector<ChatMessage> albums;  // 1 to 10 photos
    ChatMessage video;
    ChatMessage videoNoThumb;
    ChatMessage file;

    Seeded() {
        devserver::ChatState& state = dev.server().chats().state();
        // Sends each record through its JSON form and the client's own parser, so the bubbles get
        // a message shaped as it would be after a download.
        const auto read = [&](const devserver::ChatMessageRecord& record) {
            return ChatMessage::fromJson(state.messageJson(record, 1), roomId);
        };
        const quint32 colours[] = {0x6869B6, 0x4DBF6A, 0xBB4B59, 0xE0A030, 0x3A8FB7,
                                   0x8E5EA2, 0x2E7D6B, 0xC46A2B, 0x5A6B7C, 0xA23E6E};
        for (int count = 1; count <= 10; ++count) {
            std::vector<devserver::SeedAttachment> items;
            for (int k = 0; k < count; ++k) {
                devserver::SeedAttachment a;
                // Shifting by count starts each album one colour further on, and as k stays below
                // 10 no colour repeats within an album. For count 3 the indexes are 3, 4, 5; for
                // count 10 they are 0 to 9.
                a.rgb = colours[(count + k) % 10];
                a.width = 800;
                a.height = 600;
                items.push_back(a);
            }
            // Only the albums of 1, 4, 7 and 10 photos get a caption; the rest have none. The
            // album of n photos lands at index n - 1, which albumRows relies on.
            albums.push_back(read(devserver::seedMediaMessage(
                state, 2, roomId, items,
                count % 3 == 1 ? std::optional<QString>(QStringLiteral("Photos %1").arg(count))
                               : std::nullopt)));
        }
        video = read(devserver::seedMediaMessage(state, 2, roomId,
                                                 {{"VIDEO", 640, 360, 0x3A8FB7, true, 83'000}}));
        videoNoThumb = read(
            devserver::seedMediaMessage(state, 2, roomId, {{"VIDEO", 640, 360, 0, false, 7'000}}));
        devserver::SeedAttachment report{"FILE"};
        report.name = QStringLiteral("Quarterly report 2026 (final version).pdf");
        report.fileSize = 2'457'600;
        file = read(devserver::seedMediaMessage(state, 2, roomId, {report}));
    }
};

// A delivered message with a fixed date and time, so that its timestamp does not depend on when
// the tool runs. The bare id becomes the client id, and the same text with an "m" in front becomes
// the message id.
ChatMessage message(const QString& id, const QString& text, qint64 sender = 2) {
    ChatMessage m;
    m.id = QStringLiteral("m") + id;
    m.seq = 1;
    m.clientId = id;
    m.senderId = sender;
    m.text = text;
    m.createdAt = core::Timestamp::fromQDateTime(QDateTime(QDate(2026, 3, 7), QTime(9, 41)));
    return m;
}

using Rows = std::vector<MessageBubbleInputs>;

MessageBubbleInputs row(ChatMessage m, bool mine = false) {
    MessageBubbleInputs in;
    in.mine = mine;
    in.message = std::move(m);
    // Reads the sender from in.message because m has already been moved from. Own messages are
    // forced to sender 1, and the others keep theirs, which is 2 by default.
    in.message.senderId = mine ? 1 : in.message.senderId;
    // The handlers do nothing but are set, so the bubble is bound with its actions present, as in
    // a chat.
    in.onLongPress = [] {
    };
    in.onSwipeReply = [] {
    };
    in.onOpenMedia = [](int) {
    };
    in.onOpenFile = [] {
    };
    return in;
}

Rows textRows(bool mongolian) {
    const auto pick = [mongolian](const char* en, const char* mn) {
        return QString::fromUtf8(mongolian ? mn : en);
    };
    Rows rows;
    rows.push_back(row(message(QStringLiteral("t1"), pick("Hi!", "Сайн уу!"))));
    rows.push_back(row(message(QStringLiteral("t2"),
                               pick("Here is the long version: we meet at nine at the north gate, "
                                    "bring the tickets, and if the weather turns we take the bus "
                                    "instead of walking across the park.",
                                    "Дэлгэрэнгүй: есөн цагт хойд хаалган дээр уулзъя, тасалбараа "
                                    "авчраарай, цаг агаар муудвал цэцэрлэгээр алхахын оронд "
                                    "автобусаар явна.")),
                       true));
    auto quoted = row(message(QStringLiteral("t3"), pick("Sounds good", "Тохирлоо")));
    ReplyPreview reply;
    reply.id = QStringLiteral("q1");
    reply.senderId = 1;
    reply.text =
        pick("Shall we meet at nine at the north gate?", "Есөн цагт хойд хаалган дээр уулзах уу?");
    // This quote has a tap handler, while the deleted one below gets an empty handler and no text.
    quoted.quote = ReplyQuote{reply, pick("You", "Та"), [] {
                              }};
    rows.push_back(quoted);
    auto gone = row(message(QStringLiteral("t4"), pick("What was that?", "Юу байсан бэ?")), true);
    ReplyPreview deleted;
    deleted.id = QStringLiteral("q2");
    deleted.deleted = true;
    gone.quote = ReplyQuote{deleted, QStringLiteral("Bat"), {}};
    rows.push_back(gone);
    auto mention =
        row(message(QStringLiteral("t5"), pick("@Ann Lee and @all: the plan changed",
                                               "@Ann Lee болон @all: төлөвлөгөө өөрчлөгдсөн")));
    // One label is the beginning of another. The text holds "@Ann Lee", so the picture shows
    // whether the longer label is the one highlighted.
    mention.mentionLabels = {QStringLiteral("Ann"), QStringLiteral("Ann Lee"),
                             QStringLiteral("all")};
    mention.groupOther = true;
    mention.senderName = QStringLiteral("Bat-Erdene");
    rows.push_back(mention);
    auto run =
        row(message(QStringLiteral("t6"), pick("Second message of the run", "Дараагийн мессеж")));
    // Marked like the row before it but without a sender name, which is how a later message in a
    // run differs from the first.
    run.groupOther = true;
    rows.push_back(run);
    auto forwarded =
        row(message(QStringLiteral("t7"), pick("Forwarded and edited", "Дамжуулж, засварласан")));
    forwarded.message.forwarded = true;
    forwarded.message.editedAt = forwarded.message.createdAt;
    rows.push_back(forwarded);
    auto removed = row(message(QStringLiteral("t8"), QString()), true);
    removed.message.deleted = true;
    rows.push_back(removed);
    // Covers the delivery states of an own message: pending, failed, sent, and sent with the read
    // flag set.
    for (const auto& [id, status, read] : std::vector<std::tuple<const char*, MessageStatus, bool>>{
             {"s1", MessageStatus::pending, false},
             {"s2", MessageStatus::failed, false},
             {"s3", MessageStatus::sent, false},
             {"s4", MessageStatus::sent, true}}) {
        auto mine = row(message(QString::fromLatin1(id), pick("My message", "Миний мессеж")), true);
        mine.message.status = status;
        mine.read = read;
        rows.push_back(mine);
    }
    auto highlighted =
        row(message(QStringLiteral("h1"), pick("The message jumped to", "Очсон мессеж")));
    highlighted.highlighted = true;
    rows.push_back(highlighted);
    return rows;
}

// Both ends are inclusive and must lie within 1 to 10, as the index is not checked. For 6 to 10 it
// takes elements 5 to 9, and the even counts 6, 8 and 10 are shown as own messages.
Rows albumRows(const Seeded& seeded, int from, int to) {
    Rows rows;
    for (int count = from; count <= to; ++count) {
        auto in = row(seeded.albums[static_cast<std::size_t>(count - 1)], count % 2 == 0);
        rows.push_back(in);
    }
    return rows;
}

// The photo must be the path of a picture already on disk, since the pending row shows it as a
// local upload.
Rows mediaRows(const Seeded& seeded, bool mongolian, const QString& photo) {
    Rows rows;
    rows.push_back(row(seeded.video));
    rows.push_back(row(seeded.videoNoThumb, true));
    rows.push_back(row(seeded.file));
    auto opening = row(seeded.file, true);
    opening.openingFile = true;
    rows.push_back(opening);
    auto pending = row(message(QStringLiteral("u1"), mongolian ? QStringLiteral("Илгээж байна")
                                                               : QStringLiteral("On its way")),
                       true);
    pending.message.status = MessageStatus::pending;
    // A message that has not reached the server has no id or sequence number yet, only its client
    // id.
    pending.message.id.reset();
    pending.message.seq.reset();
    PendingUpload image;
    image.attachment.kind = ChatMediaKind::image;
    image.attachment.path = photo;
    // Copied from the image, so the video upload shares its path and differs in kind and duration.
    PendingUpload video = image;
    video.attachment.kind = ChatMediaKind::video;
    video.attachment.durationMs = 12'000;
    pending.message.uploads = {image, video};
    pending.uploadProgress = 0.45;
    // Counted from the real current time, unlike the fixed message time, so anything drawn from it
    // can differ between runs.
    pending.uploadWait =
        UploadWait{core::Timestamp::now().plus(std::chrono::hours(30)), true, false};
    rows.push_back(pending);
    // Uses the album of two photos, so indexes 0 and 1 exist. Each photo is damaged differently:
    // the first loses both addresses, the second has size 0. The row holds its own copy, so the
    // seeded album stays intact.
    auto broken = row(seeded.albums[1]);
    broken.message.media[0].url.clear();
    broken.message.media[0].thumbUrl.reset();
    broken.message.media[1].size = 0;
    rows.push_back(broken);
    return rows;
}

Rows fallbackRows(bool mongolian) {
    Rows rows;
    auto poll = row(message(QStringLiteral("b1"), QStringLiteral("📊 Lunch?\n1. Noodles\n2. Soup")));
    poll.message.kind = MessageKind::poll;
    rows.push_back(poll);
    auto contact = row(message(QStringLiteral("b2"), QString()));
    contact.message.kind = MessageKind::contact;
    rows.push_back(contact);
    // No text and the default kind, whereas the contact row above is also empty but has a kind to
    // go by.
    auto empty = row(message(QStringLiteral("b3"), QString()), true);
    rows.push_back(empty);
    auto sticker = row(message(QStringLiteral("b4"), mongolian ? QStringLiteral("[Стикер]")
                                                               : QStringLiteral("[Sticker]")));
    sticker.message.kind = MessageKind::sticker;
    rows.push_back(sticker);
    return rows;
}

// Any state other than loading counts as settled, and hidden tiles are skipped. A page without
// tiles passes at once, so the text pages do not wait.
bool tilesSettled(QWidget* page) {
    for (const MediaTile* tile : page->findChildren<MediaTile*>()) {
        if (tile->isVisible() && tile->state() == MediaTile::State::loading) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Returns the number of images written, or -1 as soon as a file cannot be opened or saved. Images
// written before a failure stay in the directory. The locals build on one another (storage, cache,
// loader, images), so their order of declaration also keeps each alive for as long as the next one
// needs it.
int writeBubbleShots(const QString& outDir) {
    Seeded seeded;
    core::VirtualClock clock;
    core::HttpClientOptions options = core::storageClientOptions();
    // The media is served by the in-process server, so the storage client needs its certificate
    // authority to connect.
    options.caCertificates = core::readCaCertificates(test::DevServerFixture::caCertificatePath());
    core::HttpClient storage(options, clock);
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("cache"));
    media::MediaCache cache(
        media::MediaCacheConfig{},
        media::MediaCacheFileSystem(QStringLiteral("orbelinMedia"), [root] { return root; }),
        clock);
    media::MediaImageLoader loader(cache, storage);
    BubbleImages images(loader);
    BubbleDiagnostics diagnostics;
    const QString photo = dir.filePath(QStringLiteral("local.bmp"));
    {
        // The inner block closes the file, which flushes it, before any bubble reads the picture.
        QFile out(photo);
        if (!out.open(QIODevice::WriteOnly)) {
            return -1;
        }
        out.write(devserver::seedPictureBytes(400, 300, 0x8E5EA2));
    }
    // The flag selects the language. The album builders ignore it because their messages are
    // seeded once, yet those pages are still drawn in both languages for the texts the scope
    // supplies.
    const std::vector<std::pair<QString, std::function<Rows(bool)>>> pages{
        {QStringLiteral("texts"),
         [](bool mn) {
             return textRows(mn);
         }},
        {QStringLiteral("albums-1-5"),
         [&](bool) {
             return albumRows(seeded, 1, 5);
         }},
        {QStringLiteral("albums-6-10"),
         [&](bool) {
             return albumRows(seeded, 6, 10);
         }},
        {QStringLiteral("media"),
         [&](bool mn) {
             return mediaRows(seeded, mn, photo);
         }},
        {QStringLiteral("fallback"),
         [](bool mn) {
             return fallbackRows(mn);
         }},
    };
    int written = 0;
    for (const bool dark : {false, true}) {
        for (const bool mongolian : {false, true}) {
            ui::ThemeController theme(clock, dark);
            ui::UiScope scope(theme, textsFor(mongolian));
            for (const auto& [name, build] : pages) {
                BubblePage page;
                // Lets show() make the page and its children visible to Qt without opening a
                // window. tilesSettled depends on this, as it looks only at visible tiles.
                page.setAttribute(Qt::WA_DontShowOnScreen);
                page.resize(1280, 800);
                scope.attach(&page);
                int column = 0;
                int y = 8;
                for (const MessageBubbleInputs& in : build(mongolian)) {
                    // Owned by the page, so the bubbles are deleted with it at the end of each
                    // pass.
                    auto* bubble = new MessageBubble({&images, nullptr, &diagnostics}, &page);
                    bubble->bind(in);
                    // The height depends on the content, so it can only be asked for after bind().
                    const int h = bubble->heightForWidth(kColumnWidth);
                    // A bubble that would cross the bottom edge starts the next column. With y at
                    // 700 and a height of 120, 820 exceeds 800, so it goes to x 426, y 8. Column 2
                    // is the last, and whatever passes 800 there falls outside the picture.
                    if (y + h > 800 && column < 2) {
                        ++column;
                        y = 8;
                    }
                    bubble->setGeometry(column * kColumnWidth, y, kColumnWidth, h);
                    y += h;
                }
                page.show();
                // Loading advances only while events are processed, as no event loop runs here.
                // After ten seconds the page is grabbed as it stands, with the unfinished tiles
                // still in their loading state.
                QDeadlineTimer deadline(10000);
                while (!tilesSettled(&page) && !deadline.hasExpired()) {
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                }
                // One more pass handles events posted as the last tile settled, so they take
                // effect before the grab.
                QApplication::processEvents();
                // All four values go into a single arg() call, so a percent sign in the directory
                // name is not taken for a placeholder. One result is
                // bubbles-albums-1-5-mn-dark.png.
                const QString file =
                    QStringLiteral("%1/bubbles-%2-%3-%4.png")
                        .arg(outDir, name, mongolian ? QStringLiteral("mn") : QStringLiteral("en"),
                             dark ? QStringLiteral("dark") : QStringLiteral("light"));
                if (!page.grab().toImage().save(file)) {
                    std::fprintf(stderr, "not written: %s\n", qPrintable(file));
                    return -1;
                }
                std::printf("%s\n", qPrintable(file));
                ++written;
            }
        }
    }
    return written;
}

}  // namespace orbelin::gallery
