// LoginView: the sign-in screen between the splash screen and the menu. It tests whether Facebook
// can be reached; when it cannot, the menu follows at once. When it can, the stored token or a
// remembered login is tried, and otherwise the connect and skip buttons are offered. Connect signs
// in through the Facebook app on iOS (its return is an invocation of the game) and otherwise in the
// web view, which on a desktop is the device login on a SignInPanel over the stage. Once signed in
// it stores the player's name, id and friends and pushes the menu.
// States: `blank` (the status line), `connect` (the buttons, at the bottom), `connecting`.
#pragma once
#include "online/FacebookClient.h"
#include "online/NetworkMonitor.h"
#include "ui/BusyIndicator.h"
#include "views/BaseView.h"

namespace views {

class SignInPanel;

// What the menu says when the network check failed, so the player knows why nobody is signed in.
inline constexpr const char* offlineNote = "Facebook could not be reached, so you play without signing in";

class LoginView : public BaseView {
public:
    static ui::ScreenFactory factory(ScreenHost& main);
    static const std::vector<std::string> extendedPermissions;   // exactly one: "publish_stream"

    explicit LoginView(ScreenHost& main);
    ~LoginView() override;
    void activate() override;

protected:
    void stateEntered(const std::string& state) override;

private:
    void checkConnection(bool reachable);
    bool facebookAppInstalled();
    void existingAndroidSession(bool login);
    void requestLogin();
    void fbConnect();
    void authorizeAndroid();
    SignInPanel& getWebView();
    void disposeWebView();
    void cancelWebView();
    void handleFacebookSessionAndroid(bool login);
    void authorizeIOS();
    void onInvoke(const std::string& address);
    void facebookSuccess(bool login);
    void receiveMe(const online::FacebookClient::GraphResult& me);
    void receiveFriends(const std::optional<platform::Records>& friends);
    void loginFailed();
    void skipConnect(std::string note = {});
    void toMenu(std::string note = {});
    std::function<void(bool)> guarded(void (LoginView::*handler)(bool));
    const std::string& appId();

    bool loggedIn = false;
    bool connectBroken = false;            // the web-view sign-in failed to start: for this screen's life
    bool awaitingApp = false;              // the Facebook app was opened for this screen's sign-in
    bool subscribed = false;               // to the invocation events
    std::unique_ptr<online::NetworkMonitor> monitor;
    SignInPanel* webView = nullptr;
    std::unique_ptr<ui::Component> disposedWebView;   // kept until the next disposal: its button may be mid-press
    ui::Label* labelStatus = nullptr;
    ui::Label* labelConnect = nullptr;
    ui::BusyIndicator* busyIndicator = nullptr;
    ui::Group* connectGroup = nullptr;
    menu::ImageButton* btnConnect = nullptr;
};

} // namespace views
