// Navigator: the stack of screens. Only the top screen exists; a covered screen is destroyed and
// its factory (with the data it was pushed with) makes it anew when it comes back.
#pragma once
#include "ui/Screen.h"

#include <functional>
#include <memory>
#include <vector>

namespace ui {

using ScreenFactory = std::function<std::unique_ptr<Screen>()>;

class Navigator {
public:
    void push(ScreenFactory factory);
    void pop();
    Screen* current() { return top.get(); }
    std::size_t depth() const { return stack.size(); }

private:
    std::vector<ScreenFactory> stack;
    std::unique_ptr<Screen> top;
};

} // namespace ui
