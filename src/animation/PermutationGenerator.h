#pragma once
// A shuffled cycle over a list of items (sounds, gifts, photos, animations): every item comes
// once per cycle, and with reshuffling the item returned last in one cycle never opens the next.
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "platform/Random.h"

template <class T>
class PermutationGenerator {
  public:
    // A generator holding the single item T{} (0 for numbers).
    PermutationGenerator() : array_{T{}} {}
    // Shuffled once at creation; starts at the first item.
    explicit PermutationGenerator(std::vector<T> items)
        : PermutationGenerator(std::move(items), true, false) {}
    PermutationGenerator(std::vector<T> items, bool andRepermutate, bool andRandomStart)
        : array_(std::move(items)) {
        if (andRepermutate) repermutate();
        if (andRandomStart && !array_.empty())
            lastIndex_ = static_cast<int>(plat::random() % array_.size());
    }

    // The item at lastIndex, then moves on (reshuffling at the wrap when asked to). Nothing when
    // the generator is empty.
    std::optional<T> nextObject() {
        if (array_.empty()) return std::nullopt;
        if (lastIndex_ < 0 || lastIndex_ >= count()) lastIndex_ = 0;
        T item = array_[static_cast<std::size_t>(lastIndex_)];
        if (permutateOnRestart_ && lastIndex_ == count() - 1) repermutate();
        lastIndex_ = (lastIndex_ + 1) % count();
        return item;
    }
    std::optional<T> currentObject() const {
        if (lastIndex_ < 0 || lastIndex_ >= count()) return std::nullopt;
        return array_[static_cast<std::size_t>(lastIndex_)];
    }
    bool containsObject(const T& item) const {
        for (const T& x : array_)
            if (x == item) return true;
        return false;
    }

    void repermutate() {
        const std::size_t n = array_.size();
        if (n < 2) return;
        const T last = array_[n - 1];
        for (std::size_t k = 0; k < 2 * n; ++k) {
            const std::size_t i = plat::random() % n;
            const std::size_t j = plat::random() % n;
            if (i != j) std::swap(array_[i], array_[j]);
        }
        if (array_[0] == last) std::swap(array_[0], array_[n - 1]);
    }

    // Forwards to every item (cycles of repeated animations).
    template <class Animation>
    void checkIfBetweenOtherAnimation(Animation* animation) {
        for (T& item : array_)
            if (item) item->checkIfBetweenOtherAnimation(animation);
    }

    const std::vector<T>& array() const { return array_; }
    int count() const { return static_cast<int>(array_.size()); }
    int lastIndex() const { return lastIndex_; }
    void setLastIndex(int i) { lastIndex_ = i; }
    bool permutateOnRestart() const { return permutateOnRestart_; }
    void setPermutateOnRestart(bool p) { permutateOnRestart_ = p; }

  private:
    std::vector<T> array_;
    int lastIndex_ = 0;
    bool permutateOnRestart_ = false;
};
