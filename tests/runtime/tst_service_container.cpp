/*
 * Checks how a ServiceContainer creates, shares, rebuilds and disposes the values that providers
 * describe. The factories write "create x" and "dispose x" to an event log, which reaches them as
 * an overridden provider, and the tests compare that log to see what ran and in which order. The
 * providers form small graphs: a chain, a cycle, auto-dispose pairs, families and state holders.
 * Inside a factory, watch() ties the new value to what it used, while read() only takes the
 * current value. Changes of a StateHolder arrive on a later event-loop turn, so tests pump events
 * before they check the effect.
 */
#include "core/base/state_error.h"
#include "core/runtime/provider.h"
#include "core/runtime/screen_cancel_token.h"
#include "core/runtime/state_provider.h"

#include <QtCore/QCoreApplication>
#include <QtTest/QtTest>

#include <memory>

using namespace orbelin::core;
using namespace Qt::StringLiterals;

namespace {

// What the factories did, in order ("create a", "dispose a" ...).
struct EventLog {
    QStringList events;
    // Matches whole strings, not parts of them: "dispose hello ann" does not count for "dispose
    // hello".
    int count(const QString& event) const { return static_cast<int>(events.count(event)); }
};

struct Service {
    QString name;
    QString parts;  // what it was built from
};

// A plain QObject state holder with its own changed() signal.
class Counter : public QObject {
    Q_OBJECT
public:
    int value() const { return value_; }
    // Emits at once, without the merging a StateHolder does, so a test sees the effect without
    // pumping events.
    void bump() {
        ++value_;
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

private:
    int value_ = 0;
};

// The default only throws, so a container whose factories log must override it; makeContainer()
// does so.
inline const Provider<EventLog> eventLogProvider{
    "eventLog", [](Ref&) -> std::shared_ptr<EventLog> {
        throw StateError(QStringLiteral("eventLogProvider must be overridden"));
    }};

// A caller's `parts` argument is evaluated before this body runs. With b, ref.watch(aProvider)
// builds a first, so the log shows "create a" before "create b".
std::shared_ptr<Service> makeService(Ref& ref, const QString& name, const QString& parts = {}) {
    auto log = ref.read(eventLogProvider);
    log->events << QStringLiteral("create ") + name;
    // The callback owns its own pointer to the log, so it can still write while the container is
    // being torn down, whatever has been disposed by then.
    ref.onDispose([log, name] { log->events << QStringLiteral("dispose ") + name; });
    return std::make_shared<Service>(Service{name, parts});
}

inline const Provider<Service> aProvider{"a", [](Ref& ref) {
                                             return makeService(ref, QStringLiteral("a"));
                                         }};
inline const Provider<Service> bProvider{"b", [](Ref& ref) {
                                             return makeService(ref, QStringLiteral("b"),
                                                                ref.watch(aProvider)->name);
                                         }};
// Top of the chain c -> b -> a: reading c builds all three, and invalidating a takes all three
// away.
inline const Provider<Service> cProvider{"c", [](Ref& ref) {
                                             return makeService(ref, QStringLiteral("c"),
                                                                ref.watch(bProvider)->name);
                                         }};
// Reads a without watching it: not rebuilt when a changes.
inline const Provider<Service> readerProvider{"reader", [](Ref& ref) {
                                                  return makeService(ref, QStringLiteral("reader"),
                                                                     ref.read(aProvider)->name);
                                              }};
inline const Provider<Service> autoProvider{
    "auto", [](Ref& ref) { return makeService(ref, QStringLiteral("auto")); },
    Lifetime::autoDispose};
// Auto-dispose, kept alive only through the provider that watches it.
inline const Provider<Service> autoUserProvider{
    "autoUser",
    [](Ref& ref) {
        return makeService(ref, QStringLiteral("autoUser"), ref.watch(autoProvider)->name);
    },
    Lifetime::autoDispose};

inline const Provider<Service> failingProvider{
    "failing", [](Ref&) -> std::shared_ptr<Service> {
        throw StateError(QStringLiteral("failingProvider must be overridden"));
    }};
inline const Provider<Service> noneProvider{"none", [](Ref&) {
                                                return std::shared_ptr<Service>();
                                            }};

// Declared ahead because cycleA's factory names it before its definition. The factories run only
// on a read, when both objects exist.
extern const Provider<Service> cycleBProvider;
inline const Provider<Service> cycleAProvider{"cycleA", [](Ref& ref) {
                                                  return ref.read(cycleBProvider);
                                              }};
// Closes the loop with watch() where cycleA uses read(), so the cycle test covers both ways of
// asking for a value.
inline const Provider<Service> cycleBProvider{"cycleB", [](Ref& ref) {
                                                  return ref.watch(cycleAProvider);
                                              }};

inline const StateProvider<int> counterStateProvider{"counterState", [](Ref&) {
                                                         return 0;
                                                     }};
inline const Provider<Service> doubledProvider{
    "doubled", [](Ref& ref) {
        const int value = ref.watch(counterStateProvider)->state();
        return makeService(ref, QStringLiteral("doubled"), QString::number(value * 2));
    }};
inline const Provider<Service> parityProvider{
    "parity", [](Ref& ref) {
        // Ties this value to the selected bool and not to the whole state. Going from 0 to 2
        // leaves it false and keeps the value; going from 0 to 3 makes it true and drops it.
        const bool odd = ref.watch(counterStateProvider,
                                   [](const auto& holder) { return holder.state() % 2 == 1; });
        return makeService(ref, QStringLiteral("parity"),
                           odd ? QStringLiteral("odd") : QStringLiteral("even"));
    }};
inline const Provider<Counter> counterProvider{"counter", [](Ref&) {
                                                   return std::make_shared<Counter>();
                                               }};
// Watches a plain QObject rather than a StateHolder; its changed() signal is what marks this value
// as out of date.
inline const Provider<Service> counterViewProvider{
    "counterView", [](Ref& ref) {
        const int value = ref.watch(counterProvider)->value();
        return makeService(ref, QStringLiteral("counterView"), QString::number(value));
    }};

// The argument is part of the key, so "ann" and "bob" are separate values with separate lifetimes,
// though one call can invalidate the whole family.
inline const FamilyProvider<Service, QString> greetingProvider{
    "greeting", [](Ref& ref, const QString& who) {
        return makeService(ref, QStringLiteral("hello ") + who);
    }};
inline const FamilyProvider<Service, int> autoFamilyProvider{
    "autoFamily",
    [](Ref& ref, const int& n) {
        return makeService(ref, QStringLiteral("n") + QString::number(n));
    },
    Lifetime::autoDispose};

// Keeps the Ref it was built with, as services do.
struct RefHolder {
    Ref ref;
};
inline const Provider<RefHolder> refHolderProvider{
    "refHolder", [](Ref& ref) {
        // The result is not used. The watch only ties the holder to a, so that invalidating a also
        // ends the Ref kept inside.
        ref.watch(aProvider);
        return std::make_shared<RefHolder>(RefHolder{ref});
    }};

// Logs nothing on creation, so the events of a test that only reads and invalidates it are the two
// callbacks alone.
inline const Provider<int> stepsProvider{"steps", [](Ref& ref) {
                                             auto log = ref.read(eventLogProvider);
                                             ref.onDispose([log] { log->events << u"first"_s; });
                                             ref.onDispose([log] { log->events << u"second"_s; });
                                             return std::make_shared<int>(0);
                                         }};

// Listens from inside its factory; the listen ends with the value.
inline const Provider<int> counterListenerProvider{
    "counterListener", [](Ref& ref) {
        auto log = ref.read(eventLogProvider);
        ref.listen(counterStateProvider, [log](const auto& holder) {
            log->events << u"heard %1"_s.arg(holder->state());
        });
        return std::make_shared<int>(0);
    }};

// Delivers the events already posted and returns without waiting for new ones, which is enough for
// the release of auto-dispose values.
void drainEvents() {
    QCoreApplication::sendPostedEvents();
}

}  // namespace

class TstServiceContainer : public QObject {
    Q_OBJECT

private:
    std::shared_ptr<EventLog> log_;

    // Each call replaces log_, so after a second container is made log_ no longer shows the events
    // of the first. `more` must not override eventLogProvider, because a second override of the
    // same provider makes the constructor throw.
    std::unique_ptr<ServiceContainer> makeContainer(std::vector<Override> more = {}) {
        log_ = std::make_shared<EventLog>();
        std::vector<Override> overrides{eventLogProvider.overrideWithValue(log_)};
        for (Override& entry : more) {
            overrides.push_back(std::move(entry));
        }
        return std::make_unique<ServiceContainer>(std::move(overrides));
    }

private Q_SLOTS:
    void createsLazilyAndKeeps() {
        auto container = makeContainer();
        // Asking exists() must not create the value; the empty log on the next line confirms that
        // no factory ran.
        QVERIFY(!container->exists(aProvider));
        QVERIFY(log_->events.isEmpty());
        auto first = container->read(aProvider);
        auto second = container->read(aProvider);
        QCOMPARE(first.get(), second.get());
        QVERIFY(container->exists(aProvider));
        QCOMPARE(log_->events, QStringList{u"create a"_s});
        QVERIFY(!container->read(noneProvider));  // a provider may yield none
        // A null result is kept like any other value, so existence cannot be judged by testing the
        // pointer.
        QVERIFY(container->exists(noneProvider));
    }

    void overrides_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parts");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("default") << u"none"_s << u"b"_s << u"a"_s
                                 << QStringList{u"create a"_s, u"create b"_s};
        // The ready value replaces the factory, so b's own factory does not run and a, which only
        // that factory would watch, is not created either.
        QTest::newRow("value") << u"value"_s << u"ready"_s << u""_s << QStringList{};
        QTest::newRow("factory, lazily, reading others")
            << u"factory"_s << u"replaced"_s << u"a"_s
            << QStringList{u"create a"_s, u"create replaced"_s};
    }
    // The kind "none" matches neither branch, so that row runs b's default factory.
    void overrides() {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QString, parts);
        QFETCH(QStringList, events);
        std::vector<Override> more;
        if (kind == QLatin1String("value")) {
            more.push_back(bProvider.overrideWithValue(
                std::make_shared<Service>(Service{QStringLiteral("ready"), {}})));
        } else if (kind == QLatin1String("factory")) {
            more.push_back(bProvider.overrideWith([](Ref& ref) {
                return makeService(ref, QStringLiteral("replaced"), ref.watch(aProvider)->name);
            }));
        }
        auto container = makeContainer(std::move(more));
        QVERIFY(log_->events.isEmpty());  // nothing runs before the first read
        auto b = container->read(bProvider);
        QCOMPARE(b->name, name);
        QCOMPARE(b->parts, parts);
        QCOMPARE(log_->events, events);
    }

    void overrideTwiceIsRefused() {
        std::vector<Override> overrides{aProvider.overrideWithValue(nullptr),
                                        aProvider.overrideWithValue(nullptr)};
        // The refusal goes by provider and comes from the constructor, before anything is read;
        // two equal null values do not pass as one.
        QVERIFY_THROWS_EXCEPTION(ContainerError, ServiceContainer{std::move(overrides)});
    }

    void failingDefaultPropagates() {
        ServiceContainer bare;  // no overrides at all
        try {
            bare.read(eventLogProvider);
            QFAIL("expected StateError");
        } catch (const StateError& error) {
            // The factory's own exception type and message arrive unchanged, not wrapped in a
            // container error.
            QCOMPARE(error.message(), QStringLiteral("eventLogProvider must be overridden"));
        }
        // Through a dependent, and again on the next read: a failure is not kept.
        auto container = makeContainer();
        QVERIFY_THROWS_EXCEPTION(StateError, container->read(failingProvider));
        QVERIFY_THROWS_EXCEPTION(StateError, container->read(failingProvider));
        // Both reads ran the factory and threw, and no entry was left behind.
        QVERIFY(!container->exists(failingProvider));
        // Listening creates the value, so the factory's error comes out of listen() itself, even
        // with an empty callback.
        QVERIFY_THROWS_EXCEPTION(StateError, container->listen(failingProvider, {}));

        auto fixed = makeContainer({failingProvider.overrideWith(
            [](Ref& ref) { return makeService(ref, QStringLiteral("fixed")); })});
        QCOMPARE(fixed->read(failingProvider)->name, QStringLiteral("fixed"));
    }

    void cycleIsReported() {
        auto container = makeContainer();
        try {
            container->read(cycleAProvider);
            QFAIL("expected ProviderCycleError");
        } catch (const ProviderCycleError& error) {
            // Reading cycleA runs its factory, which reads cycleB, whose factory watches cycleA
            // while that is still being built. The message lists this path and ends with the name
            // it began with.
            QCOMPARE(QString::fromUtf8(error.what()),
                     QStringLiteral("provider cycle: cycleA -> cycleB -> cycleA"));
        }
        // Neither provider of the failed chain may stay marked as existing or as under
        // construction.
        QVERIFY(!container->exists(cycleAProvider));
        QVERIFY(!container->exists(cycleBProvider));
        QCOMPARE(container->read(aProvider)->name, QStringLiteral("a"));  // still usable
    }

    void families() {
        auto container = makeContainer();
        auto ann = container->read(greetingProvider(QStringLiteral("ann")));
        QCOMPARE(ann->name, QStringLiteral("hello ann"));
        // Compares addresses: an equal argument must find the same object, not build an equal one.
        QCOMPARE(container->read(greetingProvider(QStringLiteral("ann"))).get(), ann.get());
        auto bob = container->read(greetingProvider(QStringLiteral("bob")));
        QVERIFY(bob.get() != ann.get());
        QVERIFY(!container->exists(greetingProvider(QStringLiteral("cid"))));

        container->invalidate(greetingProvider(QStringLiteral("ann")));
        QCOMPARE(log_->count(QStringLiteral("dispose hello ann")), 1);
        QCOMPARE(log_->count(QStringLiteral("dispose hello bob")), 0);

        // Brings ann back, so that the family has two members when it is invalidated as a whole.
        container->read(greetingProvider(QStringLiteral("ann")));
        container->invalidate(greetingProvider);  // the whole family
        QVERIFY(!container->exists(greetingProvider(QStringLiteral("ann"))));
        QVERIFY(!container->exists(greetingProvider(QStringLiteral("bob"))));
        QCOMPARE(log_->count(QStringLiteral("dispose hello bob")), 1);

        // One override replaces the factory for every argument, and it still receives the
        // argument: "ann" gives "hi ann".
        auto overridden =
            makeContainer({greetingProvider.overrideWith([](Ref&, const QString& who) {
                return std::make_shared<Service>(Service{QStringLiteral("hi ") + who, {}});
            })});
        QCOMPARE(overridden->read(greetingProvider(QStringLiteral("ann")))->name,
                 QStringLiteral("hi ann"));
    }

    void invalidateRecreatesWatchersOnly() {
        auto container = makeContainer();
        auto c = container->read(cProvider);
        auto reader = container->read(readerProvider);
        // Drops the four create lines, so the log then starts with the disposals.
        log_->events.clear();

        container->invalidate(aProvider);
        // Watchers of a go first, newest first; the reader only read a and stays.
        QCOMPARE(log_->events, (QStringList{u"dispose c"_s, u"dispose b"_s, u"dispose a"_s}));
        QVERIFY(container->exists(readerProvider));
        QVERIFY(!container->exists(bProvider));

        auto c2 = container->read(cProvider);
        QVERIFY(c2.get() != c.get());
        // mid(3) skips the three disposals. Since a is gone as well, reading c rebuilds the chain
        // from the bottom up.
        QCOMPARE(log_->events.mid(3), (QStringList{u"create a"_s, u"create b"_s, u"create c"_s}));

        container->invalidate(cProvider);  // invalidating a leaf leaves what it watched
        QVERIFY(container->exists(aProvider));
        QVERIFY(container->exists(bProvider));
    }

    void notifierChangesReachWatchers() {
        auto container = makeContainer();
        int rebuilds = 0;
        ScreenRef screen(*container, [&rebuilds] { ++rebuilds; });
        QCOMPARE(screen.watch(doubledProvider)->parts, QStringLiteral("0"));
        QCOMPARE(screen.watch(counterViewProvider)->parts, QStringLiteral("0"));

        // The holder itself stays in place. Its change makes doubled out of date, and the screen,
        // which watches doubled and not the holder, hears of it through that dependency.
        container->read(counterStateProvider)->setState(21);
        QCoreApplication::processEvents();  // changes are told on the next turn
        QCOMPARE(rebuilds, 1);
        QCOMPARE(screen.watch(doubledProvider)->parts, QStringLiteral("42"));
        container->read(counterStateProvider)->setState(21);  // same state: no change
        QCoreApplication::processEvents();
        QCOMPARE(rebuilds, 1);
        // Built once for state 0 and once for 21; setting 21 again built nothing.
        QCOMPARE(log_->count(QStringLiteral("create doubled")), 2);

        // Any QObject with a changed() signal is followed the same way.
        container->read(counterProvider)->bump();
        // No events are pumped here, because bump() emits directly and the change passes through
        // counterView to the screen within that call.
        QCOMPARE(rebuilds, 2);
        QCOMPARE(screen.watch(counterViewProvider)->parts, QStringLiteral("1"));
    }

    void selectionFiltersChanges_data() {
        QTest::addColumn<int>("next");
        QTest::addColumn<bool>("rebuilt");
        // The state starts at 0, which is even: 2 keeps the parity value, and 3 replaces it.
        QTest::newRow("same parity") << 2 << false;
        QTest::newRow("other parity") << 3 << true;
    }
    void selectionFiltersChanges() {
        QFETCH(int, next);
        QFETCH(bool, rebuilt);
        auto container = makeContainer();
        QCOMPARE(container->read(parityProvider)->parts, QStringLiteral("even"));
        int screenCalls = 0;
        ScreenRef screen(*container, [&screenCalls] { ++screenCalls; });
        // The selection is false at 0 and stays false for 2 and 3. Only the later 11 turns it true
        // and calls the screen.
        QCOMPARE(screen.watch(counterStateProvider, [](const auto& h) { return h.state() > 10; }),
                 false);

        container->read(counterStateProvider)->setState(next);
        QCoreApplication::processEvents();  // changes are told on the next turn
        // Nothing watches parity, so after a relevant change it is only removed; the read below
        // builds it again.
        QCOMPARE(container->exists(parityProvider), !rebuilt);
        QCOMPARE(container->read(parityProvider)->parts,
                 next % 2 ? QStringLiteral("odd") : QStringLiteral("even"));
        QCOMPARE(screenCalls, 0);  // the screen's selection (> 10) did not change
        container->read(counterStateProvider)->setState(11);
        QCoreApplication::processEvents();
        QCOMPARE(screenCalls, 1);
    }

    void screenHearsOncePerOperation() {
        auto container = makeContainer();
        int rebuilds = 0;
        // The callback watches c while the invalidation that called it is still being reported.
        // This recreates a, b and c at once, and those new values must not call the screen a
        // second time.
        ScreenRef screen(*container, [&] {
            ++rebuilds;
            screen.watch(cProvider);  // rebuilding re-reads: recreated at once
        });
        screen.watch(aProvider);
        screen.watch(bProvider);
        screen.watch(cProvider);
        container->invalidate(aProvider);  // a, b and c all change
        // Three watched values went, but one operation gives one call.
        QCOMPARE(rebuilds, 1);
        QVERIFY(container->exists(cProvider));
    }

    void listen() {
        auto container = makeContainer();
        QList<QString> heard;
        // The final true asks for a first call with the current value, so `heard` has an entry
        // before anything changes.
        auto subscription = container->listen(
            bProvider, [&heard](const std::shared_ptr<Service>& b) { heard << b->parts; }, true);
        QCOMPARE(heard, QList<QString>{QStringLiteral("a")});  // fired at once
        QVERIFY(container->exists(bProvider));                 // listening creates it

        // Invalidates b through its dependency. Unlike an unwatched value, b has a listener and is
        // built again without a read.
        container->invalidate(aProvider);
        QCOMPARE(heard.size(), 2);              // called with the new b...
        QVERIFY(container->exists(bProvider));  // ...which is recreated at once
        QCOMPARE(log_->count(QStringLiteral("create b")), 2);

        subscription.close();
        QVERIFY(!subscription.isActive());
        container->invalidate(aProvider);
        QCOMPARE(heard.size(), 2);
    }

    void listenKeepsAutoDisposeAlive() {
        auto container = makeContainer();
        // The callback is empty: the subscription serves only to hold the value.
        auto keepAlive = container->listen(autoProvider, {});
        QVERIFY(container->exists(autoProvider));
        // Gives a pending release its chance to run, so the check after it means more than "not
        // yet disposed".
        drainEvents();
        QVERIFY(container->exists(autoProvider));
        keepAlive.close();
        drainEvents();
        QVERIFY(!container->exists(autoProvider));
    }

    void autoDispose() {
        auto container = makeContainer();
        auto screen = std::make_unique<ScreenRef>(*container, [] {});
        // Holding this pointer does not count as watching: the container still lets the value go
        // at the end, while `first` keeps the object itself alive.
        auto first = screen->watch(autoUserProvider);
        screen.reset();
        // Released on the next event-loop turn, so a screen that takes over keeps the value.
        QVERIFY(container->exists(autoUserProvider));
        ScreenRef next(*container, [] {});
        // Takes over before the posted release is delivered, so the release finds a watcher and
        // the same object stays.
        QCOMPARE(next.watch(autoUserProvider).get(), first.get());
        drainEvents();
        QVERIFY(container->exists(autoUserProvider));
        next.close();
        drainEvents();
        // The chain goes in one turn: the user, then what only it watched.
        QVERIFY(!container->exists(autoUserProvider));
        QVERIFY(!container->exists(autoProvider));
        // mid(2) skips "create auto" and "create autoUser".
        QCOMPARE(log_->events.mid(2), (QStringList{u"dispose autoUser"_s, u"dispose auto"_s}));

        // A bare read is released too, and a family member forgets its argument.
        container->read(autoFamilyProvider(7));
        drainEvents();
        QVERIFY(!container->exists(autoFamilyProvider(7)));
        QCOMPARE(log_->count(QStringLiteral("dispose n7")), 1);

        // Containers keep normal providers even when nothing watches them.
        ScreenRef other(*container, [] {});
        other.watch(aProvider);
        other.close();
        drainEvents();
        QVERIFY(container->exists(aProvider));
    }

    void disposalRunsNewestFirst() {
        auto container = makeContainer();
        container->read(aProvider);
        container->read(greetingProvider(QStringLiteral("x")));
        // a already exists, so this creates b and then c. The full creation order is a, hello x,
        // b, c, reader, and the disposal below is exactly its reverse.
        container->read(cProvider);
        container->read(readerProvider);
        log_->events.clear();
        auto log = log_;
        container.reset();
        QCOMPARE(log->events, (QStringList{u"dispose reader"_s, u"dispose c"_s, u"dispose b"_s,
                                           u"dispose hello x"_s, u"dispose a"_s}));
    }

    void disposeCallbacksRunNewestFirst() {
        auto container = makeContainer();
        container->read(stepsProvider);
        // Invalidating runs the dispose callbacks at once; there is no need to pump events.
        container->invalidate(stepsProvider);
        QCOMPARE(log_->events, (QStringList{u"second"_s, u"first"_s}));
    }

    void refEndsWithItsProvider() {
        auto container = makeContainer();
        // Copies the Ref out of the value. The copy follows the life of the provider's value, not
        // that of the variable holding it.
        Ref kept = container->read(refHolderProvider)->ref;
        QVERIFY(kept.isAlive());
        QCOMPARE(kept.read(aProvider)->name, QStringLiteral("a"));
        container->invalidate(aProvider);  // refHolder watched a: disposed with it
        QVERIFY(!kept.isAlive());
        // The container is alive and could build a again, but a Ref whose own value has ended
        // refuses to read.
        QVERIFY_THROWS_EXCEPTION(ContainerError, kept.read(aProvider));

        container->read(counterListenerProvider);
        container->read(counterStateProvider)->setState(1);
        QCoreApplication::processEvents();  // changes are told on the next turn
        container->invalidate(counterListenerProvider);
        container->read(counterStateProvider)->setState(2);
        QCoreApplication::processEvents();
        // The filter leaves out the create and dispose lines of a. State 2 was set after the
        // listening value was invalidated, so only state 1 was heard.
        QCOMPARE(log_->events.filter(u"heard"_s), QStringList{u"heard 1"_s});

        ScreenRef screen(*container, [] {});
        // A Ref taken from a screen shares the screen's life: closing the screen ends the copy
        // too.
        Ref copy = screen;
        screen.close();
        QVERIFY_THROWS_EXCEPTION(ContainerError, copy.watch(aProvider));
    }

    void screenRefOutlivingContainer() {
        auto container = makeContainer();
        ScreenRef screen(*container, [] {});
        auto subscription = screen.listen(aProvider, {});
        // The container goes before its screen and subscription. Both must notice this, and their
        // later close() calls must still return normally.
        container.reset();
        QVERIFY(!screen.isAlive());
        QVERIFY(!subscription.isActive());
        subscription.close();
        screen.close();
    }

    void screenCancelTokens() {
        auto container = makeContainer();
        auto first = std::make_unique<ScreenRef>(*container, [] {});
        auto second = std::make_unique<ScreenRef>(*container, [] {});
        // The name is the family argument, so screens that pass the same name share one token and
        // a different name gives another.
        auto token = first->watch(screenCancelTokenProvider(QStringLiteral("compose")));
        QCOMPARE(second->watch(screenCancelTokenProvider(QStringLiteral("compose"))).get(),
                 token.get());
        auto other = second->watch(screenCancelTokenProvider(QStringLiteral("find-people")));
        QVERIFY(other.get() != token.get());

        first.reset();
        drainEvents();
        QVERIFY(!token->isCancelled());  // still watched by the second screen

        // The last watcher of both tokens goes here. On the next turn their values are disposed,
        // which cancels each token with a reason made from its name, as "compose closed".
        second.reset();
        drainEvents();
        QVERIFY(token->isCancelled());
        QCOMPARE(token->reason(), QStringLiteral("compose closed"));
        QCOMPARE(other->reason(), QStringLiteral("find-people closed"));

        // A new screen of the same name gets a fresh token; one cancelled earlier keeps its reason.
        ScreenRef again(*container, [] {});
        // The old entry was released together with its last watcher, so the same name builds a new
        // token instead of returning the cancelled one.
        auto fresh = again.watch(screenCancelTokenProvider(QStringLiteral("compose")));
        QVERIFY(fresh.get() != token.get());
        QVERIFY(!fresh->isCancelled());
        // Cancels by hand before the screen closes. The disposal that follows would give "compose
        // closed", but the first reason has to stand.
        fresh->cancel(QStringLiteral("session ended"));
        again.close();
        drainEvents();
        QCOMPARE(fresh->reason(), QStringLiteral("session ended"));
    }
};

QTEST_GUILESS_MAIN(TstServiceContainer)
#include "tst_service_container.moc"
