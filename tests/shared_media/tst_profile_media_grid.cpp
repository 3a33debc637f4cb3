// The "Shared media" section's widgets offscreen over a real engine and the dev server:
// the header count, the tab selector, the file rows and the states of the files tab, in
// both languages.
#include "features/chats/bubble/widgets/media_views.h"
#include "features/chats/shared_media/widgets/profile_media_grid.h"
#include "shared_media_world.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/segmented_selector.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/ui_scope.h"

#include <QtTest/QtTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

using namespace orbelin;
using namespace orbelin::test;
using chats::ProfileMediaGrid;
using chats::SharedMediaKind;

namespace {

// Shows a real grid in a window over its own world and finds the grid's widgets by object name,
// the way the tests look at it.
struct GridHarness {
    explicit GridHarness(bool mongolian = false) {
        if (mongolian) {
            // The scope below is given the texts, so the language has to be chosen before it is
            // built.
            w.texts = std::make_shared<core::MongolianTexts>();
        }
        scope = std::make_unique<ui::UiScope>(theme, w.texts);
        window.resize(420, 800);
        scope->attach(&window);
        new QVBoxLayout(&window);
    }

    // Meant to be called once per harness: a second grid would join the first in the window, while
    // the lookups would search only the new one.
    ProfileMediaGrid& make(std::vector<chats::SharedMediaPair> items = {}) {
        chats::ProfileMediaGridInputs inputs;
        inputs.section = w.deps();
        inputs.items = std::move(items);
        inputs.onOpenMedia = [this](const chats::ChatMessage&, const chats::MediaItem& item) {
            openedMedia.append(item.id);
        };
        // The window owns the grid, so the plain pointer kept here is valid as long as the window
        // is.
        grid = new ProfileMediaGrid(std::move(inputs), &window);
        window.layout()->addWidget(grid);
        window.show();
        return *grid;
    }

    // Lets the merged change notification and the rebuild land.
    void settle() {
        // The first pass runs the queued notification and the rebuild. Widgets dropped with
        // deleteLater() are not removed by processEvents() here, so their deletion is sent
        // explicitly; otherwise a lookup could still find an old widget.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    template <typename T = QWidget>
    T* find(const QString& name) {
        // Hidden widgets are skipped, so null means "not shown", which the tests rely on to check
        // that something is absent. isVisibleTo() looks at visibility within the grid and doesn't
        // depend on the window being on screen.
        for (T* child : grid->findChildren<T*>(name)) {
            if (child->isVisibleTo(grid)) {
                return child;
            }
        }
        return nullptr;
    }
    // A missing label and an empty one both give an empty string; use find() to tell them apart.
    QString textOf(const QString& name) {
        auto* label = find<ui::TextLabel>(name);
        return label ? label->text() : QString();
    }
    QStringList labelTexts() {
        QStringList texts;
        for (auto* label : grid->findChildren<ui::TextLabel*>()) {
            if (label->isVisibleTo(grid)) {
                texts.append(label->text());
            }
        }
        return texts;
    }

    // The order of these members matters: they are destroyed in reverse, so the window and its
    // grid go before the scope, the theme and the world they use.
    SharedMediaWorld w;
    ui::ThemeController theme{w.api.clock, false};
    std::unique_ptr<ui::UiScope> scope;
    QWidget window;
    ProfileMediaGrid* grid = nullptr;
    QStringList openedMedia;
};

// The item is both inside the message and beside it, as the grid takes pairs. Id "p2" gives
// message "m-p2" and a tile named "media-p2".
chats::SharedMediaPair photo(const QString& id) {
    chats::ChatMessage m;
    m.id = QStringLiteral("m-") + id;
    chats::MediaItem item;
    item.id = id;
    item.kind = chats::ChatMediaKind::image;
    item.url = QStringLiteral("https://127.0.0.1:1/none");
    item.size = 10;
    m.media = {item};
    return {m, item};
}

}  // namespace

class TestProfileMediaGrid : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void mediaTab() {
        GridHarness h;
        ProfileMediaGrid& grid = h.make({photo(QStringLiteral("p1")), photo(QStringLiteral("p2"))});
        h.settle();
        QVERIFY(h.labelTexts().contains(QStringLiteral("Shared media")));
        QCOMPARE(h.textOf(QStringLiteral("sharedCount")), QStringLiteral("2"));
        QVERIFY(h.find(QStringLiteral("sharedTabs")));
        // The second tile is clicked, so a handler that reported the first item would be caught.
        auto* tile = h.find<chats::MediaTile>(QStringLiteral("media-p2"));
        QVERIFY(tile);
        QTest::mouseClick(tile, Qt::LeftButton);
        QCOMPARE(h.openedMedia, QStringList{QStringLiteral("p2")});

        grid.section().selectTab(SharedMediaKind::file);
        h.settle();
        QVERIFY(!h.find(QStringLiteral("sharedCount")));  // no count on the files tab
    }

    void emptyTexts_data() {
        QTest::addColumn<bool>("mongolian");
        QTest::addColumn<QString>("noMedia");
        QTest::addColumn<QString>("noFiles");
        QTest::newRow("en") << false << "No photos or videos yet"
                            << "No files yet";
        QTest::newRow("mn") << true << "Зураг, видео хараахан алга"
                            << "Файл хараахан алга";
    }
    void emptyTexts() {
        QFETCH(bool, mongolian);
        QFETCH(QString, noMedia);
        QFETCH(QString, noFiles);
        GridHarness h(mongolian);
        ProfileMediaGrid& grid = h.make();
        h.settle();
        QVERIFY(!h.find(QStringLiteral("sharedCount")));
        QCOMPARE(h.textOf(QStringLiteral("sharedMediaEmpty")), noMedia);
        grid.section().selectTab(SharedMediaKind::file);
        h.settle();
        // Has to be checked before the wait below, as the loading state lasts only until the page
        // arrives.
        QVERIFY(h.find(QStringLiteral("sharedFilesLoading")));
        QVERIFY(pumpUntil([&] { return !grid.section().loading(); }));
        h.settle();
        QCOMPARE(h.textOf(QStringLiteral("sharedFilesEmpty")), noFiles);
    }

    void fileRowsPagingAndRetry() {
        GridHarness h;
        // Files are named in seeding order, so doc50.pdf is the newest and heads the list. 51 of
        // them leave something to fetch after the first page.
        for (int i = 0; i < 51; ++i) {
            h.w.seedFile(h.w.bob, QStringLiteral("doc%1.pdf").arg(i));
        }
        ProfileMediaGrid& grid = h.make();
        grid.section().selectTab(SharedMediaKind::file);
        QVERIFY(pumpUntil([&] { return !grid.section().loading(); }));
        h.settle();
        // A copy, not a reference: the list grows when the next page loads, and this file is used
        // again at the end.
        const chats::SharedFile newest = grid.section().files()->front();
        QWidget* row = h.find(QStringLiteral("sharedFile-") + newest.media.id);
        QVERIFY(row);
        QVERIFY(h.labelTexts().contains(QStringLiteral("doc50.pdf")));
        auto* more = h.find<QAbstractButton>(QStringLiteral("sharedFilesMore"));
        QVERIFY(more && more->isEnabled());
        QCOMPARE(more->text(), QStringLiteral("Show more"));

        // Must be in place before the click that sends the request. The test never removes it yet
        // expects the retry to succeed, so it counts on one request using it up.
        devserver::Fault down;
        down.method = QStringLiteral("GET");
        down.path = QStringLiteral("/v1/chats/*/media");
        down.status = 503;
        h.w.server().faults().add(down);
        more->click();
        h.settle();
        // The button is looked up again because the rebuild may have replaced the widget behind
        // the earlier pointer. It is disabled while a page loads, so a second click can't ask for
        // that page again.
        QVERIFY(!h.find<QAbstractButton>(QStringLiteral("sharedFilesMore"))->isEnabled());
        QVERIFY(pumpUntil([&] { return !grid.section().loading(); }));
        h.settle();
        // After a failure the retry button takes the place of "Show more".
        QVERIFY(!h.find(QStringLiteral("sharedFilesMore")));
        QVERIFY(h.labelTexts().contains(QStringLiteral("Couldn't load the files")));
        h.find<QAbstractButton>(QStringLiteral("sharedFilesRetry"))->click();
        QVERIFY(pumpUntil([&] { return !grid.section().loading(); }));
        h.settle();
        // The retried page is added to the first one: nothing is lost or doubled by the failed
        // attempt.
        QCOMPARE(grid.section().files()->size(), std::size_t(51));
        QVERIFY(h.labelTexts().contains(QStringLiteral("doc0.pdf")));
        QVERIFY(!h.find(QStringLiteral("sharedFilesMore")));  // the last page has no cursor

        // A tap downloads (the row shows progress) and opens the file.
        devserver::Fault slow;
        // The seeded file has 3000 bytes, so it comes in 6 chunks of 500 with 100 ms between them,
        // about half a second in which the progress can be seen.
        slow.method = QStringLiteral("GET");
        slow.path = QStringLiteral("/media-files/*");
        slow.chunkBytes = 500;
        slow.chunkDelayMs = 100;
        h.w.server().faults().add(slow);
        QTest::mouseClick(h.find(QStringLiteral("sharedFile-") + newest.media.id), Qt::LeftButton);
        h.settle();
        QVERIFY(h.find(QStringLiteral("sharedFileProgress")));
        QVERIFY(pumpUntil([&] { return !h.w.opened.isEmpty(); }));
        h.settle();
        QVERIFY(!h.find(QStringLiteral("sharedFileProgress")));
        // Only the end of the path is compared, since the folder is a temporary one.
        QVERIFY(h.w.opened.front().first.endsWith(QStringLiteral("doc50.pdf")));
    }
};

QTEST_MAIN(TestProfileMediaGrid)
#include "tst_profile_media_grid.moc"
