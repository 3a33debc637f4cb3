/*
 * Draws the shared media section on its photos and files tabs, with an in-process server supplying
 * the content. Server, media cache and image loader are set up once and serve all the pictures,
 * while theme, page and grid are made anew for each. Photos are handed to the grid as ready items,
 * whereas the files are seeded on the server and loaded by the section. Each round ends by
 * cancelling its open work and clearing the server's faults, so that a stalled download does not
 * reach into the next picture.
 */
#include "shared_media_shots.h"

#include "features/chats/bubble/widgets/media_views.h"
#include "features/chats/shared_media/widgets/profile_media_grid.h"
#include "media/media_cache.h"
#include "media/media_image_loader.h"
#include "shared_media/shared_media_world.h"
#include "signed_in_shell.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/ui_scope.h"

#include <QtCore/QDeadlineTimer>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <cstdio>

namespace orbelin::gallery {

namespace {

using namespace orbelin::chats;

// A card-coloured page, as the section sits in group information.
class SectionPage : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The colour is looked up through this widget at each paint, so the page must be attached to a
    // scope to get the right theme.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), ui::colorsOf(this).surface);
    }
};

// Hidden tiles are left out, as their loading does not show in the picture. With no visible tiles,
// the section's own loading state decides alone.
bool settled(ProfileMediaGrid& grid) {
    for (const MediaTile* tile : grid.findChildren<MediaTile*>()) {
        if (tile->isVisibleTo(&grid) && tile->state() == MediaTile::State::loading) {
            return false;
        }
    }
    return !grid.section().loading();
}

}  // namespace

// Two tabs, two languages and two themes make a full run return 8.
int writeSharedMediaShots(const QString& outDir) {
    test::SharedMediaWorld world;
    devserver::ChatState& state = world.server().chats().state();
    std::vector<SharedMediaPair> items;
    const quint32 colours[] = {0x6869B6, 0x4DBF6A, 0xBB4B59, 0xE0A030,
                               0x3A8FB7, 0x8E5EA2, 0x2E7D6B, 0xC46A2B};
    for (int i = 0; i < 8; ++i) {
        devserver::SeedAttachment a;
        a.rgb = colours[i];
        // The third item becomes a video of 83 seconds, or 1:23; the others keep the default kind.
        if (i == 2) {
            a.kind = "VIDEO";
            a.durationMs = 83'000;
        }
        // The seeded record is turned into JSON for this user and parsed back, so the grid gets a
        // message in the form a client would read it. One attachment was seeded, which front()
        // below depends on.
        const auto& record = devserver::seedMediaMessage(state, world.bob, world.roomId, {a});
        const ChatMessage m =
            ChatMessage::fromJson(state.messageJson(record, world.api.userId), world.roomId);
        items.emplace_back(m, m.media.front());
    }
    // In bytes, 900 is less than 1 KiB, 1'536 is 1.5 KiB and 12'582'912 is exactly 12 MiB.
    const std::vector<std::pair<QString, qint64>> files = {
        {QStringLiteral("Quarterly report 2026.pdf"), 2'457'600},
        {QStringLiteral("Budget.xlsx"), 48'200},
        {QStringLiteral("Trip photos.zip"), 12'582'912},
        {QStringLiteral("Notes.txt"), 900},
        {QStringLiteral("Interview.m4a"), 3'300'000},
        {QStringLiteral("Slides.pptx"), 1'536}};
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Senders alternate: even positions, such as the report at 0, come from bob, and odd ones
        // from the signed-in user.
        world.seedFile(i % 2 ? world.api.userId : world.bob, files[i].first, files[i].second);
    }
    // Declared before the cache and the loader, so the folder is removed only after both are gone.
    QTemporaryDir cacheDir;
    media::MediaCache cache(media::MediaCacheConfig{},
                            media::MediaCacheFileSystem(QStringLiteral("orbelinMedia"),
                                                        [root = cacheDir.path()] { return root; }),
                            world.api.clock);
    media::MediaImageLoader loader(cache, world.storage);

    int written = 0;
    for (const bool dark : {false, true}) {
        for (const bool mongolian : {false, true}) {
            for (const bool filesTab : {false, true}) {
                ui::ThemeController theme(world.api.clock, dark);
                ui::UiScope scope(theme, textsFor(mongolian));
                SectionPage page;
                // The page counts as shown and gets its layout and paint events, but no window
                // appears on the screen.
                page.setAttribute(Qt::WA_DontShowOnScreen);
                page.resize(420, 620);
                scope.attach(&page);
                auto* column = new QVBoxLayout(&page);
                column->setContentsMargins(0, 0, 0, 0);
                ProfileMediaGridInputs inputs;
                inputs.section = world.deps();
                inputs.section.texts = {};
                inputs.section.showSnack = {};
                inputs.items = items;
                inputs.imageLoader = &loader;
                auto* grid = new ProfileMediaGrid(std::move(inputs), &page);
                column->addWidget(grid);
                column->addStretch();
                page.show();
                if (filesTab) {
                    // Chosen before the wait, so that the loading of the file list is waited for
                    // as well.
                    grid->section().selectTab(SharedMediaKind::file);
                }
                // After ten seconds the picture is taken as it stands, so a tile that never
                // finishes cannot hang the run.
                QDeadlineTimer deadline(10000);
                while (!settled(*grid) && !deadline.hasExpired()) {
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                }
                // The list may still be missing if the deadline ran out, and at(1) needs two
                // entries; otherwise the picture simply has no downloading row.
                if (filesTab && grid->section().files() && grid->section().files()->size() > 1) {
                    // One row downloading, as after a tap; the server holds the body back.
                    devserver::Fault stall;
                    stall.method = QStringLiteral("GET");
                    stall.path = QStringLiteral("/media-files/*");
                    stall.neverAnswer = true;
                    // Added once the list has settled, and before openFile() so that the download
                    // meets it from the start.
                    world.server().faults().add(stall);
                    grid->section().openFile(grid->section().files()->at(1));
                }
                for (int i = 0; i < 5; ++i) {
                    QApplication::processEvents();
                    // processEvents() does not carry out deleteLater() here, so pending deletions
                    // are sent by hand and replaced widgets are gone before the grab.
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                }
                const QString file =
                    QStringLiteral("%1/shared-media-%2-%3-%4.png")
                        .arg(outDir, filesTab ? QStringLiteral("files") : QStringLiteral("photos"),
                             mongolian ? QStringLiteral("mn") : QStringLiteral("en"),
                             dark ? QStringLiteral("dark") : QStringLiteral("light"));
                if (!page.grab().toImage().save(file)) {
                    std::fprintf(stderr, "not written: %s\n", qPrintable(file));
                    return -1;
                }
                std::printf("%s\n", qPrintable(file));
                ++written;
                // The stalled download gets no answer and would not end by itself, so it is
                // cancelled while the grid still exists. A cancelled token cannot be used again,
                // so a new one is in place before the next round calls world.deps().
                world.cancel->cancel(QStringLiteral("gallery page closed"));
                world.cancel = core::CancelToken::create();
                world.server().faults().clear();
            }
        }
    }
    return written;
}

}  // namespace orbelin::gallery
