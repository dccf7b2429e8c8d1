// The picture buttons' skins, one definition each. A definition names only what differs from the
// usual skin: at least 48 x 48 layout units, still when pressed, with a pressed (_down) picture.
#pragma once
#include "menu/ButtonSkin.h"

namespace menu::skins {

// Back to the previous screen.
inline constexpr ButtonSkin::Definition backButton{.pictureBase = "backButton", .pressedShift = 2};
// The campaign (menu).
inline constexpr ButtonSkin::Definition campaignButton{.pictureBase = "campaignButton"};
// Playing the campaign video.
inline constexpr ButtonSkin::Definition campaignVideoButton{.pictureBase = "campaignVideoButton",
                                                            .minWidth = 96, .minHeight = 29, .hasPressedPicture = false};
// Cancelling the sign-in (sign-in panel).
inline constexpr ButtonSkin::Definition cancelButton{.pictureBase = "cancelButton"};
// Opening the sign-in address in the browser (sign-in panel).
inline constexpr ButtonSkin::Definition openBrowserButton{.pictureBase = "openBrowserButton"};
// Connect to Facebook (sign-in screen).
inline constexpr ButtonSkin::Definition connectButton{.pictureBase = "connectButton"};
// Continuing (results).
inline constexpr ButtonSkin::Definition continueButton{.pictureBase = "continueButton"};
// The score board (menu).
inline constexpr ButtonSkin::Definition highScoresButton{.pictureBase = "highScoresButton"};
// The previous level.
inline constexpr ButtonSkin::Definition arrowLeft{.pictureBase = "arrowLeft",
                                                  .minWidth = 32, .minHeight = 53, .pressedShift = 2};
// Signing in (options).
inline constexpr ButtonSkin::Definition loginButton{.pictureBase = "loginButton", .hasPressedPicture = false};
// Signing out (options).
inline constexpr ButtonSkin::Definition logoutButton{.pictureBase = "logoutButton", .hasPressedPicture = false};
// The options (menu).
inline constexpr ButtonSkin::Definition optionsButton{.pictureBase = "optionsButton"};
// Pausing the game.
inline constexpr ButtonSkin::Definition pauseButton{.pictureBase = "pauseButton"};
// Back to the level select (pause menu).
inline constexpr ButtonSkin::Definition pauseMenuButton{.pictureBase = "pauseMenuButton", .pressedShift = 1};
// Restarting the level (pause menu).
inline constexpr ButtonSkin::Definition pauseRestartButton{.pictureBase = "pauseRestartButton", .pressedShift = 1};
// Resuming (pause menu).
inline constexpr ButtonSkin::Definition pauseResumeButton{.pictureBase = "pauseResumeButton", .pressedShift = 1};
// Play (menu, level select).
inline constexpr ButtonSkin::Definition playButton{.pictureBase = "playButton"};
// Racing the player's own best on the level and nut type as a ghost (level select).
inline constexpr ButtonSkin::Definition raceBestButton{.pictureBase = "raceBestButton", .minWidth = 80, .minHeight = 34};
// Racing a friend's best on the level and nut type as a ghost (level select).
inline constexpr ButtonSkin::Definition raceFriendButton{.pictureBase = "raceFriendButton", .minWidth = 80, .minHeight = 34};
// Retrying the level (results).
inline constexpr ButtonSkin::Definition retryButton{.pictureBase = "retryButton", .minWidth = 96, .minHeight = 29};
// The next level.
inline constexpr ButtonSkin::Definition arrowRight{.pictureBase = "arrowRight",
                                                   .minWidth = 32, .minHeight = 53, .pressedShift = 2};
// Sharing the score (results).
inline constexpr ButtonSkin::Definition shareButton{.pictureBase = "shareButton", .minWidth = 96, .minHeight = 29};
// Watching a play at double speed, and back at its own speed (watch screen).
inline constexpr ButtonSkin::Definition fastForwardButton{.pictureBase = "fastForwardButton"};
inline constexpr ButtonSkin::Definition normalSpeedButton{.pictureBase = "normalSpeedButton"};
// Watching the demonstration of a level and nut type (level select).
inline constexpr ButtonSkin::Definition watchButton{.pictureBase = "watchButton"};
// Skip the sign-in (sign-in screen).
inline constexpr ButtonSkin::Definition skipButton{.pictureBase = "skipButton"};
// The campaign (results).
inline constexpr ButtonSkin::Definition summaryCampaignButton{.pictureBase = "summaryCampaignButton",
                                                              .minWidth = 96, .minHeight = 29, .hasPressedPicture = false};

} // namespace menu::skins
