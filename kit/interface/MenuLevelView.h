// The inside of a pop-up menu: its items in a column, the highlighted one, the check marks,
// the shortcuts and the submenu arrows, and the arrow bands of a menu taller than the screen.
#pragma once

#include <interface/View.h>

#include "MenuSnapshot.h"

class MenuLevelView : public BView {
public:
    explicit MenuLevelView(BRect frame);
    ~MenuLevelView() override;

    void Draw(BRect updateRect) override;

    void SetMenu(const MenuSnapshot* menu, float height);
    void SetState(int32 selected, float scroll);
    const MenuLevelGeometry& Geometry() const { return geometry_; }
    int32 Selected() const { return selected_; }

private:
    void DrawItem(int32 index);
    void DrawBands();

    MenuLevelGeometry geometry_;
    int32 selected_ = -1;
};
