/*
 * Builds the app grid's page indicator. VQCustomNumbers cuts ten digit glyphs from one vertical
 * strip and composes page numbers from them. VQPageControl creates its arrows, up to kMaxDots dots
 * and a number view once, in its constructor. After that, every change goes through
 * setCurrentPage: update recomputes the dot window with firstShownPage, swaps the dot images,
 * hides the arrows at the ends and places the number above the current dot. Taps are forwarded to
 * the delegate, and no button acts until one is set.
 */
#include "Classes/Grid/page/VQPageControl.h"

#include <algorithm>

#include "platform/Image.h"

namespace {

// Every indicator picture is looked up by name under the resource bundle's images folder.
plat::ImagePtr libraryImage(const std::string& name) {
    return plat::Image::named("VQResources.bundle/images/" + name);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// VQCustomNumbers

VQCustomNumbers::VQCustomNumbers(bool tablet)
    : tablet_(tablet),
      glyph_(tablet ? plat::Size{36, 56} : plat::Size{18, 28}),
      overlap_(tablet ? 17 : 9),
      cellPoints_(tablet ? 100 : 50) {
    const plat::ImagePtr strip =
        libraryImage(tablet ? "percents-forRaisingIpad.png" : "percents-forRaising.png");
    // digits_ always has ten slots, so indexing by digit value stays valid when the strip is
    // missing and every slot stays null.
    digits_.assign(10, nullptr);
    if (!strip) return;
    const double s = strip->scale();  // a scale-2 strip is cut at double size
    for (int cell = 0; cell < 10; ++cell) {
        const int digit = (cell + 1) % 10;  // 1..9, then 0
        // Cells are cellPoints_ apart, and offsets are multiplied by the strip's scale; for
        // example, a scale-2 phone strip gives cell 3 (digit 4) a crop at y = 3*50*2 = 300 pixels,
        // 36 by 56 pixels.
        plat::ImagePtr glyph = strip->cropped(0, int(cell * cellPoints_ * s), int(glyph_.width * s),
                                              int(glyph_.height * s));
        // The crop is tagged with the strip's scale so each glyph draws at its point size.
        if (glyph && glyph->scale() != s) glyph = glyph->withScale(s);
        digits_[std::size_t(digit)] = glyph;
    }
}

plat::ImagePtr VQCustomNumbers::imageForNumber(long long number) {
    if (number < 0 || number > 1000000) return nullptr;
    const std::string text = std::to_string(number);
    if (auto it = cache_.find(text); it != cache_.end()) return it->second;
    // Without digit 0, nothing is composed; this is the case when the strip could not be loaded.
    if (!digits_[0]) return nullptr;
    const double s = digits_[0]->scale();
    const double step = glyph_.width - overlap_;
    // Glyphs overlap by overlap_; for example, the phone text "12" has step 18-9 = 9 and width
    // 18+9 = 27 points, which is 54 pixels at scale 2.
    const double width = glyph_.width + step * double(text.size() - 1);
    auto out = std::make_shared<plat::Image>(int(width * s + 0.5), int(glyph_.height * s + 0.5), s);
    {
        plat::Canvas c(*out);  // draws in points
        double x = 0;
        for (char ch : text) {
            // A missing glyph leaves a gap, but x still advances by one step.
            if (const auto& g = digits_[std::size_t(ch - '0')])
                c.drawImage(*g, {x, 0, glyph_.width, glyph_.height});
            x += step;
        }
    }
    // Each distinct number stays cached for the object's lifetime and is never evicted.
    cache_[text] = out;
    return out;
}

// ---------------------------------------------------------------------------------------------
// VQPageControl

VQPageControl::VQPageControl(plat::Rect frame, int pages, bool tablet, bool /*landscape*/)
    : plat::View(frame), pages_(std::max(pages, 0)), tablet_(tablet) {
    dotSpacing_ = tablet ? 30 : 18;
    const std::string prefix = tablet ? "ipad-" : "";
    dotBlank_ = libraryImage(prefix + "dot-blank-black.png");
    dotFull_ = libraryImage(prefix + "dot-full-black.png");
    numbers_ = std::make_unique<VQCustomNumbers>(tablet);

    const double arrow = tablet ? 120 : 60;
    const double midY = frame.height() / 2;
    auto back = std::make_unique<plat::Button>(plat::Rect{0, midY - arrow / 2, arrow, arrow});
    back->setImage(libraryImage(prefix + "arrow-left.png"));
    back->addTarget([this] {
        if (delegate_) delegate_->buttonBack();
    });
    back_ = addSubview(std::move(back));
    auto forward = std::make_unique<plat::Button>(
        plat::Rect{frame.width() - arrow, midY - arrow / 2, arrow, arrow});
    forward->setImage(libraryImage(prefix + "arrow-right.png"));
    forward->addTarget([this] {
        if (delegate_) delegate_->buttonForward();
    });
    forward_ = addSubview(std::move(forward));

    // With zero pages, no dots are built and only the arrows and number view exist.
    const int count = std::min(pages_, kMaxDots);
    const double dotSize = tablet ? 24 : 16;
    // Dots are centred; for example, 5 phone dots in a 320-point frame start at (320-18*4)/2 =
    // 124, with centres at 124, 142 … 196.
    const double left = (frame.width() - dotSpacing_ * (count - 1)) / 2;
    for (int i = 0; i < count; ++i) {
        auto dot = std::make_unique<plat::Button>(plat::Rect{left + dotSpacing_ * i - dotSize / 2,
                                                             midY - dotSize / 2 + (tablet ? 14 : 8),
                                                             dotSize, dotSize});
        dot->setImage(dotBlank_);
        // With more than 10 pages the dots only show position; the tap handler checks dotsTappable
        // again.
        dot->setUserInteractionEnabled(pages_ <= 10);
        const std::size_t index = std::size_t(i);
        // The captured index goes through pageOfDot when tapped, so a dot opens the page it
        // currently stands for in the shifted window.
        dot->addTarget([this, index] {
            if (delegate_ && dotsTappable()) delegate_->buttonPage(pageOfDot(index));
        });
        dots_.push_back(addSubview(std::move(dot)));
    }
    number_ = addSubview(std::make_unique<plat::ImageView>());
    // With currentPage_ still -1, all dots are blank, both arrows are hidden and no number is
    // shown.
    update();
}

// Keeps the current page on the sixth dot when possible; for 20 pages, current 8 shows 3–13 and
// current 16 shows 9–19; fewer than 11 pages always start at 0.
int VQPageControl::firstShownPage(int pages, int current) {
    if (current < 5 || pages < kMaxDots) return 0;
    if (current < pages - 5) return current - 5;
    return pages - kMaxDots;
}

void VQPageControl::setCurrentPage(int page) {
    currentPage_ = page;
    update();
}

void VQPageControl::update() {
    // A negative current page positions the window as page 0.
    firstShown_ = firstShownPage(pages_, std::max(currentPage_, 0));
    plat::Button* currentDot = nullptr;
    for (std::size_t i = 0; i < dots_.size(); ++i) {
        const bool current = pageOfDot(i) == currentPage_;
        dots_[i]->setImage(current ? dotFull_ : dotBlank_);
        if (current) currentDot = dots_[i];
    }
    back_->setHidden(currentPage_ <= 0);
    forward_->setHidden(currentPage_ < 0 || currentPage_ >= pages_ - 1);
    plat::ImagePtr number =
        currentPage_ >= 0 ? numbers_->imageForNumber(currentPage_ + 1) : nullptr;
    number_->setImage(number);
    // The number is hidden when the current page has no dot, or when no picture could be made for
    // it.
    number_->setHidden(!number || !currentDot);
    if (number && currentDot) {
        const plat::Size n = number->size();
        const plat::Point c = currentDot->center();
        // The number is centred on the current dot, 2 points above its top edge.
        number_->setFrame(
            {c.x - n.width / 2, currentDot->frame().minY() - n.height - 2, n.width, n.height});
    }
    setNeedsDisplay();
}
