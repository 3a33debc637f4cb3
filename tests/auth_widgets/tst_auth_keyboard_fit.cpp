// What a new user meets on the screens before sign-in, at the window size the app opens
// with: the focus in the first field, Tab through the fields, then the primary action, then
// the other controls in the order they show, and the whole screen on view without scrolling,
// in English and in Mongolian (whose texts are longer).
#include "screen_harness.h"

#include "features/auth/widgets/auth_form_screens.h"
#include "features/auth/widgets/plain_auth_screens.h"
#include "features/auth/widgets/sign_in_screen.h"
#include "ui/theme/fonts.h"

#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

using namespace orbelin;
using namespace orbelin::test;

namespace {

// The size the desktop window opens with.
constexpr QSize kOpeningWindow(1280, 800);

QWidget* showScreen(ScreenHarness& h, const QString& name) {
    h.window->resize(kOpeningWindow);
    if (name == QLatin1String("signIn")) {
        return h.show<auth::SignInScreen>();
    }
    if (name == QLatin1String("signUp")) {
        return h.show<auth::SignUpScreen>();
    }
    if (name == QLatin1String("resetPassword")) {
        return h.show<auth::ResetPasswordScreen>();
    }
    if (name == QLatin1String("verifyEmail")) {
        return h.show<auth::VerifyEmailScreen>();
    }
    if (name == QLatin1String("profileName")) {
        return h.show<auth::ProfileNameScreen>();
    }
    if (name == QLatin1String("restoreFailed")) {
        return h.show<auth::RestoreFailedScreen>();
    }
    return h.show<auth::LinkedAccountScreen>();
}

QString describe(const QString& key, const QRect& box) {
    return QStringLiteral("%1 at %2,%3 %4x%5")
        .arg(key)
        .arg(box.x())
        .arg(box.y())
        .arg(box.width())
        .arg(box.height());
}

QString keyOf(const QWidget* widget) {
    if (!widget) {
        return QStringLiteral("<none>");
    }
    return widget->objectName().isEmpty()
               ? QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char('/') +
                     (widget->parentWidget() ? widget->parentWidget()->objectName() : QString())
               : widget->objectName();
}

// The keys of the first `count` controls Tab walks through from the focused one; a control
// that Tab moves within (the legal notice's two links) counts once.
QStringList tabWalk(qsizetype count) {
    QStringList walked;
    for (qsizetype step = 0; walked.size() < count && step < 3 * count; ++step) {
        QWidget* focused = QApplication::focusWidget();
        if (walked.isEmpty() || walked.last() != keyOf(focused)) {
            walked.append(keyOf(focused));
        }
        if (!focused) {
            break;
        }
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    return walked;
}

}  // namespace

class TstAuthKeyboardFit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ui::registerAppFonts(); }

    void focusTabOrderAndFit_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QStringList>("chain");
        QTest::addColumn<QString>("primary");
        // The whole column on view. The desktop sign-in column (QR panel, form, Apple and
        // Google, the legal notice) is taller than the window at any gap: its fields and
        // "Sign in" show, the rest scrolls.
        QTest::addColumn<bool>("wholeFits");
        // Apple and Google are both offered, as on the desktop.
        const QStringList signIn{s("email"),  s("password"),       s("showPassword"),
                                 s("submit"), s("forgotPassword"), s("apple"),
                                 s("google"), s("createAccount"),  s("legalNotice")};
        const QStringList signUp{s("email"),           s("password"),     s("showPassword"),
                                 s("confirmPassword"), s("showPassword"), s("submit"),
                                 s("haveAccount"),     s("legalNotice"),  s("back")};
        const struct {
            const char* screen;
            QStringList chain;
            const char* primary;
            bool wholeFits;
        } screens[] = {
            {"signIn", signIn, "submit", false},
            {"signUp", signUp, "submit", true},
            {"resetPassword", {s("email"), s("submit"), s("back")}, "submit", true},
            {"verifyEmail", {s("verified"), s("resend"), s("anotherEmail")}, "verified", true},
            {"profileName", {s("name"), s("submit")}, "submit", true},
            {"restoreFailed", {s("retry"), s("signInAgain")}, "retry", true},
            {"linkedAccount", {s("linkedYes"), s("linkedNo")}, "linkedYes", true},
        };
        for (const auto& row : screens) {
            for (const char* language : {"en", "mn"}) {
                QTest::addRow("%s %s", row.screen, language)
                    << s(row.screen) << row.chain << s(row.primary) << row.wholeFits;
            }
        }
    }
    void focusTabOrderAndFit() {
        QFETCH(QString, screen);
        QFETCH(QStringList, chain);
        QFETCH(QString, primary);
        QFETCH(bool, wholeFits);
        const bool mongolian = QString::fromLatin1(QTest::currentDataTag()).endsWith(s(" mn"));
        ScreenHarness h(mongolian, false, true);
        QWidget* shown = showScreen(h, screen);
        h.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(h.window.get()));
        QCOMPARE(h.window->size(), kOpeningWindow);

        // Before any Tab: the primary action shows whole, inside the window and inside the
        // part of its column that is on view.
        auto* button = h.find<QWidget>(primary);
        QVERIFY(button && button->isVisible());
        const QRect onWindow(button->mapTo(h.window.get(), QPoint(0, 0)), button->size());
        QVERIFY2(h.window->rect().contains(onWindow), qPrintable(describe(primary, onWindow)));
        for (const QScrollArea* scroll : shown->findChildren<QScrollArea*>()) {
            if (scroll->isVisible() && scroll->widget()->isAncestorOf(button)) {
                const QRect inView(button->mapTo(scroll->viewport(), QPoint(0, 0)), button->size());
                QVERIFY2(scroll->viewport()->rect().contains(inView),
                         qPrintable(describe(primary, inView)));
            }
        }
        if (wholeFits) {
            for (const QScrollArea* scroll : shown->findChildren<QScrollArea*>()) {
                if (scroll->isVisible()) {
                    QVERIFY2(scroll->verticalScrollBar()->maximum() == 0,
                             qPrintable(QStringLiteral("scrolls by %1")
                                            .arg(scroll->verticalScrollBar()->maximum())));
                }
            }
        }

        QCOMPARE(keyOf(QApplication::focusWidget()), chain.first());
        // Round once and back to the start: nothing else takes a Tab stop in between.
        QCOMPARE(tabWalk(chain.size() + 1), chain + QStringList{chain.first()});
    }

    // Coming back to the sign-in screen from a screen opened on top of it: the focus is in
    // its first field again, not lost in the screen that went.
    void focusReturnsWithTheScreen() {
        ScreenHarness h;
        h.window->resize(kOpeningWindow);
        auto* signIn = h.show<auth::SignInScreen>();
        h.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(h.window.get()));
        h.type("password", s("typed"));
        signIn->hide();
        auto* signUp = new auth::SignUpScreen(*h.container, h.navigator, h.window.get());
        h.window->layout()->addWidget(signUp);
        signUp->show();
        h.settle();
        QCOMPARE(QApplication::focusWidget(), signUp->findChild<QWidget*>(s("email")));
        signUp->hide();
        signIn->show();
        delete signUp;
        h.settle();
        QCOMPARE(QApplication::focusWidget(), signIn->findChild<QWidget*>(s("email")));
    }
};

QTEST_MAIN(TstAuthKeyboardFit)
#include "tst_auth_keyboard_fit.moc"
