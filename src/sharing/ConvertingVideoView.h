#pragma once
// The panel shown while a recording is converted into a video: the share background, an icon at
// the top, a progress bar in the middle and a label above it.
#include <string>

#include "platform/View.h"
#include "sharing/ShareWidgets.h"

class ConvertingVideoView : public plat::View {
  public:
    // 540 x 620 points on a tablet, 320 x 480 on a phone.
    ConvertingVideoView();
    void loadViewWithIcon(const std::string& iconName);

    VQProgressBar* progressViewConvert() const { return progressViewConvert_; }
    ShareLabel* labelConvertingVideo() const { return labelConvertingVideo_; }

  private:
    VQProgressBar* progressViewConvert_ = nullptr;
    ShareLabel* labelConvertingVideo_ = nullptr;
};
