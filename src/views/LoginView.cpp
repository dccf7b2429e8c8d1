/*
 * Signs the player in to Facebook, or lets them skip it, and then pushes the menu. A network check
 * comes first; its report leads to a resumed session, to the offer to connect or, when offline,
 * straight to the menu. A new sign-in runs through a web view panel or the installed Facebook app,
 * and both, like a resumed session, lead to facebookSuccess, which fetches the user, then the
 * friends, and moves on. Each step starts from the reply to the one before. The states are "blank"
 * for status text, "connect" for the offer and "connecting" while a sign-in is under way.
 */
#include "views/LoginView.h"

#include "menu/ButtonSkins.h"
#include "platform/Services.h"
#include "platform/Http.h"
#include "views/MenuView.h"
#include "views/SignInPanel.h"

namespace views {

// Asked for by both ways of signing in, the web view and the app.
const std::vector<std::string> LoginView::extendedPermissions = {"publish_stream"};

ui::ScreenFactory LoginView::factory(ScreenHost& main) {
    return [&main] { return std::make_unique<LoginView>(main); };
}

LoginView::LoginView(ScreenHost& main) : BaseView(main, "LoginView", "blank") {
    addBackground();
    auto& logo = addPicture(root(), "logo", "quillabyLogo");
    logo.constraints() = {.top = 24, .horizontalCenter = 0};

    labelStatus = &addLabel(root(), "labelStatus", "", 20);
    labelStatus->includeIn({"blank"});
    labelStatus->centred(0, 50);

    connectGroup = &root().add(std::make_unique<ui::Group>("connectGroup", ui::Group::Layout::Vertical));
    connectGroup->includeIn({"connect", "connecting"});
    connectGroup->setCrossAlign(ui::Group::Align::Center);
    connectGroup->setGap(8);
    auto& line = connectGroup->add(std::make_unique<ui::Group>("", ui::Group::Layout::Horizontal));
    line.setGap(8);
    line.setCrossAlign(ui::Group::Align::Center);
    labelConnect = &addLabel(line, "labelConnect", "", 18);
    busyIndicator = &line.add(std::make_unique<ui::BusyIndicator>(context(), "busyIndicator"));
    auto& buttons = connectGroup->add(std::make_unique<ui::Group>("", ui::Group::Layout::Horizontal));
    buttons.setGap(16);
    btnConnect = &buttons.add(menu::ImageButton::make(context(), menu::skins::connectButton, "btnConnect"));
    btnConnect->onPress = [this] { fbConnect(); };
    addButton(buttons, menu::skins::skipButton, "btnSkip").onPress = [this] { skipConnect(); };
    // Called by hand for the first state: the base class took it before connectGroup existed, and
    // a virtual call from a base constructor does not reach this class.
    stateEntered(getState());
}

// Each branch clears the anchor that the other sets, so the group is not held by its bottom edge
// and its centre at once.
void LoginView::stateEntered(const std::string& state) {
    auto& place = connectGroup->constraints();
    place.left = 0;
    place.right = 0;
    if (state == "connecting") {
        place.bottom.reset();
        place.verticalCenter = 40;
        busyIndicator->setAlpha(1);
        btnConnect->setEnabled(false);
        labelConnect->setText("Authenticating...");
    } else {
        place.verticalCenter.reset();
        place.bottom = 10;
        busyIndicator->setAlpha(0);
        // After a web sign-in that could not start, connectBroken keeps the button off, and
        // skipping is the way on.
        btnConnect->setEnabled(!connectBroken);
    }
}

LoginView::~LoginView() {
    // The handler is bound to this screen's lifeline as well; withdrawing it keeps a later
    // invocation from reaching a screen that no longer waits for one.
    if (awaitingApp || subscribed) app.onInvocation({});
    // A web sign-in still under way uses this screen's panel, so it is called off before the panel
    // goes.
    if (webView) app.online().facebook->cancelLogin();
}

const std::string& LoginView::appId() { return services().settings.facebookAppId; }

// Turns a member function into a callback bound to the screen's lifeline, for replies that may
// come after the screen has gone.
std::function<void(bool)> LoginView::guarded(void (LoginView::*handler)(bool)) {
    return alive.bind(std::function<void(bool)>([this, handler](bool value) { (this->*handler)(value); }));
}

void LoginView::activate() {
    // A second activation must not start another check. The state alone does not tell, as a
    // resumed session and a return from the app both show "blank" while they finish; loggedIn
    // covers those.
    if (getState() != "blank" || loggedIn) return;
    app.resumeMusic();
    labelStatus->setText("Checking Network Status");
    monitor = app.online().makeMonitor();
    monitor->start(services().settings.facebookHomeAddress, guarded(&LoginView::checkConnection));
}

void LoginView::checkConnection(bool reachable) {
    // One report settles the screen: a later one must not push a second menu.
    if (monitor) monitor->stop();
    auto& facebook = *app.online().facebook;
    if (!reachable) {
        skipConnect(std::string(offlineNote));
        return;
    }
    // Android asks the client for an existing session and returns here, so the invocation handler
    // below is set on the other platforms only.
    if (services().display.isAndroid()) {
        facebook.initialise(appId(), "", guarded(&LoginView::existingAndroidSession));
        return;
    }
    // Set before any sign-in through the app can start, since the app answers by invoking this one
    // with an address.
    subscribed = true;
    app.onInvocation(alive.bind(std::function<void(const std::string&)>([this](const std::string& address) { onInvoke(address); })));
    const auto stored = services().credentials.read();
    // The expiry must lie strictly in the future; a session that ends at this very millisecond
    // counts as expired.
    if (stored && !stored->token.empty() && stored->expDate.epochMs > services().wallClock.nowEpochMs()) {
        loggedIn = true;
        labelStatus->setText("Logged In");
        facebook.initialise(appId(), stored->token, guarded(&LoginView::facebookSuccess));
        return;
    }
    // With the app installed the offer is shown at once; without it the client is first asked for
    // a session.
    if (facebookAppInstalled()) {
        requestLogin();
        return;
    }
    facebook.initialise(appId(), "", guarded(&LoginView::existingAndroidSession));
}

bool LoginView::facebookAppInstalled() {
    try {
        return services().browser.canOpen(services().settings.facebookAppAuthAddress);
    } catch (const std::exception&) {
        return false;   // a failing extension counts as no app
    }
}

// Serves the other platforms too, in spite of its name: checkConnection and onInvoke both pass it
// on their paths. No session is not a failure here, it just brings up the offer.
void LoginView::existingAndroidSession(bool login) {
    if (login) facebookSuccess(true);
    else requestLogin();
}

// Also clears a message left by an earlier attempt.
void LoginView::requestLogin() {
    setState("connect");
    labelConnect->setText("");
}

void LoginView::fbConnect() {
    buttonSound();
    setState("connecting");
    // A sign-out switched the keeping of sessions off; a new sign-in keeps its session again.
    app.online().facebook->setKeepSession(true);
    // The app is used only on iOS and only when it is installed; otherwise the web view is.
    if (services().display.isIOS() && facebookAppInstalled()) authorizeIOS();
    else authorizeAndroid();
}

// Also the way on from iOS when the app's answer asks for the browser.
void LoginView::authorizeAndroid() {
    auto& facebook = *app.online().facebook;
    if (!facebook.loginWithWebView(getWebView(), extendedPermissions, guarded(&LoginView::handleFacebookSessionAndroid))) {
        disposeWebView();
        // Set before the state changes, because stateEntered reads it to decide whether the button
        // is enabled.
        connectBroken = true;
        setState("connect");
        labelConnect->setText("Facebook Login Error");
    }
}

// Removes a panel that is still open first, so at most one is on the screen. The root group owns
// the panel and webView only points to it.
SignInPanel& LoginView::getWebView() {
    disposeWebView();
    webView = &root().add(std::make_unique<SignInPanel>(context(), services().browser, [this] { cancelWebView(); }));
    return *webView;
}

void LoginView::disposeWebView() {
    if (!webView) return;
    // The removed panel is kept rather than destroyed, because cancelWebView gets here from inside
    // the panel's own callback. It is let go when the next panel is removed or the screen ends.
    disposedWebView = root().remove(*webView);
    webView = nullptr;
}

void LoginView::cancelWebView() {
    buttonSound();
    // The login is called off while its panel still exists.
    app.online().facebook->cancelLogin();
    disposeWebView();
    requestLogin();
}

void LoginView::handleFacebookSessionAndroid(bool login) {
    disposeWebView();
    if (login) {
        facebookSuccess(true);
        return;
    }
    loginFailed();
}

void LoginView::authorizeIOS() {
    const auto& settings = services().settings;
    std::string scope;
    // Joins the permissions with commas, none before the first, so "a" and "b" give "a,b".
    for (const auto& permission : extendedPermissions) scope += (scope.empty() ? "" : ",") + permission;
    std::vector<std::pair<std::string, std::string>> variables = {
        {"client_id", appId()}, {"type", "user_agent"}, {"redirect_uri", settings.facebookRedirectAddress},
        {"display", "touch"},   {"sdk", "ios"},
    };
    if (!extendedPermissions.empty()) variables.emplace_back("scope", scope);
    std::string address = settings.facebookAppAuthAddress;
    // The first variable follows a '?' unless the address already has one; those after it follow
    // an '&'.
    char separator = address.find('?') == std::string::npos ? '?' : '&';
    for (const auto& [key, value] : variables) {
        // A value that cannot be encoded is sent as empty rather than stopping the sign-in.
        address += separator + key + "=" + platform::Http::percentEncode(value).value_or("");
        separator = '&';
    }
    // Set before the app opens, as onInvoke ignores an address that arrives without it.
    awaitingApp = true;
    services().browser.open(address);
}

void LoginView::onInvoke(const std::string& address) {
    // Only the return of this screen's own sign-in, and only from an address made for this app:
    // one that merely mentions it somewhere is someone else's.
    if (!awaitingApp || address.rfind("fb" + appId() + "://", 0) != 0) return;
    // One answer is taken for each sign-in; a repeated invocation is ignored.
    awaitingApp = false;
    const auto variables = online::addressVariables(address);
    const auto value = [&](const char* name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };
    auto& facebook = *app.online().facebook;
    const auto token = value("access_token");
    if (!token || token->empty()) {
        const auto error = value("error");
        bool handled = false;
        // These two refusals have another way to go on, the web view or an existing session. An
        // absent error compares unequal to both.
        if (error == "service_disabled_use_browser") {
            authorizeAndroid();
            handled = true;
        } else if (error == "service_disabled") {
            facebook.initialise(appId(), "", guarded(&LoginView::existingAndroidSession));
            handled = true;
        }
        // Without an error code, no error at all or "access_denied" means the player declined.
        // With a code, the same answers count as a failed login.
        if (!value("error_code") && (!error || error == "access_denied")) {
            setState("connect");
            labelConnect->setText("User Cancelled");
        } else if (!handled) {
            loginFailed();   // any other refusal would otherwise leave the screen connecting for ever
        }
        return;
    }
    loggedIn = true;
    setState("blank");
    labelStatus->setText("Logged In");
    long long lifetime = 0;
    // At most nine digits are accepted, which keeps stoll in range and the product below within 64
    // bits. Anything else leaves the lifetime at 0.
    if (const auto given = value("expires_in"); given && !given->empty() && given->size() <= 9 && online::isDecimalId(*given))
        lifetime = std::stoll(*given);
    if (lifetime != 0) {
        // The lifetime is in seconds and the clock in milliseconds: 3600 gives an expiry 3,600,000
        // ms from now.
        const std::int64_t expires = services().wallClock.nowEpochMs() + lifetime * 1000;
        services().credentials.write({*token, platform::TimePoint{expires}});
    }
    // A token without a lifetime is not stored, but it still signs the player in for this run.
    facebook.initialise(appId(), *token, guarded(&LoginView::facebookSuccess));
}

void LoginView::loginFailed() {
    setState("connect");
    labelConnect->setText("Login Failed");
}

// The ways of signing in meet here.
void LoginView::facebookSuccess(bool login) {
    if (!login) {
        loginFailed();
        return;
    }
    setState("blank");
    labelStatus->setText("Retrieving User Info");
    app.online().facebook->request(
        "/me", {{"fields", "id,name,first_name"}, {"limit", "0"}},
        alive.bind(std::function<void(online::FacebookClient::GraphResult)>(
            [this](online::FacebookClient::GraphResult me) { receiveMe(me); })));
}

void LoginView::receiveMe(const online::FacebookClient::GraphResult& me) {
    // Gives an empty string when the request failed, the field is absent or it is not a string, so
    // callers need to test only for empty.
    const auto text = [&](const char* name) {
        const auto found = me ? me->find(name) : nlohmann::json::const_iterator{};
        return me && found != me->end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    const std::string uid = text("id");
    if (uid.empty()) {
        loginFailed();
        return;
    }
    {
        // The block ends the store session before the friends are requested; receiveFriends opens
        // its own.
        auto store = services().store.open();
        // Another account's friends must not travel with this account's id.
        if (store.readText("facebook_uid") != uid) store.clear("facebook_friends");
        store.write("facebook_name", text("name"));
        store.write("facebook_firstname", text("first_name"));
        // Written after the comparison above, which needs the uid of the previous sign-in.
        store.write("facebook_uid", uid);
        store.flush();
    }
    labelStatus->setText("Finding Friends");
    // An id that is not decimal skips the friends request, but the player still reaches the menu
    // signed in.
    if (!online::isDecimalId(uid)) {
        receiveFriends(std::nullopt);
        return;
    }
    app.online().facebook->friends(
        uid, alive.bind(std::function<void(std::optional<platform::Records>)>(
                 [this](std::optional<platform::Records> friends) { receiveFriends(friends); })));
}

void LoginView::receiveFriends(const std::optional<platform::Records>& friends) {
    // Without an answer the stored list stays as it is, and the sign-in still counts.
    if (friends) {
        auto store = services().store.open();
        store.write("facebook_friends", *friends);
        store.flush();
    }
    // Signed in: the records of other devices come along while the menu is already shown.
    if (app.online().followRecords) app.online().followRecords();
    toMenu();
}

void LoginView::toMenu(std::string note) {
    myTransition = ui::Transition::slideLeft(250);
    navigator().push(MenuView::factory(app, std::move(note)), myTransition);
}

// Serves the skip button and the offline case, which hands the menu a note to show.
void LoginView::skipConnect(std::string note) {
    buttonSound();
    toMenu(std::move(note));
}

} // namespace views
