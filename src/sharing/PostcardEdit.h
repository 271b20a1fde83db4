#pragma once
// The postcard editor: a full-screen screen in which the user writes a greeting over one of
// Santa's still photos. Done composes the photo and the text into "SantaPostcard.jpg" (JPEG,
// quality 0.95) in the caches folder's "vqpct", remembers the text ("postcard_text") and tells
// the delegate; Cancel tells the delegate without making anything.
#include <memory>
#include <string>

#include "platform/Image.h"
#include "platform/TextInput.h"
#include "platform/ViewController.h"

class PostcardEditDelegate {
  public:
    virtual ~PostcardEditDelegate() = default;
    // The editor is done (successfully or not: read isSuccess()); dismiss it.
    virtual void hidePostcardView() = 0;
    // Plays a sound file (the camera's flash as the editor opens).
    virtual void animationPlaySound(const std::string& path) { (void)path; }
};

class PostcardEdit : public plat::ViewController, public plat::TextViewDelegate {
  public:
    static constexpr const char* kPostcardTextKey = "postcard_text";
    static constexpr const char* kPostcardFileName = "SantaPostcard.jpg";

    // initWithNibName:bundle:andPhotographPath:
    explicit PostcardEdit(std::string photographPath);
    ~PostcardEdit() override;

    void setShowingSantasAss(bool b) { showingSantasAss_ = b; }
    bool showingSantasAss() const { return showingSantasAss_; }
    void setDelegate(PostcardEditDelegate* d) { delegate_ = d; }
    bool isSuccess() const { return isSuccess_; }
    const std::string& path() const { return path_; }
    const std::string& postcardText() const { return postcardText_; }

    // The stored greeting when it is a non-empty text, else the localized "Merry Christmas".
    static std::string getPostcardText();
    // "vqpct" in the caches folder, made when missing, joined with "SantaPostcard.jpg".
    static std::string getPostcardImagePath();
    static std::string postcardDir();
    // Where the greeting goes, in points, for this device and photograph.
    static plat::Rect textViewFrame(bool tablet, bool showingSantasAss);
    // The font the greeting is written in, at a size.
    static std::string getTextFont(double size);
    // The largest font size (8 up to 85 on a tablet, 40 on a phone) at which the text (with an
    // "A" after it, so a final line break counts) fits the frame.
    static int fittingFontSize(const std::string& text, plat::Size frame, bool tablet,
                               bool showingSantasAss);

    // Actions (the bar's buttons and the button over the photograph).
    void barButtonCancel();
    void barButtonDone();
    void closeKeyboard();
    bool isKeyboardOpen() const;

    // The photograph and the greeting composed into one picture.
    plat::ImagePtr screenAsImage() const;

    plat::ImageView* backgroundImage() const { return backgroundImage_; }
    plat::TextView* textView() const { return textView_; }
    plat::NavigationBar* navigationBar() const { return navigationBar_; }
    plat::Button* closeKeyboardButton() const { return closeKeyboardButton_; }
    int lastFontSize() const { return lastFontSize_; }

    // TextViewDelegate
    void textViewDidBeginEditing(plat::TextView& tv) override;
    void textViewDidChange(plat::TextView& tv) override;
    void textViewDidEndEditing(plat::TextView& tv) override;

  protected:
    std::unique_ptr<plat::View> loadView() override;
    void viewDidLoad() override;

  private:
    void adjustTextFontSize();
    void setViewMovedUp(bool up);
    void switchScreenWithImage();
    void restoreScreen();
    void saveAndClose();
    void after(const char* name, double delay, std::function<void()> fn);
    void cancelPending();

    std::string path_;
    bool showingSantasAss_ = false;
    std::string postcardText_;
    bool isSuccess_ = false;
    PostcardEditDelegate* delegate_ = nullptr;
    plat::ImagePtr photograph_;
    plat::ImageView* backgroundImage_ = nullptr;
    plat::TextView* textView_ = nullptr;
    plat::NavigationBar* navigationBar_ = nullptr;
    plat::Button* closeKeyboardButton_ = nullptr;
    int lastFontSize_ = 0;
    std::shared_ptr<bool> alive_;
};
