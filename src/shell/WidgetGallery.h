#pragma once
// A gallery of the platform's widgets (yulemimic --widgets): labels, buttons, text input, a
// paging scroll view, a table, alerts, modal screens, navigation, animations, transforms and
// the web view, each working. Headless runs take a short tour of it and write snapshots.
#include <memory>

#include "platform/ViewController.h"

class WidgetGallery {
  public:
    // The gallery's screen (a navigation controller with the widgets page at its root).
    static std::unique_ptr<plat::ViewController> make();
    // Presents it over the screen.
    static plat::ViewController* show();
    // Drives the shown gallery as a user would (typing, scrolling, an alert, a modal screen),
    // step by step on the run loop; `done` runs at the end.
    static void tour(plat::ViewController& gallery, std::function<void()> done);
};
