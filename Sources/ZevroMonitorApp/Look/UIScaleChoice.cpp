/*
 * Maps each scale choice to its percent and factor, and maps a stored percent back to a choice,
 * with 100 % as the fallback.
 */
#include "ZevroMonitorApp/Look/UIScaleChoice.h"

namespace zevro {

int percent(UIScaleChoice choice) {
    switch (choice) {
        case UIScaleChoice::percent50: return 50;
        case UIScaleChoice::percent75: return 75;
        case UIScaleChoice::percent100: return 100;
        case UIScaleChoice::percent125: return 125;
        case UIScaleChoice::percent150: return 150;
        case UIScaleChoice::percent200: return 200;
    }
    // Reached only for a value outside the enumeration.
    return 100;
}

double factor(UIScaleChoice choice) { return percent(choice) / 100.0; }

UIScaleChoice resolveUIScale(long long value) {
    // The match is exact, so 110 resolves to 100 % rather than to the nearest choice.
    for (UIScaleChoice choice : allUIScaleChoices)
        if (percent(choice) == value) return choice;
    return UIScaleChoice::percent100;
}

}  // namespace zevro
