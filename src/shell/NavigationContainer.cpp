/*
 * Builds the container's screen-sized view and moves the root screen's view into it, when the root
 * hands one over.
 */
#include "shell/NavigationContainer.h"

#include "platform/Device.h"

NavigationContainer::NavigationContainer(MainScreen& root)
    : root_(&root),
      viewOwner_(
          std::make_unique<plat::View>(plat::Rect{{0, 0}, plat::Device::current().screenSize})),
      view_(viewOwner_.get()) {
    if (auto rootView = root.takeView()) view_->addSubview(std::move(rootView));
}
