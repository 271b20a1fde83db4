#pragma once
// The Facebook path's panels: the comment form, the progress panel while the file is saved, and
// the result panel that says where the file went.
#include <functional>
#include <string>

#include "platform/TextInput.h"
#include "platform/View.h"
#include "sharing/ShareWidgets.h"

class FacebookBeforeUploadView : public plat::View, public plat::TextViewDelegate {
  public:
    struct Actions {
        std::function<void()> upload, close;
    };
    FacebookBeforeUploadView();
    ~FacebookBeforeUploadView() override;
    void loadViewsWithDelegate(Actions actions);
    // The view moved up on phones while the comment is edited (the share screen's root view).
    void setParams(plat::View* viewToShift) { shifted_ = viewToShift; }
    ShareTextView* descriptionView() const { return descriptionView_; }
    ShareLabel* labelDescription() const { return labelDescription_; }
    ShareButton* shareButton() const { return shareButton_; }
    ShareCloseButton* closeButton() const { return closeButton_; }
    void closeKeyboard();

    void textViewDidBeginEditing(plat::TextView& v) override;
    void textViewDidEndEditing(plat::TextView& v) override;

  private:
    Actions actions_;
    plat::View* shifted_ = nullptr;
    ShareTextView* descriptionView_ = nullptr;
    ShareLabel* labelDescription_ = nullptr;
    ShareButton* shareButton_ = nullptr;
    ShareCloseButton* closeButton_ = nullptr;
};

class FacebookUpload : public plat::View {
  public:
    FacebookUpload();
    void loadViewsWithDelegate(std::function<void()> cancel);
    VQProgressBar* progressViewFacebookUpload() const { return bar_; }
    ShareLabel* facebookProgressLabel() const { return label_; }
    ShareCloseButton* facebookCancelUploadButton() const { return cancel_; }

  private:
    VQProgressBar* bar_ = nullptr;
    ShareLabel* label_ = nullptr;
    ShareCloseButton* cancel_ = nullptr;
};

class FacebookUploadFinished : public plat::View {
  public:
    FacebookUploadFinished();
    // title: the first line; text: where the file is and what to do on Facebook's page.
    void loadViewsWithDelegate(const std::string& title, const std::string& text,
                               std::function<void()> close);
    ShareLabel* labelTitle() const { return labelTitle_; }
    ShareLabel* labelText() const { return labelText_; }
    ShareCloseButton* buttonClose() const { return buttonClose_; }

  private:
    ShareLabel* labelTitle_ = nullptr;
    ShareLabel* labelText_ = nullptr;
    ShareCloseButton* buttonClose_ = nullptr;
};
