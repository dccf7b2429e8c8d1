// Group: an element that holds others. Its children are laid out by their constraints inside the
// group's box (the basic layout), or stacked in a column or a row. Children are drawn in the order
// they were added, so the last one is on top.
#pragma once
#include "ui/Component.h"

#include <memory>
#include <vector>

namespace ui {

class Group : public Component {
public:
    enum class Layout { Basic, Vertical, Horizontal };
    enum class Align { Start, Center, End, Fill };

    explicit Group(std::string name = {}, Layout layout = Layout::Basic);
    ~Group() override;

    template <typename T>
    T& add(std::unique_ptr<T> child) {
        T& added = *child;
        insert(std::move(child));
        return added;
    }
    // Takes a child out and hands it back (the game screen takes its game out of the wrapper).
    std::unique_ptr<Component> remove(Component& child);
    void clear();
    bool contains(const Component& child) const;
    const std::vector<std::unique_ptr<Component>>& children() const { return items; }

    void setLayout(Layout mode) { layoutMode = mode; }
    void setGap(float spacing) { gap = spacing; }
    void setPadding(float all) { padding = all; }
    // Column: how children sit across the column; row: how they sit across the row.
    void setCrossAlign(Align align) { crossAlign = align; }
    // Where the stack sits along its direction when the group is bigger than its children.
    void setMainAlign(Align align) { mainAlign = align; }
    // A group may carry a background colour (the score rows, panels drawn without pictures).
    void setFill(std::optional<platform::Color> colour) { fill = colour; markChanged(); }

    void draw(DrawContext& context, const std::string& state) override;
    Component* hitTest(PointF point, const std::string& state) override;

protected:
    PointF measure(const std::string& state) override;
    void arrangeChildren(const std::string& state) override;
    void drawSelf(DrawContext& context) override;

private:
    void insert(std::unique_ptr<Component> child);

    std::vector<std::unique_ptr<Component>> items;
    Layout layoutMode;
    float gap = 0;
    float padding = 0;
    Align crossAlign = Align::Start;
    Align mainAlign = Align::Start;
    std::optional<platform::Color> fill;
};

} // namespace ui
