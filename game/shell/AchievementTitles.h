// The game's titles of its achievements as the game service knows them, by their identifiers:
// the words of the game's unlock banner and achievements page (the achievement's text, in the
// player's language), in UTF-8 for the system's views. The composition root hands this to the game
// service's achievement list. Stands on the achievements' identifiers and the text manager.
#pragma once

#include <string>

namespace shell {

// The title of the achievement with that service identifier; "" for an identifier that names none
// of the game's achievements, or while no texts are loaded.
std::string AchievementTitle(const std::string& identifier);

}  // namespace shell
