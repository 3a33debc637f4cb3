#pragma once

#include "features/auth/sessions/devices_texts.h"
#include "features/auth/sessions/session_info.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <vector>

namespace orbelin::core {
class AppLocalizations;
}

namespace orbelin::auth {

class SessionsApi;

// What the Devices section shows and does, without widgets: the order of the rows, which
// rows and buttons a phone or a computer gets, and the sign-out actions. The section's
// widget owns it; once it is gone, pending steps after an await are skipped.
class DevicesSection : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // A dialog with "Cancel" (false) and "Sign out" (true); dismissing answers false.
        std::function<QCoro::Task<bool>(QString title, QString text)> confirm;
        std::function<void(QString text)> showSnack;
        std::function<void(QString text)> showErrorSnack;
        // Makes the sessions list load again.
        std::function<void()> refreshSessions;
        // The normal sign-out of this installation.
        std::function<QCoro::Task<void>()> signOut;
    };
    using Action = std::function<QCoro::Task<void>()>;

    // `api` and `texts` must outlive the section.
    DevicesSection(SessionsApi& api, bool isPhone, const core::AppLocalizations& texts, Hooks hooks,
                   QObject* parent = nullptr);

    bool isPhone() const { return isPhone_; }
    bool isBusy() const { return busy_; }
    DevicesTexts texts() const { return DevicesTexts(texts_); }

    // The current session first, then the most recently seen.
    static std::vector<SessionInfo> ordered(std::vector<SessionInfo> sessions);
    bool showsLinkSection() const { return isPhone_; }
    // A phone signs out any other session; a computer only itself.
    bool showsSignOutButton(const SessionInfo& session) const;
    // Only on a phone, and only when some session is not a phone.
    bool showsSignOutAll(const std::vector<SessionInfo>& sessions) const;

    // One action at a time; false at once while another runs. A 404 counts as done (the
    // session is gone already); any other failure shows its error text and answers false.
    QCoro::Task<bool> runAction(Action action);

    QCoro::Task<void> signOutSession(SessionInfo session);
    QCoro::Task<void> signOutThisComputer(SessionInfo session);
    QCoro::Task<void> signOutAllComputers();

Q_SIGNALS:
    void changed();

private:
    void setBusy(bool busy);

    SessionsApi& api_;
    bool isPhone_;
    const core::AppLocalizations& texts_;
    Hooks hooks_;
    bool busy_ = false;
};

}  // namespace orbelin::auth
