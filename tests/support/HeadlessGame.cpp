/*
 * Runs the game turn by turn until a wanted state is reached: Main exists, the launch is over, or
 * the menu has stopped sliding.
 */
#include "support/HeadlessGame.h"

#include "app/Main.h"
#include "ui/Navigator.h"

namespace testsupport {

HeadlessGame::HeadlessGame(HeadlessOptions options) : host(std::move(options)), app(host.services()) {}

app::Main& HeadlessGame::main() {
    while (!app.main()) run(1);   // Main is made once the launch picture has been drawn
    return *app.main();
}

void HeadlessGame::launch() {
    while (app.launching()) run(1);
    host.audio().waitUntilLoaded();
}

void HeadlessGame::toMenu() {
    // At 30 updates a second, 600 turns make 20 s.
    for (int turns = 0; turns < 30 * 20; ++turns) {
        if (screens.viewName() == "MenuView" && !screens.main()->navigator().sliding()) return;
        screens.turn();
    }
}

} // namespace testsupport
