/*
 * Builds the sign-in panel once and fills it in when the device code arrives. The constructor lays
 * out the heading, text column, QR square and buttons, and keeps plain pointers to the children
 * that change later; the group tree owns them. showCode then stores the address, fills the labels,
 * enables the open button and draws the QR code. openInBrowser reads that stored address.
 */
#include "views/SignInPanel.h"

#include "menu/ButtonSkins.h"
#include "menu/ImageButton.h"
#include "platform/Browser.h"
#include "platform/QrCode.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Picture.h"

#include <algorithm>
#include <cmath>

namespace views {
namespace {
constexpr float panelWidth = 440;    // the panelBig picture's size
constexpr float panelHeight = 290;
constexpr int quietModules = 4;      // the white margin a QR reader needs around the code
} // namespace

SignInPanel::SignInPanel(const ui::Context& context, platform::Browser& systemBrowser, std::function<void()> onCancel)
    : ui::Group("webView"), ui(context), browser(systemBrowser) {
    constraints() = {.left = 0, .right = 0, .top = 0, .bottom = 0};
    auto& background = add(std::make_unique<ui::Picture>(context, "", "images/backGround"));
    background.setFit(ui::Picture::Fit::Cover);
    background.constraints() = {.left = 0, .right = 0, .top = 0, .bottom = 0};
    onPress = [] {};   // the panel covers the stage: nothing beneath it takes the pointer

    auto& panel = add(std::make_unique<ui::Group>());
    panel.setSize(panelWidth, panelHeight);
    panel.centred();
    panel.add(std::make_unique<ui::Picture>(context, "", "images/panelBig")).at(0, 0);
    panel.add(std::make_unique<ui::Picture>(context, "", "images/facebookHeading")).constraints() =
        {.top = 14, .horizontalCenter = 0};

    auto& column = panel.add(std::make_unique<ui::Group>("", ui::Group::Layout::Vertical));
    column.at(28, 58);
    // What the panel's 440 units leave beside the code: 28 at each edge, 112 for the QR square and
    // a gap of 12 make the column 260 wide.
    column.setWidth(panelWidth - 56 - qrSide - 12);
    column.setGap(6);
    waiting = &column.add(std::make_unique<ui::Label>(context, "signInStatus", "Asking Facebook for a code...", 15));
    waiting->setWidth(panelWidth - 56 - qrSide - 12);
    waiting->setWrap(true);
    addressLabel = &column.add(std::make_unique<ui::Label>(context, "verificationAddress", "", 15));
    addressLabel->setWidth(panelWidth - 56 - qrSide - 12);
    addressLabel->setWrap(true);
    codeLabel = &column.add(std::make_unique<ui::Label>(context, "userCode", "", 40, platform::Color::rgb(0x3B5998)));

    qrCode = &panel.add(std::make_unique<ui::ImageView>("qrCode", qrSide, qrSide));
    qrCode->at(panelWidth - 28 - qrSide, 62);

    auto& buttons = panel.add(std::make_unique<ui::Group>("", ui::Group::Layout::Horizontal));
    buttons.constraints() = {.bottom = 22, .horizontalCenter = 0};
    buttons.setGap(16);
    openButton = &buttons.add(menu::ImageButton::make(context, menu::skins::openBrowserButton, "openBrowserButton"));
    openButton->onPress = [this] { openInBrowser(); };
    // There is no address to open until showCode stores one.
    openButton->setEnabled(false);
    auto& cancel = buttons.add(menu::ImageButton::make(context, menu::skins::cancelButton, "cancelButton"));
    cancel.onPress = std::move(onCancel);
}

void SignInPanel::showCode(const std::string& userCode, const std::string& verificationAddress) {
    verification = verificationAddress;
    waiting->setText("On your phone or computer, go to this address and enter the code:");
    addressLabel->setText(verificationAddress);
    codeLabel->setText(userCode);
    openButton->setEnabled(true);
    const auto code = platform::QrCode::encode(verificationAddress);
    // The texts and the button are set by now, so an address that cannot be encoded costs only the
    // picture.
    if (!code) return;
    const int side = code->size + 2 * quietModules;
    // Whole stage pixels to a module, so that every module is as wide as the next.
    const float scale = float(ui.scale());
    // A code of 25 modules has a side of 33 with its margins: at scale 1, 112 / 33 is cut to 3
    // pixels a module and the picture is 99 units wide; at scale 1.5 it is 5 pixels and 110 units.
    // The minimum of one pixel keeps a very dense code from vanishing, even if it outgrows the
    // square.
    const float perModule = std::max(1.0f, std::floor(qrSide * scale / float(side)));
    qrCode->setSize(perModule * float(side) / scale, perModule * float(side) / scale);
    // One pixel stands for one module here, and setSize above does the enlarging. Starting all
    // white gives the margin, so only dark modules are written.
    std::vector<std::uint32_t> pixels(std::size_t(side) * std::size_t(side), 0xFFFFFFFFu);
    for (int y = 0; y < code->size; ++y)
        for (int x = 0; x < code->size; ++x)
            if (code->at(x, y)) pixels[std::size_t(y + quietModules) * std::size_t(side) + std::size_t(x + quietModules)] = 0xFF000000u;
    qrCode->setImage(ui.graphics.makeImage(side, side, pixels));
}

void SignInPanel::openInBrowser() {
    if (!verification.empty()) browser.open(verification);
}

} // namespace views
