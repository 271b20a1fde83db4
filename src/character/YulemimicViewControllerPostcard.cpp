// The postcard: the photo shoot opens the editor, and its end adds the postcard to a recording
// in progress or offers it in the share menu.
#include <algorithm>
#include <cstdio>

#include "animation/RepeatedAnimation.h"
#include "animation/TalkAnimation.h"
#include "character/YulemimicViewController.h"
#include "platform/FileSystem.h"
#include "platform/Image.h"
#include "platform/View.h"
#include "recording/AnimLayeredImage.h"
#include "recording/AnimRecording.h"

// ---------------------------------------------------------------------------------------------
// The postcard

void YulemimicViewController::showPostcardView(bool bottom) {
    // Prevents a second editor while one is open.
    if (postcardOpen_) return;
    std::string photo;
    // The bottom photo can be empty if no "ass" file was found; a pool photo is empty when the
    // cycle returns nothing.
    if (bottom) {
        photo = postcardAss_;
    } else if (postcardPermutation_) {
        if (auto next = postcardPermutation_->nextObject()) photo = *next;
    }
    pauseAnimations(false);
    auto& rec = AnimRecording::sharedRecording();
    rec.clearAudioBufferFromRecordingTime(false);
    rec.setRecordingPaused(true);

    // Set before presenting so hidePostcardView accepts the close; the raw pointer is valid only
    // while the host keeps the editor, and hidePostcardView clears it.
    postcardOpen_ = true;
    lastPostcardPhoto_ = photo;
    auto editor = std::make_unique<PostcardEdit>(photo);
    editor->setModalTransitionStyle(plat::ModalTransitionStyle::CrossDissolve);
    editor->setShowingSantasAss(bottom);
    editor->setDelegate(this);
    postcardViewController_ = editor.get();
    plat::ViewController::screenHost().presentViewController(std::move(editor), true);
}

// There are three endings. A cancel resumes recording and animations, stopping any recording under
// way. A success with no recording shows the postcard and opens the share menu in image mode. A
// success while recording appends the fade and the hold frames, then stops.
void YulemimicViewController::hidePostcardView() {
    if (!postcardOpen_) return;
    // Success is read before dismissing, because the pointer is dropped right after.
    const bool isSuccess = postcardViewController_ && postcardViewController_->isSuccess();
    if (postcardViewController_) postcardViewController_->dismissViewController(false);
    postcardViewController_ = nullptr;
    postcardOpen_ = false;
    auto& rec = AnimRecording::sharedRecording();
    if (!isSuccess) {
        rec.setRecordingPaused(false);
        if (rec.isRecording()) stopAnimationRecording(false);
        resumeAnimations();
        return;
    }
    const std::string postcard = PostcardEdit::getPostcardImagePath();
    plat::ImagePtr picture = plat::Image::decodeFile(postcard);
    if (picture && myAnimatedView_) {
        // The scale is pixel width divided by view width; for example, 1536 px in a 768-point view
        // gives 2. max(1.0, …) prevents division by zero.
        myAnimatedView_->setImage(
            picture->withScale(picture->pixelWidth() / std::max(1.0, view_->bounds().width())));
    }
    if (!rec.isRecording()) {
        rec.setRecordingPaused(false);
        setActionSheetImageMode(true);
        showActionSheet();
        return;
    }
    // Into the recording: a fade in from white over 20 frames, then the postcard for 2 s.
    std::vector<std::string> fades;
    if (picture) {
        const plat::Size size{double(picture->pixelWidth()), double(picture->pixelHeight())};
        const plat::ImagePtr plain = picture->withScale(1.0);
        const plat::ImagePtr white = AnimLayeredImage::makeBlankImage(plat::Color::white(), size);
        const std::string stem = plat::deletingPathExtension(postcard);
        // As n goes from 20 to 1, the files are numbered _0000 to _0019 and the weight passed goes
        // from 1.0 to 0.05. For example, n=20 gives "_0000.jpg" with weight 1.0.
        for (int n = 20; n >= 1; --n) {
            const plat::ImagePtr frame =
                AnimLayeredImage::mergeImage(*plain, *white, {0, 0}, n / 20.0);
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, "_%04d.jpg", 20 - n);
            const std::string path = stem + suffix;
            // A frame that fails to render or write is skipped, so fewer than 20 fades may be
            // added.
            if (frame && plat::writeFileAtomically(path, frame->jpegData(0.7)))
                fades.push_back(path);
        }
    }
    rec.setRecordingPaused(false);
    for (const std::string& f : fades) {
        rec.seekRecordingOneFrameForward();
        rec.addImage(f);
    }
    // When the postcard could not be decoded, neither fades nor hold frames are added, and the
    // recording simply stops.
    for (int i = 0; i < 20 && picture; ++i) {
        rec.seekRecordingOneFrameForward();
        rec.addImage(postcard);
    }
    stopAnimationRecording();
}
