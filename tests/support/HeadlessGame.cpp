#include "support/HeadlessGame.h"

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

} // namespace testsupport
