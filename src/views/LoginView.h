// LoginView: the sign-in screen between the splash screen and the menu. It tests whether Facebook
// can be reached; when it cannot, the menu follows at once. When it can, the stored token or a
// remembered login is tried, and otherwise the connect and skip buttons are offered.
// States: `blank` (the status line), `connect` (the buttons, at the bottom), `connecting`.
#pragma once
#include "online/NetworkMonitor.h"
#include "ui/BusyIndicator.h"
#include "views/BaseView.h"

namespace views {

class LoginView : public BaseView {
public:
    static ui::ScreenFactory factory(ScreenHost& main);

    explicit LoginView(ScreenHost& main);
    void activate() override;
    void onBackKey() override {}
    void onFocus(bool gained) override;

protected:
    void stateEntered(const std::string& state) override;

private:
    void checkConnection(bool reachable);
    void existingAndroidSession(bool login);
    void requestLogin();
    void fbConnect();
    void handleFacebookSessionAndroid(bool login);
    void facebookSuccess(bool login);
    void skipConnect();
    std::function<void(bool)> guarded(void (LoginView::*handler)(bool));

    bool loggedIn = false;
    bool connectBroken = false;            // the web-view sign-in failed to start: for this screen's life
    std::unique_ptr<online::NetworkMonitor> monitor;
    ui::Label* labelStatus = nullptr;
    ui::Label* labelConnect = nullptr;
    ui::BusyIndicator* busyIndicator = nullptr;
    ui::Group* connectGroup = nullptr;
    menu::ImageButton* btnConnect = nullptr;
};

} // namespace views
