#pragma once

#include <array>

namespace zevro {

/// The sizes the whole interface can be shown at.
enum class UIScaleChoice { percent50, percent75, percent100, percent125, percent150, percent200 };

inline constexpr std::array<UIScaleChoice, 6> allUIScaleChoices{
    UIScaleChoice::percent50,  UIScaleChoice::percent75,  UIScaleChoice::percent100,
    UIScaleChoice::percent125, UIScaleChoice::percent150, UIScaleChoice::percent200,
};

int percent(UIScaleChoice choice);
/// The percent divided by 100.
double factor(UIScaleChoice choice);
/// 50, 75, 125, 150 and 200 give their choices; every other value 100 %.
UIScaleChoice resolveUIScale(long long percent);

}  // namespace zevro
