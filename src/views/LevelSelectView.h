// LevelSelectView: picks the level and nut type and starts the game. It works out how far the
// player has come from the records (the progress index) when it is made; the navigator makes it
// anew each time it comes back, so a newly unlocked pair shows at once.
// Beside play, the player can race a ghost of the shown pair: the replay kept with their own record,
// or, signed in, a friend's best that the score service keeps (offered once it has arrived). A
// kept play, a friend's play or a demonstration that another version of the game recorded is
// offered too, and pressing it says so instead of playing it.
// States: `level1`, `level2`, `level3`, the level shown.
#pragma once
#include "online/ReplayFetch.h"
#include "platform/Graphics.h"
#include "platform/LocalStore.h"
#include "play/Replay.h"
#include "views/BaseView.h"
#include "views/NutSlots.h"
#include "views/RecordLines.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace views {

class LevelSelectView : public BaseView {
public:
    static ui::ScreenFactory factory(ScreenHost& main);
    // 0 to 8: the first missing record in the order level 1 with nut types 1, 2, 3, then levels 2
    // and 3; 10 when all nine exist. A record that is not a usable score counts as missing.
    static int progressIndex(platform::LocalStore& store);

    explicit LevelSelectView(ScreenHost& main);
    void activate() override;

    int getProgress() const { return progress; }
    int getNutType() const { return nutType; }
    // At most this many friends' replays are asked for, for each level and nut type shown.
    static constexpr std::size_t friendsAsked = 8;
    // The shipped demonstration of a level and nut type (the assets' demos/), when it is there.
    static std::optional<play::Replay> demonstration(platform::Graphics& graphics, int level, int nutType);

private:
    int shownLevel() const;
    void gotoLatest();
    void gotoLevel(int level);
    void nutsAvailable(int offered);
    void selectNut(int nut);
    void loadScore();
    void step(int by);
    void nutTapped(int nut);
    void play();
    void race(std::shared_ptr<const play::Replay> ghost);
    void sayOtherVersion();
    void watchDemonstration();
    void back();
    void showGhosts();
    void askFriends(int level, int nut);
    void friendAnswered(int level, int nut, std::optional<play::Replay> replay);

    int progress = 0;
    int nutType = 1;
    int offered = 1;
    std::optional<NutSlots> slots;
    RecordLines recordLines;
    menu::ImageButton* playButton = nullptr;
    menu::ImageButton* raceBestButton = nullptr;
    menu::ImageButton* raceFriendButton = nullptr;
    std::shared_ptr<const play::Replay> bestGhost;     // the shown pair's own record's play
    bool bestOtherVersion = false;                     // it is kept, but of another version
    // The quickest friend's replay that has arrived for each (level, nut type) asked about, and
    // the pairs for which one came that this build cannot race.
    std::map<std::pair<int, int>, std::shared_ptr<const play::Replay>> friendGhosts;
    std::set<std::pair<int, int>> friendOtherVersions;
    std::set<std::pair<int, int>> asked;
    std::vector<std::unique_ptr<online::ReplayFetch>> fetches;
    menu::ImageButton* watchButton = nullptr;
    ui::Picture* levelPictures[3] = {};
    ui::Picture* padlock = nullptr;
    ui::Label* otherVersionLabel = nullptr;
    ui::Label* lockedLabel = nullptr;          // why a locked level is locked
};

} // namespace views
