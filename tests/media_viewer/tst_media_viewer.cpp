// The viewer offscreen over the dev server's media: pages in message order, the counter,
// keys, drags and the side buttons, closing; a photo whose link fails asks once per link
// and is rebuilt from the fresh one; a video page plays only while it is on screen.
#include "viewer_world.h"

using namespace orbelin;
using namespace orbelin::chats;
using namespace orbelin::test;
using namespace Qt::StringLiterals;

namespace {

devserver::SeedAttachment photo(quint32 rgb = 0x3366cc) {
    devserver::SeedAttachment a;
    a.kind = "IMAGE";
    a.rgb = rgb;
    return a;
}
devserver::SeedAttachment video() {
    devserver::SeedAttachment a;
    a.kind = "VIDEO";
    a.durationMs = 4000;
    return a;
}

// Video pages as the players would build them, recorded.
struct RecordedPlayers {
    int built = 0;
    QList<QPointer<QWidget>> pages;
    players::VideoPageRefresh lastRefresh;

    MediaViewerVideoPage builder() {
        return [this](const players::VideoSource& source, players::VideoPageRefresh refresh,
                      QWidget* parent) {
            ++built;
            auto* page = new QWidget(parent);
            page->setObjectName(u"player-"_s + source.url.toString());
            pages.append(page);
            lastRefresh = std::move(refresh);
            return page;
        };
    }
    int alive() const {
        return static_cast<int>(std::count_if(
            pages.begin(), pages.end(), [](const QPointer<QWidget>& p) { return !p.isNull(); }));
    }
};

MediaViewerPhoto* photoOf(MediaViewer& viewer, int index) {
    return viewer.page(index)->findChild<MediaViewerPhoto*>();
}

bool waitPhase(MediaViewer& viewer, int index, MediaViewerPhoto::Phase phase) {
    return pumpUntil([&] {
        MediaViewerPhoto* p = photoOf(viewer, index);
        return p && p->phase() == phase;
    });
}

}  // namespace

class TstMediaViewer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void showsPhotosAndVideosOfTheMessageInOrder() {
        ViewerWorld w;
        RecordedPlayers players;
        const ChatMessage m = w.post({photo(), video(), photo(0xcc3333)});
        MediaViewer* viewer = w.open(MediaViewerInputs{m.media, 1, {}}, players.builder());
        QVERIFY(viewer);
        QCOMPARE(viewer->geometry(), w.window->rect());
        QVERIFY(viewer->findChild<QWidget*>(u"mediaPages"_s));
        QCOMPARE(viewer->counterText(), u"2 / 3"_s);
        // Pages are keyed by their links; the video page by its id.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(viewer->page(i)->objectName(), m.media[static_cast<std::size_t>(i)].url);
        }
        QVERIFY(viewer->findChild<QWidget*>(u"video-"_s + m.media[1].id));
        QVERIFY(viewer->findChild<QWidget*>(u"large-"_s + m.media[0].id));
        // The video on screen has its player; no photo was fetched yet (none is shown).
        QCOMPARE(players.built, 1);
        QCOMPARE(players.alive(), 1);
        QCOMPARE(w.mediaGets(m.media[0].id), 0);

        QTest::keyClick(viewer, Qt::Key_Right);
        QCOMPARE(viewer->counterText(), u"3 / 3"_s);
        // The video left the screen: its player is gone, so it stops.
        QCOMPARE(players.alive(), 0);
        QVERIFY(waitPhase(*viewer, 2, MediaViewerPhoto::Phase::shown));
        const QImage shown = photoOf(*viewer, 2)->image();
        QCOMPARE(shown.pixelColor(shown.width() / 2, shown.height() / 2).red() > 100, true);
        // The picture is fitted inside the page without cropping, centred.
        const QRectF drawn = photoOf(*viewer, 2)->pictureRect();
        QVERIFY(QRectF(photoOf(*viewer, 2)->rect()).adjusted(-0.5, -0.5, 0.5, 0.5).contains(drawn));
        QVERIFY(qAbs(drawn.width() - photoOf(*viewer, 2)->width()) < 1.0 ||
                qAbs(drawn.height() - photoOf(*viewer, 2)->height()) < 1.0);

        QTest::keyClick(viewer, Qt::Key_Right);  // the last page stays
        QCOMPARE(viewer->counterText(), u"3 / 3"_s);
        QVERIFY(!viewer->findChild<QWidget*>(u"mediaNext"_s)->isVisible());
        QTest::keyClick(viewer, Qt::Key_Home);
        QCOMPARE(viewer->counterText(), u"1 / 3"_s);
        QVERIFY(!viewer->findChild<QWidget*>(u"mediaPrevious"_s)->isVisible());
        QTest::mouseClick(viewer->findChild<QWidget*>(u"mediaNext"_s), Qt::LeftButton);
        QCOMPARE(viewer->counterText(), u"2 / 3"_s);
        QCOMPARE(players.built, 2);  // back on the video: a new player
        QTest::keyClick(viewer, Qt::Key_End);
        QCOMPARE(viewer->counterText(), u"3 / 3"_s);
        QTest::keyClick(viewer, Qt::Key_Left);
        QCOMPARE(viewer->counterText(), u"2 / 3"_s);
    }

    void dragsPageAndZoomedPhotosPan() {
        ViewerWorld w;
        const ChatMessage m = w.post({photo(), photo(0xcc3333)});
        MediaViewer* viewer = w.open(MediaViewerInputs{m.media, 0, {}});
        QVERIFY(waitPhase(*viewer, 0, MediaViewerPhoto::Phase::shown));
        MediaViewerPhoto* first = photoOf(*viewer, 0);
        const QPoint centre = first->rect().center();
        // A short drag does nothing; a long one to the left moves on, to the right back.
        QTest::mousePress(first, Qt::LeftButton, {}, centre);
        QTest::mouseRelease(first, Qt::LeftButton, {}, centre - QPoint(20, 0));
        QCOMPARE(viewer->index(), 0);
        QTest::mousePress(first, Qt::LeftButton, {}, centre);
        QTest::mouseRelease(first, Qt::LeftButton, {}, centre - QPoint(150, 10));
        QCOMPARE(viewer->index(), 1);
        MediaViewerPhoto* second = photoOf(*viewer, 1);
        QTest::mousePress(second, Qt::LeftButton, {}, centre);
        QTest::mouseRelease(second, Qt::LeftButton, {}, centre + QPoint(150, 0));
        QCOMPARE(viewer->index(), 0);

        // Enlarged, a drag pans the picture instead of paging; the zoom keeps its limits.
        QTest::mouseDClick(first, Qt::LeftButton, {}, centre);
        QCOMPARE(first->scale(), MediaViewerPhoto::kMaxScale);
        const QRectF before = first->pictureRect();
        QTest::mousePress(first, Qt::LeftButton, {}, centre);
        QTest::mouseMove(first, centre - QPoint(150, 0));
        QTest::mouseRelease(first, Qt::LeftButton, {}, centre - QPoint(150, 0));
        QCOMPARE(viewer->index(), 0);
        QVERIFY(first->pictureRect().left() < before.left());
        first->setScale(10);
        QCOMPARE(first->scale(), MediaViewerPhoto::kMaxScale);
        first->setScale(0.1);
        QCOMPARE(first->scale(), MediaViewerPhoto::kMinScale);
        QTest::mouseDClick(first, Qt::LeftButton, {}, centre);
        QCOMPARE(first->scale(), 1.0);
    }

    void closesByEscapeOrBack_data() {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("escape") << true;
        QTest::newRow("back button") << false;
    }
    void closesByEscapeOrBack() {
        QFETCH(bool, byEscape);
        ViewerWorld w;
        RecordedPlayers players;
        const ChatMessage m = w.post({video()});
        auto* field = new QWidget(w.screen);
        field->setFocusPolicy(Qt::StrongFocus);
        field->show();
        field->setFocus();
        QPointer<MediaViewer> viewer = w.open(MediaViewerInputs{m.media, 0, {}}, players.builder());
        QCOMPARE(viewer->counterText(), u"1 / 1"_s);
        QVERIFY(viewer->hasFocus());
        QSignalSpy closed(viewer.data(), &MediaViewer::closed);
        if (byEscape) {
            QTest::keyClick(viewer, Qt::Key_Escape);
        } else {
            QTest::mouseClick(viewer->findChild<QWidget*>(u"mediaBack"_s), Qt::LeftButton);
        }
        QCOMPARE(closed.count(), 1);
        QCOMPARE(players.alive(), 0);
        w.closeDeferred();
        QVERIFY(viewer.isNull());
        QVERIFY(!w.viewer());
        QVERIFY(field->hasFocus());
    }

    void followsItsWindowAndScreen() {
        ViewerWorld w;
        const ChatMessage m = w.post({photo()});
        MediaViewer* viewer = w.open(MediaViewerInputs{m.media, 0, {}});
        w.window->resize(500, 640);
        QCoreApplication::processEvents();
        QCOMPARE(viewer->geometry(), QRect(0, 0, 500, 640));
        // The screen that opened it goes: so does the viewer.
        QSignalSpy closed(viewer, &MediaViewer::closed);
        delete w.screen;
        QCOMPARE(closed.count(), 1);
        w.closeDeferred();
        QVERIFY(!w.viewer());
    }

    // The controls lie inside the window, clear of its edges, at every window size, in both
    // languages and themes.
    void controlsStayInsideTheWindow_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("mongolian");
        QTest::addColumn<bool>("dark");
        for (const QSize size : {QSize(1280, 800), QSize(720, 900), QSize(360, 480)}) {
            for (const bool mongolian : {false, true}) {
                QTest::addRow("%dx%d %s", size.width(), size.height(), mongolian ? "mn" : "en")
                    << size << mongolian << mongolian;
            }
        }
    }
    void controlsStayInsideTheWindow() {
        QFETCH(QSize, size);
        QFETCH(bool, mongolian);
        QFETCH(bool, dark);
        ViewerWorld w(mongolian, dark);
        const ChatMessage m = w.post({photo(), photo(0x884422)});
        w.window->resize(size);
        MediaViewer* viewer = w.open(MediaViewerInputs{m.media, 0, {}});
        QVERIFY(waitPhase(*viewer, 0, MediaViewerPhoto::Phase::shown));
        const int margin = 8;
        const QRect inner = w.window->rect().adjusted(margin, margin, -margin, -margin);
        for (const char* key : {"mediaBack", "mediaCounter", "mediaPrevious", "mediaNext"}) {
            auto* control = viewer->findChild<QWidget*>(QString::fromLatin1(key));
            QVERIFY(control);
            const QRect box(control->mapTo(w.window.get(), QPoint(0, 0)), control->size());
            QVERIFY2(inner.contains(box), qPrintable(QStringLiteral("%1 at %2,%3 %4x%5")
                                                         .arg(QString::fromLatin1(key))
                                                         .arg(box.x())
                                                         .arg(box.y())
                                                         .arg(box.width())
                                                         .arg(box.height())));
        }
    }

    void nothingOpensWithoutItemsOrScreen() {
        ViewerWorld w;
        QVERIFY(!w.open(MediaViewerInputs{}));
        const ChatMessage m = w.post({photo()});
        MediaViewerContext gone{nullptr, w.container.get(), {}};
        QVERIFY(!openMediaViewer(gone, MediaViewerInputs{m.media, 0, {}}));
        QVERIFY(!w.viewer());
    }

    void failedPhotoAsksOncePerLink_data() {
        QTest::addColumn<bool>("freshWorks");
        QTest::addColumn<int>("asks");
        QTest::addColumn<int>("endPhase");
        QTest::newRow("the fresh link shows") << true << 1 << int(MediaViewerPhoto::Phase::shown);
        // The fresh link fails too: it asks once more and gets the same link back, which
        // asks no more.
        QTest::newRow("the fresh link fails") << false << 2 << int(MediaViewerPhoto::Phase::failed);
    }
    void failedPhotoAsksOncePerLink() {
        QFETCH(bool, freshWorks);
        QFETCH(int, asks);
        QFETCH(int, endPhase);
        ViewerWorld w;
        const ChatMessage m = w.post({photo(), photo(0xcc3333)});
        MediaItem broken = m.media[0];
        broken.url += u"x"_s;  // a signature the server refuses
        MediaItem fresh = w.resigned(m.media[0]);
        if (!freshWorks) {
            fresh.url += u"x"_s;
        }
        int asked = 0;
        MediaViewerRefresh refresh = [&]() -> QCoro::Task<std::optional<std::vector<MediaItem>>> {
            ++asked;
            co_return std::vector<MediaItem>{fresh};
        };
        MediaViewer* viewer = w.open(MediaViewerInputs{{broken, m.media[1]}, 0, refresh});
        // Rebuilt from the fresh link: a new page under the new key.
        QVERIFY(pumpUntil([&] { return viewer->page(0)->objectName() == fresh.url; }));
        QVERIFY(waitPhase(*viewer, 0, static_cast<MediaViewerPhoto::Phase>(endPhase)));
        // What the last failure set off has run: the viewer's tasks and the server are idle.
        QVERIFY(pumpUntil([&] {
            return viewer->state().tasks().runningCount() == 0 &&
                   w.dev.server().requests().waitingCount() == 0;
        }));
        QCoreApplication::processEvents();
        QCOMPARE(asked, asks);
        QCOMPARE(photoOf(*viewer, 0)->phase(), static_cast<MediaViewerPhoto::Phase>(endPhase));
        // The other page kept its link.
        QCOMPARE(viewer->state().items()[1].url, m.media[1].url);
        QCOMPARE(w.mediaGets(m.media[1].id), 0);
    }

    void videoPageRefreshGoesThroughTheViewer() {
        ViewerWorld w;
        RecordedPlayers players;
        const ChatMessage m = w.post({video()});
        const MediaItem fresh = w.resigned(m.media[0]);
        int asked = 0;
        MediaViewerRefresh refresh = [&]() -> QCoro::Task<std::optional<std::vector<MediaItem>>> {
            ++asked;
            co_return std::vector<MediaItem>{fresh};
        };
        MediaViewer* viewer = w.open(MediaViewerInputs{m.media, 0, refresh}, players.builder());
        QVERIFY(players.lastRefresh);
        const std::optional<players::VideoSource> source = await(players.lastRefresh());
        QVERIFY(source);
        QCOMPARE(source->url.toString(), fresh.url);
        QCOMPARE(asked, 1);
        // The page was built anew for the fresh link, with a player of that link.
        QCOMPARE(viewer->page(0)->objectName(), fresh.url);
        QVERIFY(viewer->findChild<QWidget*>(u"player-"_s + fresh.url));
        // The fresh link may ask once; after that it asks no more.
        QVERIFY(players.lastRefresh);
        QVERIFY(await(players.lastRefresh()));
        QCOMPARE(asked, 2);
        QCOMPARE(await(players.lastRefresh()), std::nullopt);
        QCOMPARE(asked, 2);
    }
};

QTEST_MAIN(TstMediaViewer)
#include "tst_media_viewer.moc"
