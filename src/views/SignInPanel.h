// SignInPanel: the full-stage panel that stands for the sign-in web view on a desktop. It shows
// the device login's code in large type, the address to approve it at with a QR code of it (so a
// phone can open it), a button that opens the address in the system browser and a cancel button.
// LoginView makes one for each sign-in and disposes of it when the sign-in ends.
#pragma once
#include "online/FacebookClient.h"
#include "ui/Context.h"
#include "ui/Group.h"

#include <functional>
#include <string>

namespace platform {
class Browser;
}
namespace ui {
class ImageView;
class Label;
class Button;
} // namespace ui

namespace views {

class SignInPanel final : public ui::Group, public online::WebView {
public:
    static constexpr float qrSide = 112;          // layout units

    SignInPanel(const ui::Context& context, platform::Browser& browser, std::function<void()> onCancel);

    void showCode(const std::string& userCode, const std::string& verificationAddress) override;
    const std::string& address() const { return verification; }

private:
    void openInBrowser();

    const ui::Context& ui;
    platform::Browser& browser;
    std::string verification;
    ui::Label* waiting = nullptr;
    ui::Label* addressLabel = nullptr;
    ui::Label* codeLabel = nullptr;
    ui::ImageView* qrCode = nullptr;
    ui::Button* openButton = nullptr;
};

} // namespace views
