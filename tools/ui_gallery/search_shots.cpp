/*
 * Takes pictures of the global search and of the new conversation sheet, each in a test harness of
 * its own that is seeded with the same friends, rooms and posts. The options fix theme, language
 * and window size, then the widget is shown, a wait holds until its rows are there, and the window
 * is saved. As no harness is used for two pictures, the waits can rely on exact numbers of
 * requests and rows.
 */
#include "search_shots.h"

#include "chats_search/search_harness.h"
#include "features/chats/search/widgets/global_search_page.h"
#include "features/chats/search/widgets/new_conversation_sheet.h"
#include "frame/routing/widgets/dialog_layer.h"
#include "ui/widgets/icon_button.h"

#include <QtGui/QImage>

#include <cstdio>

namespace orbelin::gallery {

namespace {

// Friends, rooms and posts that the query "an" finds in every section.
void seed(test::SearchHarness& h) {
    // The wait for the sheet expects six rows, one for each name, so the two must change together.
    // Later lines pick friends by position: 0 is Anand Bat and 2 is Angela Ruiz.
    const char* names[] = {"Anand Bat", "Oyuntsetseg", "Angela Ruiz",
                           "Ганзориг",  "Bayar",       "Tsetsegmaa Ankh"};
    std::vector<qint64> friends;
    for (const char* name : names) {
        friends.push_back(h.addFriend(QString::fromUtf8(name)));
    }
    const qint64 direct = h.chats().openDirect(h.me->userId, friends[0]);
    h.chats().post(friends[0], direct, QStringLiteral("See you at the station at 9"));
    const qint64 group =
        h.chats().createGroup(QStringLiteral("Anime club"), h.me->userId, {friends[2]});
    h.chats().post(friends[2], group, QStringLiteral("New episode tonight!"));
    // The query matches inside words here: "Khangai" contains "an", and so does "Planning" in the
    // next post.
    h.social().addPost(friends[0], QStringLiteral("Sunrise over the Khangai mountains, worth "
                                                  "every step of the climb in the cold"));
    h.social().addPost(friends[1], QStringLiteral("Planning a trip to Khuvsgul lake this summer"));
    // Two is the number of rooms made above, the direct one and the group.
    h.syncRooms(2);
}

bool save(QWidget& window, const QString& file) {
    if (!window.grab().toImage().save(file)) {
        std::fprintf(stderr, "not written: %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

}  // namespace

// Three pictures for each pair of theme and language make 12 in a full run.
int writeSearchShots(const QString& outDir) {
    int written = 0;
    for (const bool dark : {false, true}) {
        for (const bool mongolian : {false, true}) {
            const QString suffix =
                QStringLiteral("%1-%2.png")
                    .arg(mongolian ? QStringLiteral("mn") : QStringLiteral("en"),
                         dark ? QStringLiteral("dark") : QStringLiteral("light"));
            for (const bool wide : {false, true}) {
                test::SearchHarnessOptions options;
                options.dark = dark;
                options.mongolian = mongolian;
                options.size = wide ? QSize(1280, 800) : QSize(900, 700);
                // Made anew for each picture, because the wait below needs the count of feed
                // requests to start from nothing.
                test::SearchHarness h(options);
                seed(h);
                // Wide, the shell shows the page in its dialog panel over the app.
                auto* page = new chats::GlobalSearchPage(*h.container, h.navigator);
                if (wide) {
                    QWidget* below = h.show(new QWidget());
                    auto* layer = new frame::DialogLayer(page, frame::PageKind::adaptivePanel,
                                                         *h.world.clock, below);
                    // No layout manages the layer, so it is sized by hand to cover the widget
                    // below it.
                    layer->setGeometry(below->rect());
                    layer->show();
                    // The layer runs on the harness clock, so time is moved on here; twice the
                    // fade-in length puts the grab well past the end of the fade.
                    h.world.advance(frame::DialogLayer::kFadeIn * 2);
                } else {
                    h.show(page);
                }
                page->editor()->setText(QStringLiteral("an"));
                // A request alone would be too early, since its answer may not be drawn yet, so a
                // post row must exist too. The count must be exactly one: a second feed request
                // would keep this from being met.
                h.waitFor([&] {
                    return h.requests("GET", "/v1/feed") == 1 &&
                           !h.keys(QStringLiteral("searchPost-")).isEmpty();
                });
                test::SearchHarness::settle();
                const QString name = wide ? QStringLiteral("global-search-panel-")
                                          : QStringLiteral("global-search-page-");
                if (!save(*h.window, outDir + QLatin1Char('/') + name + suffix)) {
                    return -1;
                }
                ++written;
            }
            test::SearchHarnessOptions options;
            options.dark = dark;
            options.mongolian = mongolian;
            options.size = QSize(900, 700);
            test::SearchHarness h(options);
            seed(h);
            auto* host = h.show(new QWidget());
            chats::showNewConversationSheet(host, *h.container, h.navigator);
            h.waitFor([&] { return h.keys(QStringLiteral("newChat-")).size() == 6; });
            test::SearchHarness::settle();
            if (!save(*h.window, outDir + QStringLiteral("/new-chat-sheet-") + suffix)) {
                return -1;
            }
            ++written;
        }
    }
    return written;
}

}  // namespace orbelin::gallery
