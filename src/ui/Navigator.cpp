#include "ui/Navigator.h"

namespace ui {

void Navigator::push(ScreenFactory factory) {
    stack.push_back(std::move(factory));
    top.reset();
    top = stack.back()();
    if (top) top->activate();
}

void Navigator::pop() {
    if (stack.size() <= 1) return;
    stack.pop_back();
    top.reset();
    top = stack.back()();
    if (top) top->activate();
}

} // namespace ui
