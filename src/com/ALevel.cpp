/*
 * Replaces a level's instruction sprites, emptying the list before the old sprites are destroyed.
 */
#include "com/ALevel.h"

namespace com {

void ALevel::setInstructions(std::vector<std::unique_ptr<scene::Sprite>> pictures) {
    instructions.clear();
    instructionPictures = std::move(pictures);
    for (auto& picture : instructionPictures) instructions.add(*picture);
}

} // namespace com
